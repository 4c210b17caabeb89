/* Reports the state of the desktop's windows.

   probe.exe [-o <hex report path>] [<hwnd hex>...]
   probe.exe -show <hwnd hex> <SW_ number>
       ShowWindow on that window (of any process), then reports as usual
   Lines:
     acp=<GetACP()>
     foreground hwnd=<hex> pid=<n> visible=<0|1> iconic=<0|1> zoomed=<0|1>
                title=<hex> class=<hex>
     top hwnd=<hex> pid=<n> visible=<0|1> iconic=<0|1> zoomed=<0|1> title=<hex>
         class=<hex>
         (every top-level window, in z-order from the top)
     window hwnd=<hex> exists=<0|1> visible=<0|1> iconic=<0|1> zoomed=<0|1>
            answers=<0|1>
         (each HWND given; answers: its thread took a WM_NULL within 500 ms) */
#include "common.h"

static void ReportWindow(const char* head, HWND window) {
  static char title[4096];
  char className[256];
  DWORD processId = 0;
  if (window) GetWindowThreadProcessId(window, &processId);
  int length = window ? GetWindowTextA(window, title, sizeof title) : 0;
  int classLength = window ? GetClassNameA(window, className, sizeof className) : 0;
  Text line = {0};
  char piece[192];
  snprintf(piece, sizeof piece, "%s hwnd=%lx pid=%lu visible=%d iconic=%d zoomed=%d title=", head,
           (unsigned long)(UINT_PTR)window, processId, IsWindowVisible(window) ? 1 : 0,
           IsIconic(window) ? 1 : 0, IsZoomed(window) ? 1 : 0);
  TextAppend(&line, piece);
  TextAppendHex(&line, title, length > 0 ? (size_t)length : 0);
  TextAppend(&line, " class=");
  TextAppendHex(&line, className, classLength > 0 ? (size_t)classLength : 0);
  TextAppend(&line, "\r\n");
  ReportLine(&line);
}

int main(int argc, char** argv) {
  int first = 1;
  if (argc > 2 && strcmp(argv[1], "-o") == 0) {
    ReportTo(HexDecode(argv[2]));
    first = 3;
  }
  if (argc > first + 2 && strcmp(argv[first], "-show") == 0) {
    ShowWindow((HWND)(UINT_PTR)strtoull(argv[first + 1], NULL, 16), atoi(argv[first + 2]));
    first += 3;
  }
  char line[192];
  snprintf(line, sizeof line, "acp=%u\r\n", GetACP());
  Report(line);
  ReportWindow("foreground", GetForegroundWindow());
  for (HWND window = GetTopWindow(NULL); window; window = GetWindow(window, GW_HWNDNEXT)) {
    ReportWindow("top", window);
  }
  for (int i = first; i < argc; ++i) {
    HWND window = (HWND)(UINT_PTR)strtoull(argv[i], NULL, 16);
    DWORD_PTR result = 0;
    BOOL answers = IsWindow(window) &&
                   SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 500, &result);
    snprintf(line, sizeof line,
             "window hwnd=%lx exists=%d visible=%d iconic=%d zoomed=%d answers=%d\r\n",
             (unsigned long)(UINT_PTR)window, IsWindow(window) ? 1 : 0,
             IsWindowVisible(window) ? 1 : 0, IsIconic(window) ? 1 : 0, IsZoomed(window) ? 1 : 0,
             answers ? 1 : 0);
    Report(line);
  }
  return 0;
}
