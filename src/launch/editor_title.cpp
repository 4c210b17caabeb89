// The title of the running editor's main window.
#include "launch/editor_title.h"

#include "common/editor.h"
#include "platform/owned.h"
#include "platform/platform.h"

namespace lumbra {

namespace {

// Walks the windows of the server class until one bears the default server name, then goes through
// that window's process id to the main window of the same process and gives its title. One buffer
// serves all the title reads of a call. A title that cannot be read comes out as an empty string,
// just as an empty title does.
std::string TitleOf(WindowHandle window, const HeapBuffer& buffer) {
  const int length = Sys().GetWindowTextA(window, buffer.bytes());
  return length > 0 ? std::string(buffer.bytes().data(), static_cast<std::size_t>(length))
                    : std::string();
}

// The first top-level window of `className` of the process `processId`.
WindowHandle WindowOfClass(const std::string& className, std::uint32_t processId) {
  // Handing back the last window found makes the search go on behind it; kNoWindow starts it at
  // the front.
  for (WindowHandle window = Sys().FindWindowExA(win::kNoWindow, className);
       window != win::kNoWindow; window = Sys().FindWindowExA(window, className)) {
    if (Sys().GetWindowThreadProcessId(window) == processId) return window;
  }
  return win::kNoWindow;
}

}  // namespace

std::optional<std::string> ServerTitle() {
  const HeapBuffer buffer(kNameBufferSize);
  if (!buffer) return std::nullopt;
  const std::string serverClass(kServerWindowClass);
  for (WindowHandle server = Sys().FindWindowExA(win::kNoWindow, serverClass);
       server != win::kNoWindow; server = Sys().FindWindowExA(server, serverClass)) {
    if (TitleOf(server, buffer) != kDefaultServerName) continue;
    const std::uint32_t processId = Sys().GetWindowThreadProcessId(server);
    // Id 0 means the server window has gone since it was found.
    if (processId == 0) return std::nullopt;
    const WindowHandle main = WindowOfClass(std::string(kMainWindowClass), processId);
    if (main == win::kNoWindow) return std::nullopt;
    return TitleOf(main, buffer);
  }
  return std::nullopt;
}

}  // namespace lumbra
