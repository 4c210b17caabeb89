/* Asks an editor's server window an expression, as a client of gvim's
   server protocol does, and reports what came back.

   asker.exe -o <hex report path> [-server <name> | -hwnd <hex>]
             -expr-file <hex path> [-timeout <ms>]

   It makes a message-only window and finds the server window: the
   top-level window of the class "VIM_MESSAGES" titled exactly <name>
   (default GVIM), or the window given. It sends that window WM_COPYDATA
   with wParam its own window, by SendMessageTimeout (<ms> each, default
   5000): dwData 20 with "utf-8", the encoding of what follows, then dwData
   10 with the file's bytes, the expression, each NUL-terminated. gvim
   answers to the client's window while it handles the expression, so the
   answer reaches this window's procedure during the second call, which
   returns 1 for it.

   Report lines, in the order things happened:
     server hwnd=<hex>                          (or  noserver , then nothing)
     copydata kind=<dwData> sender=<wParam hex> data=<hex of the cbData bytes>
                                                (each WM_COPYDATA received)
     sent kind=<20|10> ok=<0|1> result=<what the server returned, decimal>
          error=<GetLastError when not ok, else 0> */
#include "common.h"

#define COPYDATA_EXPR 10
#define COPYDATA_ENCODING 20

static LRESULT CALLBACK AskerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_COPYDATA) return DefWindowProcA(window, message, wParam, lParam);
  const COPYDATASTRUCT* copy = (const COPYDATASTRUCT*)lParam;
  Text line = {0};
  char head[96];
  snprintf(head, sizeof head, "copydata kind=%lu sender=%lx data=", (unsigned long)copy->dwData,
           (unsigned long)wParam);
  TextAppend(&line, head);
  TextAppendHex(&line, (const char*)copy->lpData, copy->lpData ? copy->cbData : 0);
  TextAppend(&line, "\r\n");
  ReportLine(&line);
  return 1;
}

typedef struct {
  const char* name;
  HWND found;
} Search;

static BOOL CALLBACK FindServer(HWND window, LPARAM value) {
  Search* search = (Search*)value;
  char text[256];
  if (!GetClassNameA(window, text, sizeof text) || strcmp(text, "VIM_MESSAGES") != 0) return TRUE;
  int length = GetWindowTextA(window, text, sizeof text);
  if (length < 0 || strcmp(length > 0 ? text : "", search->name) != 0) return TRUE;
  search->found = window;
  return FALSE;
}

/* Sends one message of gvim's server protocol and reports how it went. */
static void Send(HWND server, HWND own, DWORD kind, const char* data, DWORD size, UINT timeout) {
  COPYDATASTRUCT copy = {kind, size, (PVOID)data};
  DWORD_PTR result = 0;
  SetLastError(0);
  BOOL ok = SendMessageTimeoutA(server, WM_COPYDATA, (WPARAM)own, (LPARAM)&copy, SMTO_ABORTIFHUNG,
                                timeout, &result) != 0;
  char line[128];
  snprintf(line, sizeof line, "sent kind=%lu ok=%d result=%ld error=%lu\r\n", (unsigned long)kind,
           ok ? 1 : 0, ok ? (long)(LONG_PTR)result : 0L, ok ? 0UL : GetLastError());
  Report(line);
}

int main(int argc, char** argv) {
  const char* name = "GVIM";
  HWND server = NULL;
  char* expressionPath = NULL;
  UINT timeout = 5000;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (strcmp(argv[i], "-o") == 0) {
      ReportTo(HexDecode(argv[i + 1]));
    } else if (strcmp(argv[i], "-server") == 0) {
      name = argv[i + 1];
    } else if (strcmp(argv[i], "-hwnd") == 0) {
      server = (HWND)(UINT_PTR)strtoull(argv[i + 1], NULL, 16);
    } else if (strcmp(argv[i], "-expr-file") == 0) {
      expressionPath = HexDecode(argv[i + 1]);
    } else if (strcmp(argv[i], "-timeout") == 0) {
      timeout = (UINT)strtoul(argv[i + 1], NULL, 10);
    } else {
      return 2;
    }
  }
  DWORD size = 0;
  char* expression = expressionPath ? ReadWholeFile(expressionPath, &size) : NULL;
  if (!expression) return 2;

  WNDCLASSA askerClass = {0};
  askerClass.lpfnWndProc = AskerProc;
  askerClass.hInstance = GetModuleHandleA(NULL);
  askerClass.lpszClassName = "LumbraAsker";
  RegisterClassA(&askerClass);
  HWND own = CreateWindowExA(0, "LumbraAsker", "", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL,
                             askerClass.hInstance, NULL);
  if (!own) return 2;

  if (!server) {
    Search search = {name, NULL};
    EnumWindows(FindServer, (LPARAM)&search);
    server = search.found;
  }
  char line[64];
  if (server && IsWindow(server)) {
    snprintf(line, sizeof line, "server hwnd=%lx\r\n", (unsigned long)(UINT_PTR)server);
    Report(line);
    static const char encoding[] = "utf-8";
    Send(server, own, COPYDATA_ENCODING, encoding, sizeof encoding, timeout);
    Send(server, own, COPYDATA_EXPR, expression, size + 1, timeout);
  } else {
    Report("noserver\r\n");
  }
  DestroyWindow(own);
  free(expression);
  return 0;
}
