/* A stand-in editor for timing: started, it notes the start by appending one
 * byte to the file beside it named like itself with ".starts", and ends. */
#include <string.h>
#include <windows.h>

int main(void) {
  char path[MAX_PATH + 8];
  DWORD length = GetModuleFileNameA(NULL, path, MAX_PATH);
  strcpy(path + length, ".starts");
  HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  WriteFile(file, "+", 1, &written, NULL);
  CloseHandle(file);
  return 0;
}
