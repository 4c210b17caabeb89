/* The floor of a run without arguments: the settings and the file test, then
 * per top-level window its title, its process's image name (PSAPI loaded at
 * the first query), and for an editor main window its class, its state and
 * the posted show; the main window (the bench has one) stacked on top and
 * made the foreground window; then the settings write; all of it while holding the mutex that
 * serialises the runs. */

#include "floor_common.h"

typedef DWORD(WINAPI* BaseNameQuery)(HANDLE, HMODULE, LPSTR, DWORD);

static BaseNameQuery base_name;
static int psapi_tried;
static int editor_found;
static HWND first_raised;

static BOOL CALLBACK visit(HWND window, LPARAM value) {
  (void)value;
  char title[2000];
  char name[2000];
  int title_length = GetWindowTextA(window, title, sizeof title);
  DWORD process_id = 0;
  GetWindowThreadProcessId(window, &process_id);
  DWORD name_length = 0;
  if (process_id != 0) {
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, process_id);
    if (process) {
      if (!psapi_tried) {
        psapi_tried = 1;
        HMODULE psapi = LoadLibraryA("PSAPI.dll");
        if (psapi) {
          FARPROC query = GetProcAddress(psapi, "GetModuleBaseNameA");
          memcpy(&base_name, &query, sizeof query);
        }
      }
      if (base_name) name_length = base_name(process, NULL, name, sizeof name);
      CloseHandle(process);
    }
  }
  if (title_length > 0 && name_length == 8 && memcmp(name, "gvim.exe", 8) == 0) {
    editor_found = 1;
    char class_name[2000];
    if (strchr(title, '-') && strstr(title, "GVIM") &&
        !(GetClassNameA(window, class_name, sizeof class_name) > 0 &&
          strcmp(class_name, "VIM_MESSAGES") == 0)) {
      int show = IsIconic(window)          ? SW_RESTORE
                 : IsWindowVisible(window) ? SW_SHOW
                                           : SW_SHOWNOACTIVATE;
      ShowWindowAsync(window, show);
      if (!first_raised) first_raised = window;
    }
  }
  return TRUE;
}

int main(void) {
  HANDLE run = floor_begin_run();
  floor_read_settings();
  if (floor_editor_exists()) {
    EnumWindows(visit, 0);
    if (first_raised) {
      SetWindowPos(first_raised, HWND_TOP, 0, 0, 0, 0,
                   SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_ASYNCWINDOWPOS);
      SetForegroundWindow(first_raised);
    }
    if (!editor_found) ShellExecuteA(NULL, "open", floor_gvim, NULL, NULL, SW_SHOWNORMAL);
  }
  floor_write_settings();
  floor_end_run(run);
  return 0;
}
