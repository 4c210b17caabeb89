/* The floor of a hand-over to a running gvim: what a program must do to
 * have gvim's server take a file, and nothing more. It finds the server
 * window as gvim's client finds it (class VIM_MESSAGES, title GVIM), makes
 * a message-only window for the sender, sends the client's two WM_COPYDATA
 * messages (the encoding, then the keys of `:tab drop` of the file given)
 * and brings the server to the front, as the client does. It asks nothing,
 * reads no settings and confirms nothing: Lumbra.exe's lone warm run is
 * timed against it and against gvim's own client. */
#include <stdio.h>
#include <string.h>
#include <windows.h>

static LRESULT CALLBACK floor_proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

static BOOL send_copy(HWND server, HWND sender, ULONG_PTR kind, const char* text) {
  COPYDATASTRUCT data;
  DWORD_PTR result = 0;
  data.dwData = kind;
  data.cbData = (DWORD)strlen(text) + 1;
  data.lpData = (void*)text;
  return SendMessageTimeoutA(server, WM_COPYDATA, (WPARAM)sender, (LPARAM)&data,
                             SMTO_ABORTIFHUNG, 5000, &result) &&
         result != 0;
}

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  HWND server = FindWindowA("VIM_MESSAGES", "GVIM");
  if (!server) return 1;
  WNDCLASSA windowClass = {0};
  windowClass.lpfnWndProc = floor_proc;
  windowClass.lpszClassName = "KeysFloor";
  RegisterClassA(&windowClass);
  HWND own = CreateWindowExA(0, "KeysFloor", "", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, NULL, NULL);
  /* The client escapes a space, a tab, '%' and '#' in a name; a timed file
   * holds none of them. */
  static char keys[8192];
  snprintf(keys, sizeof keys,
           "<C-\\><C-N>:cal inputsave()|tab drop %s|cal inputrestore()<CR>"
           "<C-\\><C-N>:cal foreground()|if &im|star|en|redr|f<CR>",
           argv[1]);
  if (!send_copy(server, own, 20, "utf-8") || !send_copy(server, own, 0, keys)) return 1;
  SetForegroundWindow(server);
  return 0;
}
