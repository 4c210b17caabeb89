/* Starts a program with an exact command line and reports how it ended.

   starter.exe -exe <hex path> -cmd <hex command line> [-cwd <hex folder>]
               [-timeout <ms>] [-o <hex report path>] [-pidfile <hex path>]

   CreateProcessA gets the path as lpApplicationName and the command line's
   bytes unchanged. The report (to the -o file, else stdout) is
     pid=<n>   then   exit=<code>   or   exit=timeout (the program is ended)
   or error=<GetLastError> when the program could not be started. Before a
   timeout ends the program, each of its visible top-level windows is
   reported as  window title=<hex> text=<hex of control 0xFFFF>  (an
   unanswered message box shows there). The
   starter's own exit code is the program's, 258 on a timeout, 257 on error. */
#include "common.h"

static char* g_report = NULL;

static void Report(const char* text) {
  if (g_report) {
    AppendExclusive(g_report, text, (DWORD)strlen(text));
  } else {
    fputs(text, stdout);
    fflush(stdout);
  }
}

static BOOL CALLBACK ReportWindow(HWND window, LPARAM value) {
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  if (processId != (DWORD)value || !IsWindowVisible(window)) return TRUE;
  static char buffer[4096];
  Text line = {0};
  TextAppend(&line, "window title=");
  int length = GetWindowTextA(window, buffer, sizeof buffer);
  TextAppendHex(&line, buffer, length > 0 ? (size_t)length : 0);
  TextAppend(&line, " text=");
  length = GetDlgItemTextA(window, 0xFFFF, buffer, sizeof buffer);
  TextAppendHex(&line, buffer, length > 0 ? (size_t)length : 0);
  TextAppend(&line, "\r\n");
  if (line.data) Report(line.data);
  free(line.data);
  return TRUE;
}

int main(int argc, char** argv) {
  char *exe = NULL, *command = NULL, *directory = NULL, *pidFile = NULL;
  DWORD timeout = 30000;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (strcmp(argv[i], "-exe") == 0)
      exe = HexDecode(argv[i + 1]);
    else if (strcmp(argv[i], "-cmd") == 0)
      command = HexDecode(argv[i + 1]);
    else if (strcmp(argv[i], "-cwd") == 0)
      directory = HexDecode(argv[i + 1]);
    else if (strcmp(argv[i], "-timeout") == 0)
      timeout = (DWORD)strtoul(argv[i + 1], NULL, 10);
    else if (strcmp(argv[i], "-o") == 0)
      g_report = HexDecode(argv[i + 1]);
    else if (strcmp(argv[i], "-pidfile") == 0)
      pidFile = HexDecode(argv[i + 1]);
  }
  if (!exe || !command) {
    fputs("usage: starter -exe HEX -cmd HEX [-cwd HEX] [-timeout MS] [-o HEX] [-pidfile HEX]\n",
          stderr);
    return 256;
  }

  STARTUPINFOA startup = {0};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {0};
  char line[64];
  if (!CreateProcessA(exe, command, NULL, NULL, FALSE, 0, NULL, directory, &startup, &process)) {
    snprintf(line, sizeof line, "error=%lu\r\n", GetLastError());
    Report(line);
    return 257;
  }
  snprintf(line, sizeof line, "pid=%lu\r\n", process.dwProcessId);
  Report(line);
  if (pidFile) WriteWhole(pidFile, line, (DWORD)strlen(line));

  DWORD code = 258;
  if (WaitForSingleObject(process.hProcess, timeout) == WAIT_OBJECT_0) {
    GetExitCodeProcess(process.hProcess, &code);
    snprintf(line, sizeof line, "exit=%lu\r\n", code);
  } else {
    EnumWindows(ReportWindow, (LPARAM)process.dwProcessId);
    TerminateProcess(process.hProcess, 258);
    WaitForSingleObject(process.hProcess, 5000);
    snprintf(line, sizeof line, "exit=timeout\r\n");
  }
  Report(line);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return (int)code;
}
