/* The stand-in's editor mode: gvim's single-server protocol, as
   "gvim --remote-tab-silent FILE..." follows it, and nothing more: no lock,
   so that starts that come at once race as real ones do.

   <exe>.server holds  ready <start-up ms> <named after ms>  or
   never <lifetime ms>.

   A start with "--remote-tab-silent" first looks for a running editor (a
   server registered by a stand-in at the same path): when it finds one, it
   hands the files after the option to it (WM_COPYDATA; the one registered
   first when there are several, as clients go to the server name that was
   taken first) and ends. When it finds none, or the hand-over fails
   (5 seconds without an answer, or none at all from a server the system
   deems hung, as gvim sends), it becomes an editor itself, as gvim does. A
   start with "-d" among its arguments is always a new editor (diff mode),
   as is a start with other arguments or none at all (a bare gvim starts a
   new editor; it does not bring a running one forward).

   A new editor holds the files it was started with; in "ready" mode it
   waits the start-up time without pumping messages (WaitForInputIdle keeps
   waiting), then makes its server window, a hidden top-level window of the
   class "VIM_MESSAGES" with an empty title, and pumps messages for the
   second time given (WaitForInputIdle returns) before it registers: the
   server window is titled with its server name ("GVIM", or "GVIM1" and on
   when that is taken) and becomes findable by clients, and then its main
   window, of the class "Vim", titled "<first file's name> - GVIM"
   ("[No Name] - GVIM" with no file), which a launcher's window scan takes
   for the editor's, is shown. As measured with gvim here: its server is
   named before its main window shows in most starts, and it may be ready
   for input before its server is named. Then it pumps messages, holding
   each file handed to it (at its server window) and titling its main
   window for the first file of each hand-over, as gvim does once it has
   opened them, until <exe>.quit exists,
   WM_CLOSE or 120 seconds. In "never" mode it never registers nor
   pumps, and ends after its lifetime or at <exe>.quit.

   Each editor process records to a file of its own,
   <exe>.editor.<pid>.<tick count>:
     editor pid=<n> role=<tab|diff|bare|files>
     file wide=<hex UTF-16LE> ansi=<hex in the ANSI code page>   (each held
                                                    file, in the order held)
     server hwnd=<hex>                          (when it registered)
     end                                        (when it ends)
   A client records  client pid=<n> server=<hwnd hex>  in
   <exe>.client.<pid>.<tick count>. */
#include "standin.h"
/* after windows.h, which it needs */
#include <shellapi.h>

#define HANDED_FILES 0x4C4D4246 /* WM_COPYDATA's dwData: files of a client */

static WCHAR g_record[MAX_PATH + 64];
static WCHAR* g_quit;
static WCHAR g_mark[48];

static void Record(const char* text) { AppendExclusiveW(g_record, text, (DWORD)strlen(text)); }

/* Names the record file of this process: <exe>.<kind>.<pid>.<tick count>. */
static void NameRecord(const WCHAR* kind) {
  WCHAR suffix[64];
  swprintf(suffix, 64, L".%ls.%lu.%lu", kind, GetCurrentProcessId(), GetTickCount());
  WCHAR* path = SelfPath(suffix);
  if (path) swprintf(g_record, MAX_PATH + 64, L"%ls", path);
  free(path);
}

static void RecordFile(const WCHAR* file) {
  int wideSize = (int)(2 * wcslen(file));
  int ansiSize = WideCharToMultiByte(CP_ACP, 0, file, -1, NULL, 0, NULL, NULL);
  char* ansi = (char*)malloc(ansiSize > 0 ? (size_t)ansiSize : 1);
  if (!ansi) return;
  ansiSize = WideCharToMultiByte(CP_ACP, 0, file, -1, ansi, ansiSize, NULL, NULL);
  Text line = {0};
  TextAppend(&line, "file wide=");
  TextAppendHex(&line, (const char*)file, (size_t)wideSize);
  TextAppend(&line, " ansi=");
  TextAppendHex(&line, ansi, ansiSize > 0 ? (size_t)ansiSize - 1 : 0);
  TextAppend(&line, "\r\n");
  if (line.data) Record(line.data);
  free(line.data);
  free(ansi);
}

/* The server windows of stand-ins at this path bear a property of this
   name: the tick count of its registration (odd, never 0). */
