/* Starts programs with exact command lines and reports how they ended.

   starter.exe -jobs <hex job file> [-timeout <ms>] [-o <hex report path>]
               [-pidfile <hex path>] [-killholder <ms>]

   The job file holds one start a line, as fields of hex text:
     exe=<path> cmd=<command line> [cwd=<folder>]            CreateProcessA
     wexe=<path> wcmd=<command line> [wcwd=<folder>]         CreateProcessW
   (the w fields hex of UTF-16LE). The call gets the path as
   lpApplicationName and the command line unchanged, however long (a command
   line in a file is not capped by the starter's own). The starts follow each other in a tight loop,
   as a file manager starts one process per selected file; then all are waited for, up to the
   timeout counted from the first start.

   The report (to the -o file, else stdout) has lines headed by the start's
   number from 0:
     run=<i> pid=<n>   then   run=<i> exit=<code>
     run=<i> exit=timeout        the program did not end in time and was ended;
                                 before that, each of its visible top-level
                                 windows as  run=<i> window title=<hex>
                                 text=<hex of control 0xFFFF> wtitle=<hex>
                                 wtext=<hex>  (ANSI, then UTF-16LE; an
                                 unanswered message box shows there)
     run=<i> error=<GetLastError>    the program could not be started
   The pid file gets pid=<n> of start 0 once all are started. The starter's
   own exit code is start 0's, 258 on its timeout, 257 on its error.

   -killholder <ms>: ends the run that hands the files over, in the midst of
   it: the started program that has most lately started a gvim.exe of its
   own (its parent in the system's process list), or else the one that has
   the message-only window of class "Lumbra.Answers" (from which the run
   asks a running gvim's server and hands it the files by keys, starting
   none), once <ms> have passed
   since the first start and as soon as there is one, with TerminateProcess
   and exit code 259; reported as  run=<i> killed at=<ms since the first
   start>. At most one run is ended.

   starter.exe -kill <pid>...
   ends each of these processes (TerminateProcess, exit code 259) and waits
   for it to be gone: the harness's last resort for a process that it did
   not start itself and that did not end when told to. */
#include "common.h"
/* After windows.h, which common.h includes. */
#include <tlhelp32.h>

#define MAX_STARTS 256

typedef struct {
  char* exe;
  char* command;
  char* directory;
  WCHAR* wideExe;
  WCHAR* wideCommand;
  WCHAR* wideDirectory;
  PROCESS_INFORMATION process;
  BOOL started;
  DWORD code;
} Start;

/* The hex text of field `name` of a job line, in a new buffer; NULL when
   absent. */
static char* FieldHex(const char* line, const char* name) {
  size_t length = strlen(name);
  for (const char* at = line; (at = strstr(at, name)) != NULL; at += length) {
    if ((at == line || at[-1] == ' ') && at[length] == '=') {
      const char* value = at + length + 1;
      size_t size = strcspn(value, " \r\n");
      char* hex = (char*)malloc(size + 1);
      if (!hex) return NULL;
      memcpy(hex, value, size);
      hex[size] = '\0';
      return hex;
    }
  }
  return NULL;
}

static char* Field(const char* line, const char* name) {
  char* hex = FieldHex(line, name);
  char* decoded = hex ? HexDecode(hex) : NULL;
  free(hex);
  return decoded;
}

static WCHAR* WideField(const char* line, const char* name) {
  char* hex = FieldHex(line, name);
  WCHAR* decoded = hex ? HexDecodeWide(hex) : NULL;
  free(hex);
  return decoded;
}

static int ReadJobs(const char* path, Start* starts) {
  char* data = ReadWholeFile(path, NULL);
  if (!data) return 0;
  int count = 0;
  for (char* line = strtok(data, "\n"); line && count < MAX_STARTS; line = strtok(NULL, "\n")) {
    Start* start = &starts[count];
    start->exe = Field(line, "exe");
    start->command = Field(line, "cmd");
    start->directory = Field(line, "cwd");
    start->wideExe = WideField(line, "wexe");
    start->wideCommand = WideField(line, "wcmd");
    start->wideDirectory = WideField(line, "wcwd");
    if ((start->exe && start->command) || (start->wideExe && start->wideCommand)) ++count;
  }
  free(data);
  return count;
}

