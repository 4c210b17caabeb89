// Starting the editor.
#include "launch/editor_start.h"

#include "platform/platform.h"

namespace lumbra {

bool StartGvim(const std::string& gvim, const std::string* parameters) {
  return Sys().ShellExecuteA("open", gvim, parameters, win::kSwShowNormal) >
         win::kShellExecuteMaxError;
}

}  // namespace lumbra
