// The scan of the top-level windows for a running editor.
//
// A running editor is known by its process's image name, exactly "gvim.exe",
// and its main window by a title holding "-" and "GVIM". Each main window is
// shown and brought to the front; any titled editor window met means an
// editor runs, so no second one is started.
#include "activate/window_scan.h"

#include <algorithm>
#include <span>

#include "diag/debug_log.h"
#include "launch/editor.h"
#include "launch/errors.h"
#include "launch/path_text.h"
#include "launch/run_state.h"
#include "launch/texts.h"
#include "launch/waits.h"
#include "platform/owned.h"

namespace lumbra {

namespace {

constexpr std::uint32_t kQueryAccess = win::kProcessQueryInformation | win::kProcessVmRead;

// PSAPI is loaded at the first name query, from the system folder only, and
// kept. QueryFullProcessImageNameA is looked up at the same time: a 32-bit
// launcher gets no module names of a 64-bit editor, but gets its image path.
const NameQueries& LoadNameQueries() {
  NameQueries& names = S.names;
  if (names.tried) return names;
  names.tried = true;
  names.psapi = Sys().LoadLibraryA(Sys().GetSystemDirectoryA() + "\\PSAPI.dll");
  if (names.psapi != win::kNoModule) {
    names.baseName = Sys().GetProcAddress<GetModuleBaseNameEntry>(names.psapi);
  }
  const ModuleHandle kernel = Sys().GetModuleHandleA("kernel32.dll");
  if (kernel != win::kNoModule) {
    names.imagePath = Sys().GetProcAddress<QueryFullProcessImageNameEntry>(kernel);
  }
  return names;
}

// The text before the first NUL of a buffer the system filled with `length` bytes.
std::string TextOf(std::span<const char> buffer, std::size_t length) {
  std::string text(buffer.data(), std::min(length, buffer.size() - 1));
  text.resize(std::min(text.find('\0'), text.size()));
  return text;
}

std::string ImageNameOf(ProcessHandle process, std::span<char> buffer) {
  const NameQueries& names = LoadNameQueries();
  std::uint32_t length = 0;
  if (names.baseName) length = Sys().GetModuleBaseNameA(names.baseName, process, buffer);
  if (length > 0) return TextOf(buffer, length);
  if (!names.imagePath) return {};
  length = Sys().QueryFullProcessImageNameA(names.imagePath, process, buffer);
  return BaseName(TextOf(buffer, length));
}

// A restore activates its window when the window handles it, which could
// come after the final raise and take the front from the first window raised.
// A message sent after the restore is answered once the restore is handled:
// the show is queued ahead of it. After an editor that does not answer in
// time the scan waits no more, so that a run ends whatever the editors do.
void AwaitRestore(WindowHandle window, ScanContext& context) {
  if (context.restoreUnanswered) return;
  context.restoreUnanswered =
      !Sys().SendMessageTimeoutA(window, win::kWmNull, win::kSmtoAbortIfHung, kRestoreWaitMs);
}

// The enumeration's callback: no error may unwind through the system's frames.
bool ScanAtEdge(WindowHandle window, std::intptr_t value) noexcept {
  auto& context = *reinterpret_cast<ScanContext*>(value);
  try {
    return ScanGvimWindow(window, context);
  } catch (...) {
    context.error = std::current_exception();
    return false;
  }
}

}  // namespace

WindowRole ClassifyWindow(const std::string& title, const std::string& imageName) {
  if (title.empty() || imageName != GvimExeName) return WindowRole::kOther;
  if (Contains(title, kTitleDash) && Contains(title, kTitleGvim)) return WindowRole::kMainWindow;
  return WindowRole::kEditorWindow;
}

int ShowCommandFor(bool iconic, bool visible) {
  if (iconic) return win::kSwRestore;
  // As SW_SHOWNORMAL shows a hidden window, but without activating it.
  return visible ? win::kSwShow : win::kSwShowNoActivate;
}

bool ScanGvimWindow(WindowHandle window, ScanContext& context) {
  HeapBuffer titleBuffer(NameBufferSize);
  if (!titleBuffer) Raise<EOutOfMemory>(Wording(text::kOutOfMemory));
  HeapBuffer nameBuffer(NameBufferSize);
  if (!nameBuffer) Raise<EOutOfMemory>(Wording(text::kOutOfMemory));

  const int titleLength = Sys().GetWindowTextA(window, titleBuffer.bytes());
  const std::uint32_t processId = Sys().GetWindowThreadProcessId(window);
  std::string imageName;
  if (processId != 0) {
    Process process(Sys().OpenProcess(kQueryAccess, false, processId));
    if (process) imageName = ImageNameOf(process.get(), nameBuffer.bytes());
  }
  const std::string title =
      titleLength > 0 ? TextOf(titleBuffer.bytes(), static_cast<std::size_t>(titleLength)) : "";

  const WindowRole role = ClassifyWindow(title, imageName);
  if (role == WindowRole::kOther) return true;
  AddLogLine(text::kLogEditorWindow, title);
  if (role == WindowRole::kMainWindow) {
    const bool iconic = Sys().IsIconic(window);
    const bool visible = Sys().IsWindowVisible(window);
    const int show = ShowCommandFor(iconic, visible);
    Sys().ShowWindowAsync(window, show);
    if (show == win::kSwRestore && context.firstRaised) AwaitRestore(window, context);
    Sys().SetForegroundWindow(window);
    if (!context.firstRaised) context.firstRaised = window;
    AddLogLine(text::kLogMainWindow, title);
  }
  context.GvimWindowFound = true;
  return true;
}

bool ScanWindows() {
  ScanContext context;
  Sys().EnumWindows(ScanAtEdge, reinterpret_cast<std::intptr_t>(&context));
  if (context.error) std::rethrow_exception(context.error);
  if (context.firstRaised) {
    // On top of the windows restored after it, too, which the system stacked
    // above it: made the foreground window, a window of another program is
    // not always raised (under Wine). Posted, and without activation.
    Sys().SetWindowPos(
        *context.firstRaised, win::kHwndTop,
        win::kSwpNoSize | win::kSwpNoMove | win::kSwpNoActivate | win::kSwpAsyncWindowPos);
    Sys().SetForegroundWindow(*context.firstRaised);
  }
  return context.GvimWindowFound;
}

}  // namespace lumbra
