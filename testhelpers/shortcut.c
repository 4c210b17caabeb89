/* Makes a shell shortcut (.lnk), as Explorer's "Create shortcut" does, by
   the system's own shell link object, so that whatever reads shortcuts on
   this system (gvim resolves them to their target) reads this one.

   shortcut.exe <hex UTF-16LE link path> <hex UTF-16LE target path>

   Exit code 0 when the shortcut was written; 2 for bad arguments; 3 when the
   shell link object failed (the report on standard error says where). */
#define COBJMACROS
#include <objbase.h>
#include <shlobj.h>

#include "common.h"

static int Failed(const char* what, HRESULT result) {
  fprintf(stderr, "%s failed: 0x%08lx\n", what, (unsigned long)result);
  return 3;
}

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  WCHAR* link = HexDecodeWide(argv[1]);
  WCHAR* target = HexDecodeWide(argv[2]);
  if (!link || !target) return 2;
  HRESULT result = CoInitialize(NULL);
  if (FAILED(result)) return Failed("CoInitialize", result);
  IShellLinkW* shell = NULL;
  result = CoCreateInstance(&CLSID_ShellLink, NULL, CLSCTX_INPROC_SERVER, &IID_IShellLinkW,
                            (void**)&shell);
  if (FAILED(result)) return Failed("CoCreateInstance", result);
  result = IShellLinkW_SetPath(shell, target);
  if (FAILED(result)) return Failed("SetPath", result);
  IPersistFile* file = NULL;
  result = IShellLinkW_QueryInterface(shell, &IID_IPersistFile, (void**)&file);
  if (FAILED(result)) return Failed("QueryInterface", result);
  result = IPersistFile_Save(file, link, TRUE);
  if (FAILED(result)) return Failed("Save", result);
  IPersistFile_Release(file);
  IShellLinkW_Release(shell);
  CoUninitialize();
  return 0;
}
