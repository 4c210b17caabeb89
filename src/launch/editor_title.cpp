// The title of the running editor's main window.
#include "launch/editor_title.h"

#include "common/editor.h"
#include "launch/editor_server.h"
#include "platform/owned.h"
#include "platform/platform.h"

namespace lumbra {

namespace {

std::string TitleOf(WindowHandle window, const HeapBuffer& buffer) {
  const int length = TheSystem().GetWindowTextA(window, buffer.bytes());
  return length > 0 ? std::string(buffer.bytes().data(), static_cast<std::size_t>(length))
                    : std::string();
}

}  // namespace

std::optional<std::string> ServerTitle() {
  const HeapBuffer buffer(kNameBufferSize);
  if (!buffer) return std::nullopt;
  const WindowHandle server = DefaultServer(kDefaultServerName, buffer);
  if (server == win::kNoWindow) return std::nullopt;
  const std::uint32_t processId = TheSystem().GetWindowThreadProcessId(server);
  if (processId == 0) return std::nullopt;
  const WindowHandle main = WindowOfProcess(kMainWindowClass, processId);
  if (main == win::kNoWindow) return std::nullopt;
  return TitleOf(main, buffer);
}

}  // namespace lumbra
