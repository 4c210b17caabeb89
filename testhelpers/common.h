/* Small pieces shared by the test helpers: hex text, exclusive appends,
   whole-file reads and writes, and the report that each helper writes. */
#ifndef LUMBRA_TESTHELPERS_COMMON_H
#define LUMBRA_TESTHELPERS_COMMON_H

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

/* Writes the hex form of `size` bytes to `out` (2 * size + 1 bytes). */
static inline void HexEncode(const char* data, size_t size, char* out) {
  static const char digits[] = "0123456789abcdef";
  for (size_t i = 0; i < size; ++i) {
    out[2 * i] = digits[(unsigned char)data[i] >> 4];
    out[2 * i + 1] = digits[(unsigned char)data[i] & 15];
  }
  out[2 * size] = '\0';
}

static inline int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/* Decodes hex text into a new NUL-terminated buffer; NULL when malformed. */
static inline char* HexDecode(const char* hex) {
  size_t length = strlen(hex);
  if (length % 2 != 0) return NULL;
  char* out = (char*)malloc(length / 2 + 1);
  if (!out) return NULL;
  for (size_t i = 0; i < length / 2; ++i) {
    int high = HexDigit(hex[2 * i]), low = HexDigit(hex[2 * i + 1]);
    if (high < 0 || low < 0) {
      free(out);
      return NULL;
    }
    out[i] = (char)(high * 16 + low);
  }
  out[length / 2] = '\0';
  return out;
}

/* Decodes hex text of UTF-16LE bytes into a new NUL-terminated wide text;
   NULL when malformed. */
static inline WCHAR* HexDecodeWide(const char* hex) {
  size_t length = strlen(hex);
  if (length % 4 != 0) return NULL;
  char* bytes = HexDecode(hex);
  if (!bytes) return NULL;
  WCHAR* out = (WCHAR*)malloc((length / 4 + 1) * sizeof(WCHAR));
  if (out) {
    memcpy(out, bytes, length / 2);
    out[length / 4] = L'\0';
  }
  free(bytes);
  return out;
}

/* Hex of a NUL-terminated text, in a new buffer. */
static inline char* HexOf(const char* text) {
  size_t size = strlen(text);
  char* out = (char*)malloc(2 * size + 1);
  if (out) HexEncode(text, size, out);
  return out;
}

/* The wide form of an ANSI text (a path), in a new buffer. */
static inline WCHAR* WideOf(const char* text) {
  int length = MultiByteToWideChar(CP_ACP, 0, text, -1, NULL, 0);
  WCHAR* out = length > 0 ? (WCHAR*)malloc((size_t)length * sizeof(WCHAR)) : NULL;
  if (out) MultiByteToWideChar(CP_ACP, 0, text, -1, out, length);
  return out;
}

/* Appends `size` bytes to `path` as one write, holding the file exclusively
   so that processes appending at the same time never interleave. */
static inline BOOL AppendExclusiveW(const WCHAR* path, const char* data, DWORD size) {
  for (int attempt = 0; attempt < 500; ++attempt) {
    HANDLE file =
        CreateFileW(path, FILE_APPEND_DATA, 0, NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file != INVALID_HANDLE_VALUE) {
      DWORD written = 0;
      BOOL ok = WriteFile(file, data, size, &written, NULL) && written == size;
      CloseHandle(file);
      return ok;
    }
    if (GetLastError() != ERROR_SHARING_VIOLATION) return FALSE;
    Sleep(10);
  }
  return FALSE;
}

static inline BOOL AppendExclusive(const char* path, const char* data, DWORD size) {
  WCHAR* wide = WideOf(path);
  BOOL ok = wide && AppendExclusiveW(wide, data, size);
  free(wide);
  return ok;
}

/* Replaces `path` with `data`: written beside it, then moved in place, so a
   reader never sees half of it. */
static inline BOOL WriteWhole(const char* path, const char* data, DWORD size) {
  char temporary[MAX_PATH + 8];
  if (strlen(path) > MAX_PATH) return FALSE;
  snprintf(temporary, sizeof temporary, "%s.tmp", path);
  HANDLE file =
      CreateFileA(temporary, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return FALSE;
  DWORD written = 0;
  BOOL ok = WriteFile(file, data, size, &written, NULL) && written == size;
  CloseHandle(file);
  return ok && MoveFileExA(temporary, path, MOVEFILE_REPLACE_EXISTING);
}

/* Reads a whole file into a new NUL-terminated buffer; NULL when it cannot.
   `size`, when given, gets the number of bytes read. */
static inline char* ReadWholeFileW(const WCHAR* path, DWORD* size) {
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return NULL;
  DWORD wanted = GetFileSize(file, NULL), got = 0;
  char* data = (char*)malloc(wanted + 1);
  if (data && ReadFile(file, data, wanted, &got, NULL)) {
    data[got] = '\0';
    if (size) *size = got;
  } else {
    free(data);
    data = NULL;
  }
  CloseHandle(file);
  return data;
}

static inline char* ReadWholeFile(const char* path, DWORD* size) {
  WCHAR* wide = WideOf(path);
  char* data = wide ? ReadWholeFileW(wide, size) : NULL;
  free(wide);
  return data;
}

/* A growing text buffer for reports. */
typedef struct {
  char* data;
  size_t size;
  size_t capacity;
} Text;

static inline void TextAppend(Text* text, const char* piece) {
  size_t length = strlen(piece);
  if (text->size + length + 1 > text->capacity) {
    size_t capacity = (text->capacity + length + 1) * 2;
    char* grown = (char*)realloc(text->data, capacity);
    if (!grown) return;
    text->data = grown;
    text->capacity = capacity;
  }
  memcpy(text->data + text->size, piece, length + 1);
  text->size += length;
}

static inline void TextAppendHex(Text* text, const char* data, size_t size) {
  char* hex = (char*)malloc(2 * size + 1);
  if (!hex) return;
  HexEncode(data, size, hex);
  TextAppend(text, hex);
  free(hex);
}

/* Appends the hex of a wide text's UTF-16LE bytes. */
static inline void TextAppendWideHex(Text* text, const WCHAR* data, size_t length) {
  TextAppendHex(text, (const char*)data, length * sizeof(WCHAR));
}

/* Appends the hex of a window's text read with WM_GETTEXT sent as a wide
   message (with a timeout, so that a window that does not answer reads as
   empty): the UTF-16 text whatever the code page of either process. */
static inline void TextAppendWindowWide(Text* text, HWND window) {
  static WCHAR buffer[65536];
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXT, sizeof buffer / sizeof buffer[0], (LPARAM)buffer,
                           SMTO_ABORTIFHUNG, 2000, &length))
    length = 0;
  TextAppendWideHex(text, buffer, (size_t)length);
}

/* The report of a helper: lines of text, appended to the file named with -o
   (ReportTo), or written to standard output when none was named. */
static inline char** ReportFile(void) {
  static char* path = NULL;
  return &path;
}

static inline void ReportTo(char* path) { *ReportFile() = path; }

static inline void Report(const char* text) {
  const char* path = *ReportFile();
  if (path) {
    AppendExclusive(path, text, (DWORD)strlen(text));
  } else {
    fputs(text, stdout);
    fflush(stdout);
  }
}

/* Reports the line built in `line` and frees it. */
static inline void ReportLine(Text* line) {
  if (line->data) Report(line->data);
  free(line->data);
  line->data = NULL;
  line->size = line->capacity = 0;
}

#endif
