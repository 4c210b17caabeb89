/* Keeps the desktop of a Wine environment in use, as the shell keeps a
   user's: while it runs, Wine's desktop process (explorer.exe /desktop)
   stays up, where it would otherwise end a second after the last program
   and start again, activating the desktop window, with the next.

   keeper.exe <hex ready file>

   Connects to the desktop, makes its message queue, creates the ready file
   and waits for messages until it is ended (the environment's wineserver -k
   ends it). It makes no window. */
#include "common.h"

int main(int argc, char** argv) {
  if (argc != 2) return 3;
  char* ready = HexDecode(argv[1]);
  if (!ready || !GetDesktopWindow()) return 3;
  MSG message;
  PeekMessageA(&message, NULL, 0, 0, PM_NOREMOVE);
  WriteWhole(ready, "", 0);
  while (GetMessageA(&message, NULL, 0, 0) > 0) DispatchMessageA(&message);
  return 0;
}
