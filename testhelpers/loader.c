/* Loads a DLL by the name given, as an import of the program would, from
   the program's own folder first.

   loader.exe <DLL name>

   Exit code 0 when LoadLibraryA loaded it, else 1. */
#include "common.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  return LoadLibraryA(argv[1]) ? 0 : 1;
}