static void MakeMarkName(void) {
  WCHAR path[MAX_PATH + 1];
  DWORD length = GetModuleFileNameW(NULL, path, MAX_PATH);
  path[length < MAX_PATH ? length : MAX_PATH] = L'\0';
  CharLowerW(path);
  unsigned long hash = 2166136261UL;
  for (const WCHAR* c = path; *c; ++c) hash = ((hash ^ *c) * 16777619UL) & 0xFFFFFFFFUL;
  swprintf(g_mark, sizeof g_mark / sizeof g_mark[0], L"StandinServer-%08lx", hash);
}

typedef struct {
  HWND server;
  ULONG_PTR registered;
} Search;

static BOOL CALLBACK FindServer(HWND window, LPARAM value) {
  Search* search = (Search*)value;
  WCHAR name[64];
  if (!GetClassNameW(window, name, 64) || wcscmp(name, L"VIM_MESSAGES") != 0) return TRUE;
  ULONG_PTR registered = (ULONG_PTR)GetPropW(window, g_mark);
  if (registered == 0) return TRUE;
  if (!search->server || registered < search->registered ||
      (registered == search->registered && window < search->server)) {
    search->server = window;
    search->registered = registered;
  }
  return TRUE;
}

/* Hands the files to the server; TRUE when it took them. */
static BOOL HandOver(HWND server, WCHAR** files, int count) {
  size_t size = 1;
  for (int i = 0; i < count; ++i) size += wcslen(files[i]) + 1;
  WCHAR* data = (WCHAR*)malloc(size * sizeof(WCHAR));
  if (!data) return FALSE;
  WCHAR* at = data;
  for (int i = 0; i < count; ++i) {
    size_t length = wcslen(files[i]) + 1;
    memcpy(at, files[i], length * sizeof(WCHAR));
    at += length;
  }
  *at = L'\0';
  COPYDATASTRUCT copy = {HANDED_FILES, (DWORD)(size * sizeof(WCHAR)), data};
  DWORD_PTR result = 0;
  BOOL sent = SendMessageTimeoutW(server, WM_COPYDATA, 0, (LPARAM)&copy, SMTO_ABORTIFHUNG, 5000,
                                  &result) != 0;
  free(data);
  return sent && result == TRUE;
}

static HWND g_main; /* the main window, once made */

/* "<file's name> - GVIM" ("[No Name] - GVIM" for none), as gvim titles its
   main window. */
static void TitleFor(const WCHAR* file, WCHAR* title) {
  wcscpy(title, L"[No Name]");
  if (file) {
    const WCHAR* name = file;
    for (const WCHAR* c = file; *c; ++c)
      if (*c == L'\\' || *c == L'/') name = c + 1;
    swprintf(title, MAX_PATH, L"%.*ls", MAX_PATH - 1, name);
  }
  wcscat(title, L" - GVIM");
}

static LRESULT CALLBACK ServerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COPYDATA) {
    const COPYDATASTRUCT* copy = (const COPYDATASTRUCT*)lParam;
    if (copy->dwData != HANDED_FILES || copy->cbData < sizeof(WCHAR)) return FALSE;
    const WCHAR* at = (const WCHAR*)copy->lpData;
    const WCHAR* end = at + copy->cbData / sizeof(WCHAR);
    const WCHAR* first = at < end && *at ? at : NULL;
    while (at < end && *at) {
      RecordFile(at);
      at += wcslen(at) + 1;
    }
    /* gvim retitles its main window for the first file handed over once it
       has opened them. */
    if (g_main && first) {
      WCHAR title[MAX_PATH + 16];
      TitleFor(first, title);
      SetWindowTextW(g_main, title);
    }
    return TRUE;
  }
  if (message == WM_CLOSE) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

