/* A DLL planted under a system DLL's name (PSAPI.dll, comdlg32.dll) beside
   a program, to show whether the program loads it instead of the system's.

   Loaded by a process, it appends that process's image path and CR LF to
   "<the DLL's own path>.loaded". It exports GetModuleBaseNameA giving the
   name "x.exe" for every process: a window scan that used this copy would
   recognise no editor. */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)reserved;
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  char marker[MAX_PATH + 16], program[MAX_PATH];
  DWORD length = GetModuleFileNameA(instance, marker, MAX_PATH);
  DWORD programLength = GetModuleFileNameA(NULL, program, MAX_PATH);
  if (length == 0 || length >= MAX_PATH || programLength >= MAX_PATH) return TRUE;
  lstrcpyA(marker + length, ".loaded");
  HANDLE file = CreateFileA(marker, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file != INVALID_HANDLE_VALUE) {
    DWORD written;
    WriteFile(file, program, programLength, &written, NULL);
    WriteFile(file, "\r\n", 2, &written, NULL);
    CloseHandle(file);
  }
  return TRUE;
}

__declspec(dllexport) DWORD WINAPI GetModuleBaseNameA(HANDLE process, HMODULE module, LPSTR name,
                                                      DWORD size) {
  (void)process;
  (void)module;
  if (size < 6) return 0;
  lstrcpyA(name, "x.exe");
  return 5;
}