static int g_reported; /* the start whose windows ReportWindow reports */

static BOOL CALLBACK ReportWindow(HWND window, LPARAM value) {
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  if (processId != (DWORD)value || !IsWindowVisible(window)) return TRUE;
  static char buffer[4096];
  Text line = {0};
  char head[48];
  snprintf(head, sizeof head, "run=%d window title=", g_reported);
  TextAppend(&line, head);
  int length = GetWindowTextA(window, buffer, sizeof buffer);
  TextAppendHex(&line, buffer, length > 0 ? (size_t)length : 0);
  TextAppend(&line, " text=");
  length = GetDlgItemTextA(window, 0xFFFF, buffer, sizeof buffer);
  TextAppendHex(&line, buffer, length > 0 ? (size_t)length : 0);
  TextAppend(&line, " wtitle=");
  TextAppendWindowWide(&line, window);
  TextAppend(&line, " wtext=");
  HWND text = GetDlgItem(window, 0xFFFF);
  if (text) TextAppendWindowWide(&line, text);
  TextAppend(&line, "\r\n");
  ReportLine(&line);
  return TRUE;
}

/* The start that is the parent of a gvim.exe in the process list now, the
   latest started one among several; -1 when none is. */
static int GvimParent(const Start* starts, int count) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  int found = -1;
  PROCESSENTRY32 entry = {0};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
    if (_stricmp(entry.szExeFile, "gvim.exe") != 0) continue;
    for (int i = count - 1; i > found; --i) {
      if (starts[i].started && starts[i].process.dwProcessId == entry.th32ParentProcessID) {
        found = i;
        break;
      }
    }
  }
  CloseHandle(snapshot);
  return found;
}

/* The latest start that owns the launcher's message-only window for gvim's
   answers now; -1 when none does. */
static int AskerOfServer(const Start* starts, int count) {
  int found = -1;
  for (HWND window = FindWindowExW(HWND_MESSAGE, NULL, L"Lumbra.Answers", NULL); window;
       window = FindWindowExW(HWND_MESSAGE, window, L"Lumbra.Answers", NULL)) {
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    for (int i = count - 1; i > found; --i) {
      if (starts[i].started && starts[i].process.dwProcessId == processId) {
        found = i;
        break;
      }
    }
  }
  return found;
}

/* -killholder: watches the process list from the first start on, so that a
   gvim.exe client that has come and gone still names its parent; ends that
   parent once `after` ms have passed. */
static void KillHolder(Start* starts, int count, DWORD begun, DWORD after, DWORD timeout) {
  int holder = -1;
  while (GetTickCount() - begun < timeout) {
    int now = GvimParent(starts, count);
    if (now < 0) now = AskerOfServer(starts, count);
    if (now >= 0) holder = now;
    if (holder >= 0 && GetTickCount() - begun >= after &&
        WaitForSingleObject(starts[holder].process.hProcess, 0) == WAIT_TIMEOUT) {
      TerminateProcess(starts[holder].process.hProcess, 259);
      char line[64];
      snprintf(line, sizeof line, "run=%d killed at=%lu\r\n", holder, GetTickCount() - begun);
      Report(line);
      return;
    }
    Sleep(2);
  }
}

