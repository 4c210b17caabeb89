/* The stand-in's window mode: the windows of a layout file, and a record of
   what is done to them (standin.c describes the files). */
#include "standin.h"

/* Builds the windows a layout describes, reports their handles in a ready file, then pumps
   messages or stalls until told to quit, logging window messages to an events file. RunWindows
   drives this on one thread: it parses a line, gets a class from ClassNamed, creates the window
   hidden and lets Show bring it to its state. WindowProc already runs inside those calls, so
   g_events must be filled before the first window is made. */
static char g_events[MAX_PATH + 16];
static BOOL g_quiet; /* while making a crowd: no size events for it */

static void RecordEvent(HWND window, const char* message, unsigned long value) {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  /* The longest line is about 52 characters, so nothing is cut and length is the true byte count. */
  char line[128];
  int length = snprintf(line, sizeof line, "%lld %lx %s %lx\r\n", (long long)now.QuadPart,
                        (unsigned long)(UINT_PTR)window, message, value);
  AppendExclusive(g_events, line, (DWORD)length);
}

static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SHOWWINDOW:
      RecordEvent(window, "showwindow", (unsigned long)wParam);
      break;
    case WM_ACTIVATE:
      RecordEvent(window, "activate", (unsigned long)LOWORD(wParam));
      break;
    case WM_ACTIVATEAPP:
      RecordEvent(window, "activateapp", (unsigned long)wParam);
      break;
    case WM_SETFOCUS:
      RecordEvent(window, "setfocus", 0);
      break;
    case WM_SIZE:
      if (!g_quiet) RecordEvent(window, "size", (unsigned long)wParam);
      break;
    case WM_WINDOWPOSCHANGED: {
      const WINDOWPOS* position = (const WINDOWPOS*)lParam;
      /* One message can give two lines: a show that also changes the z-order gives posshow and
         zorder. SWP_NOZORDER means the order is kept, hence the negated test below. */
      if (position->flags & SWP_SHOWWINDOW) RecordEvent(window, "posshow", position->flags);
      if (position->flags & SWP_HIDEWINDOW) RecordEvent(window, "poshide", position->flags);
      if (!(position->flags & SWP_NOZORDER)) RecordEvent(window, "zorder", position->flags);
      break;
    }
    case WM_CLOSE:
      /* Returning here keeps DefWindowProcA from destroying the window; the thread's message queue
         just gets a quit message. */
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  /* Recorded messages still need the default handling: it is what sends WM_SIZE out of
     WM_WINDOWPOSCHANGED. */
  return DefWindowProcA(window, message, wParam, lParam);
}

/* Shows a window made hidden as its layout state asks. */
static void Show(HWND window, const char* state) {
  if (strcmp(state, "shown") == 0 || strcmp(state, "normal") == 0) {
    ShowWindow(window, SW_SHOWNORMAL);
  } else if (strcmp(state, "maximized") == 0) {
    ShowWindow(window, SW_SHOWMAXIMIZED);
  } else if (strcmp(state, "minimized") == 0) {
    ShowWindow(window, SW_SHOWMINIMIZED);
  } else if (strcmp(state, "maxmin") == 0) {
    /* Maximizing first makes Windows remember that state, so a later restore brings the window
       back maximized, not normal. */
    ShowWindow(window, SW_SHOWMAXIMIZED);
    ShowWindow(window, SW_MINIMIZE);
  }
}

/* The files of a layout: <layout><suffix>, wide. */
static WCHAR* Beside(const char* layout, const WCHAR* suffix) {
  WCHAR* base = WideOf(layout);
  if (!base) return NULL;
  size_t size = wcslen(base) + wcslen(suffix) + 1;
  WCHAR* path = (WCHAR*)malloc(size * sizeof(WCHAR));
  if (path) swprintf(path, size, L"%ls%ls", base, suffix);
  free(base);
  return path;
}

/* Registers the window class of that name once; gives the name. */
static const char* ClassNamed(const char* name) {
  WNDCLASSA windowClass = {0};
  if (GetClassInfoA(GetModuleHandleA(NULL), name, &windowClass)) return name;
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = GetModuleHandleA(NULL);
  windowClass.lpszClassName = name;
  windowClass.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
  RegisterClassA(&windowClass);
  return name;
}

