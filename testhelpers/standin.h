/* The stand-in editor's three modes; standin.c describes them. */
#ifndef LUMBRA_TESTHELPERS_STANDIN_H
#define LUMBRA_TESTHELPERS_STANDIN_H

#include "common.h"

/* imm32; imm.h needs more of windows.h than its own includes bring. */
BOOL WINAPI ImmDisableIME(DWORD thread);

#define LIFETIME_MS 120000

/* Window mode: the windows of a layout file (standin_windows.c). */
int RunWindows(const char* layout);

/* Single-server editor mode, configured by the text of <exe>.server
   (standin_editor.c). */
int RunEditor(const char* config);

/* The stand-in's own path with `suffix` appended, in a new buffer: wide,
   since the folder it was copied to may hold any name. */
static inline WCHAR* SelfPath(const WCHAR* suffix) {
  WCHAR self[MAX_PATH + 1];
  DWORD length = GetModuleFileNameW(NULL, self, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return NULL;
  size_t size = length + wcslen(suffix) + 1;
  WCHAR* path = (WCHAR*)malloc(size * sizeof(WCHAR));
  if (path) swprintf(path, size, L"%.*ls%ls", (int)length, self, suffix);
  return path;
}

static inline BOOL Exists(const WCHAR* path) {
  return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

/* Sleeps without pumping messages until `quit` exists or `milliseconds`
   pass; TRUE when it was the quit file. */
static inline BOOL SleepUntilQuit(const WCHAR* quit, DWORD milliseconds) {
  DWORD started = GetTickCount();
  while (GetTickCount() - started < milliseconds) {
    if (Exists(quit)) return TRUE;
    Sleep(20);
  }
  return FALSE;
}

/* Pumps messages until `quit` exists, the thread's WM_QUIT or LIFETIME_MS;
   or until `hang` (when not NULL) exists: then it gives TRUE. */
static inline BOOL PumpUntilQuit(const WCHAR* quit, const WCHAR* hang) {
  DWORD started = GetTickCount();
  SetTimer(NULL, 0, 100, NULL);
  MSG message;
  while (GetMessageA(&message, NULL, 0, 0) > 0) {
    if (message.message == WM_TIMER && message.hwnd == NULL) {
      if (Exists(quit)) return FALSE;
      if (hang && Exists(hang)) return TRUE;
      if (GetTickCount() - started > LIFETIME_MS) return FALSE;
      continue;
    }
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return FALSE;
}

#endif
