/* The floor of a run with one file argument: the settings, the file test,
 * the editor's start with the parameters a launcher gives it for the file
 * (argv[1], a.txt when none is given) and the wait until the started
 * editor has handed its file on and ended, or is ready and has named its
 * server, then the settings write; all of it while holding the mutex that
 * serialises the runs. */

#include "floor_common.h"

/* Whether the process has a named server window, as gvim's clients find one. */
static int has_named_server(DWORD process_id) {
  for (HWND w = FindWindowExA(NULL, NULL, "VIM_MESSAGES", NULL); w;
       w = FindWindowExA(NULL, w, "VIM_MESSAGES", NULL)) {
    DWORD owner = 0;
    GetWindowThreadProcessId(w, &owner);
    if (owner == process_id && GetWindowTextLengthA(w) > 0) return 1;
  }
  return 0;
}

int main(int argc, char** argv) {
  HANDLE run = floor_begin_run();
  floor_read_settings();
  if (floor_editor_exists()) {
    char parameters[600] = "--remote-tab-silent  \"";
    lstrcpynA(parameters + lstrlenA(parameters), argc > 1 ? argv[1] : "a.txt", 500);
    lstrcatA(parameters, "\"");
    SHELLEXECUTEINFOA start = {0};
    start.cbSize = sizeof start;
    start.fMask = SEE_MASK_NOCLOSEPROCESS;
    start.lpVerb = "open";
    start.lpFile = floor_gvim;
    start.lpParameters = parameters;
    start.nShow = SW_SHOWNORMAL;
    if (ShellExecuteExA(&start) && start.hProcess) {
      if (WaitForInputIdle(start.hProcess, 10000) == 0) {
        const DWORD id = GetProcessId(start.hProcess);
        for (DWORD waited = 0; !has_named_server(id) && waited < 10000; waited += 20) {
          if (WaitForSingleObject(start.hProcess, 20) != WAIT_TIMEOUT) break;
        }
      }
      CloseHandle(start.hProcess);
    }
  }
  floor_write_settings();
  floor_end_run(run);
  return 0;
}
