/* The floor of a run with one file argument: the settings, the file test,
 * the editor's start with the parameters a launcher gives it for a.txt, and
 * the settings write. */

#include "floor_common.h"

int main(void) {
  floor_read_settings();
  if (floor_editor_exists()) {
    ShellExecuteA(NULL, "open", floor_gvim, "--remote-tab-silent  \"a.txt\"", NULL, SW_SHOWNORMAL);
  }
  floor_write_settings();
  return 0;
}