/* Pumps messages for `milliseconds`. */
static void PumpFor(DWORD milliseconds) {
  DWORD started = GetTickCount();
  for (DWORD waited = 0; waited < milliseconds; waited = GetTickCount() - started) {
    MsgWaitForMultipleObjects(0, NULL, FALSE, milliseconds - waited, QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, NULL, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
}

/* A hidden window of gvim's server class, untitled until the server is
   named. */
static HWND ServerWindow(HINSTANCE instance) {
  WNDCLASSW serverClass = {0};
  serverClass.lpfnWndProc = ServerProc;
  serverClass.hInstance = instance;
  serverClass.lpszClassName = L"VIM_MESSAGES";
  RegisterClassW(&serverClass);
  return CreateWindowExW(0, L"VIM_MESSAGES", L"", WS_POPUPWINDOW | WS_CAPTION, CW_USEDEFAULT,
                         CW_USEDEFAULT, 100, 100, NULL, NULL, instance, NULL);
}

/* Titles the server window with the first server name no other editor has
   taken, as gvim names its server. */
static void NameServer(HWND server) {
  WCHAR name[16] = L"GVIM";
  for (int i = 1; i < 1000 && FindWindowW(L"VIM_MESSAGES", name); ++i)
    swprintf(name, 16, L"GVIM%d", i);
  SetWindowTextW(server, name);
}

static LRESULT CALLBACK MainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CLOSE) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

static void Serve(const WCHAR* firstFile, DWORD namedAfter) {
  WNDCLASSW windowClass = {0};
  windowClass.lpfnWndProc = MainProc;
  windowClass.hInstance = GetModuleHandleW(NULL);
  windowClass.lpszClassName = L"Vim";
  windowClass.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
  RegisterClassW(&windowClass);
  WCHAR title[MAX_PATH + 16];
  TitleFor(firstFile, title);
  HWND server = ServerWindow(windowClass.hInstance);
  PumpFor(namedAfter);

  NameServer(server);
  SetPropW(server, g_mark, (HANDLE)(ULONG_PTR)(GetTickCount() | 1));
  HWND window = CreateWindowExW(0, L"Vim", title, WS_OVERLAPPEDWINDOW, 60, 60, 400, 300, NULL, NULL,
                                windowClass.hInstance, NULL);
  ShowWindow(window, SW_SHOWNORMAL);
  g_main = window;
  char line[64];
  snprintf(line, sizeof line, "server hwnd=%lx\r\n", (unsigned long)(UINT_PTR)window);
  Record(line);

  PumpUntilQuit(g_quit, NULL);
  RemovePropW(server, g_mark);
  /* Hiding a shown window waits up to 2 s under Wine for a window manager
     to take it (there is none on the tests' displays): the window is marked
     hidden first, so that its destruction only destroys it. */
  SetWindowLongPtrW(window, GWL_STYLE, GetWindowLongPtrW(window, GWL_STYLE) & ~WS_VISIBLE);
  DestroyWindow(window);
  DestroyWindow(server);
}

int RunEditor(const char* config) {
  char kind[16] = "";
  unsigned long milliseconds = 0;
  unsigned long namedAfter = 0;
  if (sscanf(config, "%15s %lu %lu", kind, &milliseconds, &namedAfter) < 2) return 2;
  BOOL never = strcmp(kind, "never") == 0;
  ImmDisableIME((DWORD)-1);
  MakeMarkName();

  g_quit = SelfPath(L".quit");
  if (!g_quit) return 2;

  int argc = 0;
  WCHAR** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv) return 2;
  const char* role = argc == 1 ? "bare" : "files";
  int first = 1;
  for (int i = 1; i < argc; ++i)
    if (wcscmp(argv[i], L"-d") == 0) role = "diff";
  if (strcmp(role, "files") == 0 && wcscmp(argv[1], L"--remote-tab-silent") == 0) {
    role = "tab";
    first = 2;
    Search search = {NULL, 0};
    EnumWindows(FindServer, (LPARAM)&search);
    if (search.server && HandOver(search.server, argv + first, argc - first)) {
      NameRecord(L"client");
      char line[96];
      snprintf(line, sizeof line, "client pid=%lu server=%lx\r\n", GetCurrentProcessId(),
               (unsigned long)(UINT_PTR)search.server);
      Record(line);
      return 0;
    }
  }

  NameRecord(L"editor");
  char line[96];
  snprintf(line, sizeof line, "editor pid=%lu role=%s\r\n", GetCurrentProcessId(), role);
  Record(line);
  const WCHAR* firstFile = NULL;
  for (int i = first; i < argc; ++i) {
    if (strcmp(role, "diff") == 0 && wcscmp(argv[i], L"-d") == 0) continue;
    if (!firstFile) firstFile = argv[i];
    RecordFile(argv[i]);
  }
  if (never) {
    SleepUntilQuit(g_quit, milliseconds);
  } else if (!SleepUntilQuit(g_quit, milliseconds)) {
    Serve(firstFile, namedAfter);
  }
  Record("end\r\n");
  LocalFree(argv);
  return 0;
}
