/* The floor of a run with one file argument: the settings, the file test,
 * the editor's start with the parameters a launcher gives it for the file
 * (argv[1], a.txt when none is given) and the wait until the started
 * editor is ready or has handed its file on and ended, then the settings
 * write; all of it while holding the mutex that serialises the runs. */

#include "floor_common.h"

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
      WaitForInputIdle(start.hProcess, 10000);
      CloseHandle(start.hProcess);
    }
  }
  floor_write_settings();
  floor_end_run(run);
  return 0;
}
