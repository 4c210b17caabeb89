/* Owns top-level windows for the window-scan benchmark, so that the desktop
 * has as many as asked for, and keeps them until a stop file appears.
 *
 *   window_owner.exe READY_FILE STOP_FILE COUNT TITLE [MAIN_TITLE]
 *
 * Makes COUNT hidden windows titled "TITLE <n>", and one more titled
 * MAIN_TITLE when given; then creates READY_FILE. Owns no IME window, so the
 * desktop holds exactly what was asked for from this process. */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>
/* after windows.h, which it needs */
#include <imm.h>

static const char* stop_file;

static void CALLBACK check_stop(HWND window, UINT message, UINT_PTR id, DWORD time) {
  (void)window, (void)message, (void)id, (void)time;
  if (GetFileAttributesA(stop_file) != INVALID_FILE_ATTRIBUTES) PostQuitMessage(0);
}

int main(int argc, char** argv) {
  if (argc < 5) return 2;
  ImmDisableIME((DWORD)-1);
  stop_file = argv[2];
  const int count = atoi(argv[3]);

  WNDCLASSA window_class = {0};
  window_class.lpfnWndProc = DefWindowProcA;
  window_class.hInstance = GetModuleHandleA(NULL);
  window_class.lpszClassName = "LumbraBenchWindow";
  RegisterClassA(&window_class);
  char title[300];
  for (int i = 0; i < count; ++i) {
    snprintf(title, sizeof title, "%s %d", argv[4], i);
    CreateWindowExA(0, "LumbraBenchWindow", title, WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, NULL, NULL,
                    window_class.hInstance, NULL);
  }
  if (argc > 5) {
    CreateWindowExA(0, "LumbraBenchWindow", argv[5], WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, NULL,
                    NULL, window_class.hInstance, NULL);
  }

  HANDLE ready = CreateFileA(argv[1], GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
  if (ready != INVALID_HANDLE_VALUE) CloseHandle(ready);

  SetTimer(NULL, 0, 100, check_stop);
  const DWORD deadline = GetTickCount() + 30 * 60 * 1000;
  MSG message;
  while (GetTickCount() < deadline && GetMessageA(&message, NULL, 0, 0) > 0) {
    DispatchMessageA(&message);
  }
  return 0;
}
