/* Holds a file open with no sharing, as a program that keeps a file open
   does, or named shared memory, as another program that opened it by its
   name, until a stop file appears (or 60 seconds pass).

   holder.exe <hex file> <hex ready file> <hex stop file>
   holder.exe -map <hex name> <hex content file> <hex ready file> <hex stop file> [offset...]
   holder.exe -reserve <size> <hex name> <hex content file> <hex ready file> <hex stop file>

   The first opens the file (it must exist) for reading and writing with
   share mode 0. The second makes the shared memory `name`, of the content
   file's size, holding its bytes, and writes this process's id (4 bytes)
   and creation time (8 bytes, a FILETIME) at each decimal offset, so that
   the memory can name a live process that is not the program reading it.
   The third makes it of `size` bytes with SEC_RESERVE, as a program that
   commits its pages as it needs them: only the pages that the content
   file's bytes (maybe none) lie in are committed and hold them, and every
   other page is only reserved, so that a read of it faults. Each then
   creates the ready file. Exit code 0; 2 when the file could not be opened
   or the memory not made; 3 for wrong arguments. */
#include "common.h"

static void AwaitStop(const char* stop) {
  for (int i = 0; i < 1200 && GetFileAttributesA(stop) == INVALID_FILE_ATTRIBUTES; i++) Sleep(50);
}

static int HoldMapping(int argc, char** argv) {
  char *name = HexDecode(argv[2]), *content = HexDecode(argv[3]), *ready = HexDecode(argv[4]),
       *stop = HexDecode(argv[5]);
  if (!name || !content || !ready || !stop) return 3;
  DWORD size = 0;
  char* bytes = ReadWholeFile(content, &size);
  if (!bytes || size == 0) return 2;
  HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, NULL, PAGE_READWRITE, 0, size, name);
  if (!mapping) return 2;
  char* view = (char*)MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, size);
  if (!view) return 2;
  memcpy(view, bytes, size);
  FILETIME created, ended, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user);
  const DWORD pid = GetCurrentProcessId();
  for (int i = 6; i < argc; i++) {
    const unsigned long at = strtoul(argv[i], NULL, 10);
    if (at + 12 > size) return 3;
    memcpy(view + at, &pid, 4);
    memcpy(view + at + 4, &created, 8);
  }
  WriteWhole(ready, "", 0);
  AwaitStop(stop);
  UnmapViewOfFile(view);
  CloseHandle(mapping);
  return 0;
}

static int HoldReserved(char** argv) {
  const unsigned long size = strtoul(argv[2], NULL, 10);
  char *name = HexDecode(argv[3]), *content = HexDecode(argv[4]), *ready = HexDecode(argv[5]),
       *stop = HexDecode(argv[6]);
  if (size == 0 || !name || !content || !ready || !stop) return 3;
  DWORD length = 0;
  char* bytes = ReadWholeFile(content, &length);
  if (!bytes || length > size) return 2;
  HANDLE mapping =
      CreateFileMappingA(INVALID_HANDLE_VALUE, NULL, PAGE_READWRITE | SEC_RESERVE, 0, size, name);
  if (!mapping || GetLastError() == ERROR_ALREADY_EXISTS) return 2;
  char* view = (char*)MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, size);
  if (!view) return 2;
  if (length > 0) {
    if (!VirtualAlloc(view, length, MEM_COMMIT, PAGE_READWRITE)) return 2;
    memcpy(view, bytes, length);
  }
  WriteWhole(ready, "", 0);
  AwaitStop(stop);
  UnmapViewOfFile(view);
  CloseHandle(mapping);
  return 0;
}

int main(int argc, char** argv) {
  if (argc >= 6 && strcmp(argv[1], "-map") == 0) return HoldMapping(argc, argv);
  if (argc == 7 && strcmp(argv[1], "-reserve") == 0) return HoldReserved(argv);
  if (argc != 4) return 3;
  char *path = HexDecode(argv[1]), *ready = HexDecode(argv[2]), *stop = HexDecode(argv[3]);
  if (!path || !ready || !stop) return 3;
  HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return 2;
  WriteWhole(ready, "", 0);
  AwaitStop(stop);
  CloseHandle(file);
  return 0;
}
