/* A stand-in for the editor: records how it was started and, in window mode,
   owns top-level windows whose treatment it records, or, in editor mode,
   follows gvim's single-server protocol.

   Every start, except one in window mode, appends one line to the record
   file (STANDIN_RECORD, else the exe's own path with ".calls"):
     cmd=<hex of GetCommandLineA> wcmd=<hex of GetCommandLineW, UTF-16LE>
     cwd=<hex of GetCurrentDirectoryA> pid=<n>
   and then exits at once with exit code 0, unless a mode is set or a file
   <exe>.exit beside the exe holds "<code> <ms>": then it exits with that
   code after that many milliseconds (a broken installation).

   Window mode (STANDIN_WINDOWS names a layout file, standin_windows.c): the
   layout file has one window a line,
     <state> <hex title, or - for none> [<class>]
                             state: shown (or normal), hidden, maximized,
                             minimized, maxmin (minimised from maximised);
                             class: the window's class; by default "Vim",
                             gvim's main window's, for a title that holds
                             " - GVIM", else "StandinWindow" (gvim's server
                             window's is VIM_MESSAGES)
   or a crowd of hidden windows,
     crowd <count> <hex title, or - for none>   titled "<title> <n>", n from 0
   and optionally a line  hang now  or  hang later : the thread stops
   pumping messages, as an editor busy in a long command does, at once
   after making its windows or when <layout>.hang appears; it then writes
   <layout>.hung and only waits for <layout>.quit (or 120 seconds). The
   stand-in writes
   <layout>.ready (pid=<n>, then hwnd=<hex> per window in layout order),
   appends what is done to its windows to <layout>.events as
     <performance counter> <hwnd hex> <message> <value>
   (showwindow, activate, activateapp, setfocus, posshow, poshide, zorder,
   and size with WM_SIZE's SIZE_RESTORED 0, SIZE_MINIMIZED 1 or
   SIZE_MAXIMIZED 2; a crowd's windows give no size events)
   and runs until <layout>.quit exists, WM_CLOSE or 120 seconds pass.

   Editor mode (a file <exe>.server beside the exe, standin_editor.c): the
   single-server protocol of "gvim --remote-tab-silent", with no lock of its
   own, whose server window answers gvim's server questions.
   <exe>.server holds "ready <start-up ms> <named after ms> [busy=<ms>]
   [drop=<0|1>] [answers=<0|1>]" or "never <lifetime ms>". */
#include "standin.h"

static void RecordStart(void) {
  char named[MAX_PATH + 1];
  DWORD length = GetEnvironmentVariableA("STANDIN_RECORD", named, sizeof named);
  WCHAR* record = length > 0 && length < sizeof named ? WideOf(named) : SelfPath(L".calls");
  if (!record) return;
  char directory[MAX_PATH + 1];
  DWORD directoryLength = GetCurrentDirectoryA(sizeof directory, directory);
  if (directoryLength >= sizeof directory) directoryLength = 0;

  const char* command = GetCommandLineA();
  Text line = {0};
  char number[32];
  TextAppend(&line, "cmd=");
  TextAppendHex(&line, command, strlen(command));
  TextAppend(&line, " wcmd=");
  const WCHAR* wide = GetCommandLineW();
  TextAppendWideHex(&line, wide, wcslen(wide));
  TextAppend(&line, " cwd=");
  TextAppendHex(&line, directory, directoryLength);
  snprintf(number, sizeof number, " pid=%lu\r\n", GetCurrentProcessId());
  TextAppend(&line, number);
  if (line.data) AppendExclusiveW(record, line.data, (DWORD)line.size);
  free(line.data);
  free(record);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
  (void)instance;
  (void)previous;
  (void)commandLine;
  (void)show;
  char layout[MAX_PATH + 1];
  DWORD length = GetEnvironmentVariableA("STANDIN_WINDOWS", layout, sizeof layout);
  if (length > 0 && length < sizeof layout) return RunWindows(layout);
  RecordStart();
  WCHAR* ending = SelfPath(L".exit");
  char* exit = ending ? ReadWholeFileW(ending, NULL) : NULL;
  free(ending);
  if (exit) {
    unsigned long code = 0, milliseconds = 0;
    sscanf(exit, "%lu %lu", &code, &milliseconds);
    free(exit);
    Sleep(milliseconds);
    return (int)code;
  }
  WCHAR* config = SelfPath(L".server");
  char* mode = config ? ReadWholeFileW(config, NULL) : NULL;
  free(config);
  if (!mode) return 0;
  int code = RunEditor(mode);
  free(mode);
  return code;
}