static int Kill(int count, char** pids) {
  for (int i = 0; i < count; ++i) {
    HANDLE process =
        OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, (DWORD)strtoul(pids[i], NULL, 10));
    if (!process) continue;
    TerminateProcess(process, 259);
    WaitForSingleObject(process, 5000);
    CloseHandle(process);
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc > 1 && strcmp(argv[1], "-kill") == 0) return Kill(argc - 2, argv + 2);
  char *jobs = NULL, *pidFile = NULL;
  DWORD timeout = 30000;
  DWORD killAfter = 0;
  BOOL killHolder = FALSE;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (strcmp(argv[i], "-jobs") == 0)
      jobs = HexDecode(argv[i + 1]);
    else if (strcmp(argv[i], "-timeout") == 0)
      timeout = (DWORD)strtoul(argv[i + 1], NULL, 10);
    else if (strcmp(argv[i], "-o") == 0)
      ReportTo(HexDecode(argv[i + 1]));
    else if (strcmp(argv[i], "-pidfile") == 0)
      pidFile = HexDecode(argv[i + 1]);
    else if (strcmp(argv[i], "-killholder") == 0) {
      killHolder = TRUE;
      killAfter = (DWORD)strtoul(argv[i + 1], NULL, 10);
    }
  }
  static Start starts[MAX_STARTS];
  int count = jobs ? ReadJobs(jobs, starts) : 0;
  if (count == 0) {
    fputs("usage: starter -jobs HEX [-timeout MS] [-o HEX] [-pidfile HEX]\n", stderr);
    return 256;
  }

  /* The starts first, nothing between them; reports afterwards. */
  DWORD errors[MAX_STARTS] = {0};
  DWORD begun = GetTickCount();
  for (int i = 0; i < count; ++i) {
    Start* start = &starts[i];
    if (start->wideCommand) {
      STARTUPINFOW startup = {0};
      startup.cb = sizeof startup;
      start->started = CreateProcessW(start->wideExe, start->wideCommand, NULL, NULL, FALSE, 0,
                                      NULL, start->wideDirectory, &startup, &start->process);
    } else {
      STARTUPINFOA startup = {0};
      startup.cb = sizeof startup;
      start->started = CreateProcessA(start->exe, start->command, NULL, NULL, FALSE, 0, NULL,
                                      start->directory, &startup, &start->process);
    }
    if (!start->started) errors[i] = GetLastError();
  }

  if (killHolder) KillHolder(starts, count, begun, killAfter, timeout);
  char line[96];
  for (int i = 0; i < count; ++i) {
    if (starts[i].started) {
      snprintf(line, sizeof line, "run=%d pid=%lu\r\n", i, starts[i].process.dwProcessId);
    } else {
      snprintf(line, sizeof line, "run=%d error=%lu\r\n", i, errors[i]);
    }
    Report(line);
  }
  if (pidFile && starts[0].started) {
    snprintf(line, sizeof line, "pid=%lu\r\n", starts[0].process.dwProcessId);
    WriteWhole(pidFile, line, (DWORD)strlen(line));
  }
  /* One by one: more starts than one wait takes (MAXIMUM_WAIT_OBJECTS). */
  for (int i = 0; i < count; ++i) {
    if (!starts[i].started) continue;
    DWORD spent = GetTickCount() - begun;
    WaitForSingleObject(starts[i].process.hProcess, spent < timeout ? timeout - spent : 0);
  }

  for (int i = 0; i < count; ++i) {
    Start* start = &starts[i];
    start->code = start->started ? 258 : 257;
    if (!start->started) continue;
    if (WaitForSingleObject(start->process.hProcess, 0) == WAIT_OBJECT_0) {
      GetExitCodeProcess(start->process.hProcess, &start->code);
      snprintf(line, sizeof line, "run=%d exit=%lu\r\n", i, start->code);
    } else {
      g_reported = i;
      EnumWindows(ReportWindow, (LPARAM)start->process.dwProcessId);
      TerminateProcess(start->process.hProcess, 258);
      WaitForSingleObject(start->process.hProcess, 5000);
      snprintf(line, sizeof line, "run=%d exit=timeout\r\n", i);
    }
    Report(line);
    CloseHandle(start->process.hThread);
    CloseHandle(start->process.hProcess);
  }
  return (int)starts[0].code;
}
