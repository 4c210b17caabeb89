/* What every run of a launcher of this kind must do, and nothing more: its
 * own path, the settings file beside it read twice and written once, and the
 * test that the editor's file exists. The floor programs time against it. */
#ifndef FLOOR_COMMON_H
#define FLOOR_COMMON_H

#include <string.h>
#include <windows.h>
/* after windows.h, which it needs */
#include <shellapi.h>

/* The named mutex that serialises a launcher's runs: said here and nowhere
 * else on the benchmarks' side. */
#define FLOOR_RUN_MUTEX "Local\\Lumbra.Run"

static char floor_ini[270];

/* Waits for the runs before this one to end; gives what floor_end_run
 * releases. */
static inline HANDLE floor_begin_run(void) {
  HANDLE mutex = CreateMutexA(NULL, FALSE, FLOOR_RUN_MUTEX);
  if (mutex) WaitForSingleObject(mutex, INFINITE);
  return mutex;
}

static inline void floor_end_run(HANDLE mutex) {
  if (!mutex) return;
  ReleaseMutex(mutex);
  CloseHandle(mutex);
}
static char floor_gvim[2048];

static void floor_read_settings(void) {
  char debug[2048];
  DWORD n = GetModuleFileNameA(NULL, floor_ini, 261);
  char* dot = NULL;
  for (DWORD i = 0; i < n; ++i) {
    if (floor_ini[i] == '.') dot = floor_ini + i;
    if (floor_ini[i] == '\\') dot = NULL;
  }
  strcpy(dot ? dot : floor_ini + n, ".ini");
  GetPrivateProfileStringA("Initialize", "gvim_fullpath", "c:\\", floor_gvim, sizeof floor_gvim,
                           floor_ini);
  GetPrivateProfileStringA("Initialize", "debug", "", debug, sizeof debug, floor_ini);
}

static int floor_editor_exists(void) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(floor_gvim, &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  FindClose(search);
  return !(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

static void floor_write_settings(void) {
  WritePrivateProfileStringA("Initialize", "gvim_fullpath", floor_gvim, floor_ini);
}

#endif
