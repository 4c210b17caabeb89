/* Holds a file open with no sharing, as a program that keeps a file open
   does, until a stop file appears (or 60 seconds pass).

   holder.exe <hex file> <hex ready file> <hex stop file>

   Opens the file (it must exist) for reading and writing with share mode 0,
   then creates the ready file. Exit code 0, or 2 when the file could not be
   opened. */
#include "common.h"

int main(int argc, char** argv) {
  if (argc != 4) return 3;
  char *path = HexDecode(argv[1]), *ready = HexDecode(argv[2]), *stop = HexDecode(argv[3]);
  if (!path || !ready || !stop) return 3;
  HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return 2;
  WriteWhole(ready, "", 0);
  for (int i = 0; i < 1200 && GetFileAttributesA(stop) == INVALID_FILE_ATTRIBUTES; i++) Sleep(50);
  CloseHandle(file);
  return 0;
}