int RunWindows(const char* layout) {
  ImmDisableIME((DWORD)-1);
  snprintf(g_events, sizeof g_events, "%s.events", layout);
  char ready[MAX_PATH + 16], hung[MAX_PATH + 16];
  snprintf(ready, sizeof ready, "%s.ready", layout);
  snprintf(hung, sizeof hung, "%s.hung", layout);
  char hang[16] = "";

  char* lines = ReadWholeFile(layout, NULL);
  if (!lines) return 2;

  Text report = {0};
  char number[64];
  snprintf(number, sizeof number, "pid=%lu\r\n", GetCurrentProcessId());
  TextAppend(&report, number);

  int count = 0;
  for (char* line = strtok(lines, "\r\n"); line; line = strtok(NULL, "\r\n")) {
    char state[16] = "", hex[4096] = "", name[64] = "";
    int many = 0;
    if (sscanf(line, "crowd %d %4095s", &many, hex) == 2) {
      strcpy(state, "hidden");
    } else if (sscanf(line, "%15s %4095s %63s", state, hex, name) >= 1) {
      /* A crowd line without a title has already stored its number in many before the first sscanf
         fell short, so it is cleared for the single-window path. */
      many = 0;
    } else {
      continue;
    }
    if (strcmp(state, "hang") == 0) {
      /* The second field is plain text here, not hex. Such a line makes no window, and the last
         one in the layout wins. */
      snprintf(hang, sizeof hang, "%.15s", hex);
      continue;
    }
    /* A "-" holds the place of an empty title, since %s skips blanks and would otherwise take the
       class name as the title. */
    char* title = HexDecode(strcmp(hex, "-") == 0 ? "" : hex);
    if (!title) continue;
    g_quiet = many > 0;
    /* A plain line has many at 0 and makes one window. "crowd 3" with the title "a" makes "a 0",
       "a 1" and "a 2"; an empty title stays empty for the whole crowd. */
    for (int i = 0; i < (many ? many : 1); ++i) {
      char numbered[4200];
      if (many && *title)
        snprintf(numbered, sizeof numbered, "%s %d", title, i);
      else
        snprintf(numbered, sizeof numbered, "%s", title);
      /* By default a window titled as gvim's main window ("... - GVIM") has its class. */
      const char* className = *name ? name : strstr(numbered, " - GVIM") ? "Vim" : "StandinWindow";
      /* The cascade wraps after 16 windows: number 15 sits at 490, number 16 back at 40. */
      HWND window = CreateWindowExA(0, ClassNamed(className), numbered, WS_OVERLAPPEDWINDOW,
                                    40 + 30 * (count % 16), 40 + 30 * (count % 16), 300, 200, NULL,
                                    NULL, GetModuleHandleA(NULL), NULL);
      Show(window, state);
      snprintf(number, sizeof number, "hwnd=%lx\r\n", (unsigned long)(UINT_PTR)window);
      TextAppend(&report, number);
      ++count;
    }
    free(title);
  }
  /* Without this, a crowd on the last line would silence size events during the pump too. */
  g_quiet = FALSE;
  free(lines);
  /* Written after the last window is made and shown, so a reader of the ready file finds the
     layout complete. */
  if (report.data) WriteWhole(ready, report.data, (DWORD)report.size);
  free(report.data);

  /* A thread that stops pumping, as an editor busy in a long command: it
     only waits for the quit file. */
  WCHAR *quit = Beside(layout, L".quit"), *hangFile = Beside(layout, L".hang");
  if (!quit || !hangFile) return 2;
  /* "now" skips the pump altogether; "later" pumps with the hang file as a second thing to watch,
     and other values pass NULL. The hung file is written before the sleep, because this thread
     does nothing more until it is told to quit. */
  if (strcmp(hang, "now") == 0 ||
      PumpUntilQuit(quit, strcmp(hang, "later") == 0 ? hangFile : NULL)) {
    WriteWhole(hung, "", 0);
    SleepUntilQuit(quit, LIFETIME_MS);
  }
  free(quit);
  free(hangFile);
  return 0;
}
