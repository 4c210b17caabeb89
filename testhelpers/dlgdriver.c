/* Answers the dialogs that a program shows, in order, and reports them.

   dlgdriver.exe [-o <hex report path>] [-pidfile <hex path>] [-timeout <ms>]
                 STEP...
   STEP is one of: ok, cancel, file:<hex file name>, wfile:<hex of a UTF-16LE
   file name>, none.
   For each step the driver waits (up to the timeout) for a new visible
   top-level window of class "#32770" (of the process named in the pid file,
   when one is given: a line pid=<n>) and reports
     dialog hwnd=<hex> pid=<n> title=<hex> text=<hex of control 0xFFFF>
            wtitle=<hex> wtext=<hex>
     child hwnd=<hex> id=<hex> class=<name> text=<hex> wtext=<hex>
           [icon=<hand|exclamation|asterisk|question|other|none>]
                                                           (each control)
   title and text as GetWindowTextA gives them (the driver's code page);
   wtitle and wtext as UTF-16LE, read with WM_GETTEXT sent as a wide message
   (another process's edit control answers only that). icon, for a static
   control that shows an icon (SS_ICON), names the system icon it shows:
   another process's icon handle means nothing here, so the control's
   picture on the screen is compared with each system icon drawn here as
   the control draws it (stretched to its size over the dialog's colour);
   other for none of them, none when it holds no icon. Then it answers the
   dialog: ok and cancel send IDOK / IDCANCEL; file:<name> puts the name into
   the file-name field (0x47C, else 0x480) with SetWindowTextA, wfile:<name>
   with WM_SETTEXT sent as a wide message, and sends IDOK. Then
     answer=<step> closed=<1 when the dialog went away, else 0>
   "none" expects no dialog within the timeout: it reports nodialog, or the
   dialog that came, answered with IDCANCEL, and unexpected. When a dialog
   that was waited for does not come: timeout, and the driver stops. Last
   line: done. */
#include "common.h"

static DWORD g_processId = 0;
static HWND g_previous = NULL;

typedef struct {
  HWND found;
} Search;

static BOOL CALLBACK FindDialog(HWND window, LPARAM value) {
  Search* search = (Search*)value;
  char name[64];
  if (!IsWindowVisible(window) || window == g_previous) return TRUE;
  if (!GetClassNameA(window, name, sizeof name) || strcmp(name, "#32770") != 0) return TRUE;
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  if (g_processId && processId != g_processId) return TRUE;
  if (processId == GetCurrentProcessId()) return TRUE;
  search->found = window;
  return FALSE;
}

static HWND WaitForDialog(DWORD timeout) {
  DWORD started = GetTickCount();
  for (;;) {
    Search search = {NULL};
    EnumWindows(FindDialog, (LPARAM)&search);
    if (search.found) return search.found;
    if (GetTickCount() - started >= timeout) return NULL;
    Sleep(50);
  }
}

static void AppendWindowText(Text* line, HWND window) {
  static char buffer[65536];
  int length = GetWindowTextA(window, buffer, sizeof buffer);
  TextAppendHex(line, buffer, length > 0 ? (size_t)length : 0);
}

/* The share of the control's pixels that differ from `icon` drawn at the
   control's size over the dialog's colour, in thousandths. */
static int IconDistance(HDC screen, const RECT* place, HICON icon) {
  const int width = place->right - place->left, height = place->bottom - place->top;
  HDC shot = CreateCompatibleDC(screen), drawn = CreateCompatibleDC(screen);
  HBITMAP shotBits = CreateCompatibleBitmap(screen, width, height);
  HBITMAP drawnBits = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ oldShot = SelectObject(shot, shotBits), oldDrawn = SelectObject(drawn, drawnBits);
  BitBlt(shot, 0, 0, width, height, screen, place->left, place->top, SRCCOPY);
  RECT all = {0, 0, width, height};
  HBRUSH face = CreateSolidBrush(GetSysColor(COLOR_3DFACE));
  FillRect(drawn, &all, face);
  DeleteObject(face);
  DrawIconEx(drawn, 0, 0, icon, width, height, 0, NULL, DI_NORMAL);
  int differ = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) differ += GetPixel(shot, x, y) != GetPixel(drawn, x, y);
  SelectObject(shot, oldShot);
  SelectObject(drawn, oldDrawn);
  DeleteObject(shotBits);
  DeleteObject(drawnBits);
  DeleteDC(shot);
  DeleteDC(drawn);
  return width > 0 && height > 0 ? differ * 1000 / (width * height) : 1000;
}

/* Which system icon a static control of another process shows. */
static const char* IconName(HWND control) {
  DWORD_PTR held = 0;
  if (!SendMessageTimeoutA(control, STM_GETICON, 0, 0, SMTO_ABORTIFHUNG, 2000, &held) || !held)
    return "none";
  static const struct {
    const char* name;
    LPCSTR id;
  } icons[] = {{"hand", IDI_HAND},
               {"exclamation", IDI_EXCLAMATION},
               {"asterisk", IDI_ASTERISK},
               {"question", IDI_QUESTION}};
  RECT place;
  GetWindowRect(control, &place);
  HDC screen = GetDC(NULL);
  const char* nearest = "other";
  int least = 50; /* more than 5% of the pixels apart is none of them */
  for (size_t i = 0; i < sizeof icons / sizeof icons[0]; ++i) {
    const int distance = IconDistance(screen, &place, LoadIconA(NULL, icons[i].id));
    if (distance < least) least = distance, nearest = icons[i].name;
  }
  ReleaseDC(NULL, screen);
  return nearest;
}

static BOOL CALLBACK ReportChild(HWND child, LPARAM value) {
  (void)value;
  Text line = {0};
  char piece[160], name[128] = "";
  GetClassNameA(child, name, sizeof name);
  snprintf(piece, sizeof piece,
           "child hwnd=%lx id=%lx class=%s text=", (unsigned long)(UINT_PTR)child,
           (unsigned long)(GetDlgCtrlID(child) & 0xFFFF), name);
  TextAppend(&line, piece);
  AppendWindowText(&line, child);
  TextAppend(&line, " wtext=");
  TextAppendWindowWide(&line, child);
  if (_stricmp(name, "Static") == 0 && (GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
    TextAppend(&line, " icon=");
    TextAppend(&line, IconName(child));
  }
  TextAppend(&line, "\r\n");
  ReportLine(&line);
  return TRUE;
}

static void ReportDialog(HWND dialog) {
  DWORD processId = 0;
  GetWindowThreadProcessId(dialog, &processId);
  Text line = {0};
  char piece[96];
  snprintf(piece, sizeof piece, "dialog hwnd=%lx pid=%lu title=", (unsigned long)(UINT_PTR)dialog,
           processId);
  TextAppend(&line, piece);
  AppendWindowText(&line, dialog);
  TextAppend(&line, " text=");
  HWND text = GetDlgItem(dialog, 0xFFFF);
  if (text) AppendWindowText(&line, text);
  TextAppend(&line, " wtitle=");
  TextAppendWindowWide(&line, dialog);
  TextAppend(&line, " wtext=");
  if (text) TextAppendWindowWide(&line, text);
  TextAppend(&line, "\r\n");
  ReportLine(&line);
  EnumChildWindows(dialog, ReportChild, 0);
}

static BOOL WaitGone(HWND dialog, DWORD timeout) {
  DWORD started = GetTickCount();
  while (IsWindow(dialog) && IsWindowVisible(dialog)) {
    if (GetTickCount() - started >= timeout) return FALSE;
    Sleep(50);
  }
  return TRUE;
}

static void ReadProcessId(const char* pidFile, DWORD timeout) {
  DWORD started = GetTickCount();
  for (;;) {
    HANDLE file = CreateFileA(pidFile, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file != INVALID_HANDLE_VALUE) {
      char text[64] = "";
      DWORD got = 0;
      ReadFile(file, text, sizeof text - 1, &got, NULL);
      CloseHandle(file);
      text[got] = '\0';
      if (strncmp(text, "pid=", 4) == 0) {
        g_processId = strtoul(text + 4, NULL, 10);
        return;
      }
    }
    if (GetTickCount() - started >= timeout) return;
    Sleep(20);
  }
}

int main(int argc, char** argv) {
  DWORD timeout = 10000;
  char* pidFile = NULL;
  int first = 1;
  while (first + 1 < argc && argv[first][0] == '-') {
    if (strcmp(argv[first], "-o") == 0)
      ReportTo(HexDecode(argv[first + 1]));
    else if (strcmp(argv[first], "-pidfile") == 0)
      pidFile = HexDecode(argv[first + 1]);
    else if (strcmp(argv[first], "-timeout") == 0)
      timeout = strtoul(argv[first + 1], NULL, 10);
    first += 2;
  }
  if (pidFile) ReadProcessId(pidFile, timeout);

  for (int i = first; i < argc; ++i) {
    const char* step = argv[i];
    HWND dialog = WaitForDialog(timeout);
    if (strcmp(step, "none") == 0) {
      if (!dialog) {
        Report("nodialog\r\n");
        continue;
      }
      Sleep(300);
      ReportDialog(dialog);
      PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
      Report("unexpected\r\n");
      WaitGone(dialog, timeout);
      g_previous = dialog;
      continue;
    }
    if (!dialog) {
      Report("timeout\r\n");
      break;
    }
    Sleep(300); /* let the dialog fill in its controls */
    ReportDialog(dialog);
    HWND field = GetDlgItem(dialog, 0x47C);
    if (!field) field = GetDlgItem(dialog, 0x480);
    if (strncmp(step, "file:", 5) == 0) {
      char* name = HexDecode(step + 5);
      if (name && field) SetWindowTextA(field, name);
      free(name);
      PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    } else if (strncmp(step, "wfile:", 6) == 0) {
      WCHAR* name = HexDecodeWide(step + 6);
      if (name && field)
        SendMessageTimeoutW(field, WM_SETTEXT, 0, (LPARAM)name, SMTO_NORMAL, 5000, NULL);
      free(name);
      PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    } else if (strcmp(step, "cancel") == 0) {
      PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    } else {
      PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    }
    BOOL closed = WaitGone(dialog, timeout);
    g_previous = dialog;
    char line[300];
    snprintf(line, sizeof line, "answer=%.200s closed=%d\r\n", step, closed ? 1 : 0);
    Report(line);
  }
  Report("done\r\n");
  return 0;
}
