// The scan of the top-level windows for a running editor.
//
// A running editor is known by its process's image name, exactly "gvim.exe",
// and its main window by a title holding "-" and "GVIM", unless it is the
// editor's server window. The main windows are shown and raised above the
// other programs' windows, in their own order; any titled editor window met
// means an editor runs, so no second one is started.
#include "activate/window_scan.h"

#include <algorithm>
#include <span>

#include "common/editor.h"
#include "common/errors.h"
#include "common/path_text.h"
#include "common/system_paths.h"
#include "common/texts.h"
#include "common/waits.h"
#include "diag/debug_log.h"
#include "platform/owned.h"

namespace lumbra {

namespace {

constexpr std::uint32_t kQueryAccess = win::kProcessQueryInformation | win::kProcessVmRead;

void LoadNameQueries(WindowReader& reader) {
  if (reader.queriesLoaded) return;
  reader.queriesLoaded = true;
  reader.psapi.reset(TheSystem().LoadLibraryA(SystemFolder() + "\\PSAPI.dll"));
  if (reader.psapi)
    reader.baseName = TheSystem().GetProcAddress<GetModuleBaseNameEntry>(reader.psapi.get());
  const ModuleHandle kernel = TheSystem().GetModuleHandleA("kernel32.dll");
  if (kernel != win::kNoModule) {
    reader.imagePath = TheSystem().GetProcAddress<QueryFullProcessImageNameEntry>(kernel);
  }
}

// A buffer of the reader's, made at its first use; a refused one ends the scan.
std::span<char> BufferOf(std::optional<HeapBuffer>& buffer) {
  if (!buffer) buffer.emplace(kNameBufferSize);
  if (!*buffer) Raise<EOutOfMemory>(Wording(text::kOutOfMemory));
  return buffer->bytes();
}

// The text before the first NUL of a buffer the system filled with `length` bytes.
std::string TextOf(std::span<const char> buffer, std::size_t length) {
  std::string text(buffer.data(), std::min(length, buffer.size() - 1));
  text.resize(std::min(text.find('\0'), text.size()));
  return text;
}

std::string ImageNameOf(ProcessHandle process, std::span<char> buffer, WindowReader& reader) {
  LoadNameQueries(reader);
  std::uint32_t length = 0;
  if (reader.baseName) length = TheSystem().GetModuleBaseNameA(reader.baseName, process, buffer);
  if (length > 0) return TextOf(buffer, length);
  if (!reader.imagePath) return {};
  length = TheSystem().QueryFullProcessImageNameA(reader.imagePath, process, buffer);
  return BaseName(TextOf(buffer, length));
}

std::string ImagePathOf(ProcessHandle process, std::span<char> buffer, WindowReader& reader) {
  LoadNameQueries(reader);
  if (!reader.imagePath) return {};
  return TextOf(buffer, TheSystem().QueryFullProcessImageNameA(reader.imagePath, process, buffer));
}

// What the scan reads of one window.
struct WindowRead {
  std::string title;
  WindowRole role = WindowRole::kOther;
  std::string imagePath;  // of a main window's process, when asked for
};

// Reads a window as the scan does: its title and its process's image name,
// the process closed once they are read; and, for a window that they make a
// main window, its class. With `wantPath`, a main window's image path too,
// read before its process is closed.
WindowRead ReadWindow(WindowHandle window, bool wantPath, WindowReader& reader) {
  const std::span<char> titleBuffer = BufferOf(reader.title);
  const std::span<char> nameBuffer = BufferOf(reader.name);

  WindowRead read;
  const int titleLength = TheSystem().GetWindowTextA(window, titleBuffer);
  if (titleLength > 0) read.title = TextOf(titleBuffer, static_cast<std::size_t>(titleLength));
  const std::uint32_t processId = TheSystem().GetWindowThreadProcessId(window);
  std::string imageName;
  if (processId != 0) {
    Process process(TheSystem().OpenProcess(kQueryAccess, false, processId));
    if (process) {
      imageName = ImageNameOf(process.get(), nameBuffer, reader);
      if (wantPath && ClassifyWindow(read.title, imageName) == WindowRole::kMainWindow) {
        read.imagePath = ImagePathOf(process.get(), nameBuffer, reader);
      }
    }
  }
  read.role = ClassifyWindow(read.title, imageName);
  if (read.role == WindowRole::kMainWindow) {
    const int length = TheSystem().GetClassNameA(window, nameBuffer);
    const std::string className =
        length > 0 ? TextOf(nameBuffer, static_cast<std::size_t>(length)) : "";
    if (IsServerWindowClass(className)) read.role = WindowRole::kEditorWindow;
  }
  if (read.role != WindowRole::kMainWindow) read.imagePath.clear();
  return read;
}

// A message sent to a window is answered once what was posted to it before
// (a show, a move) is handled. After an editor that does not answer in time
// the scan waits no more, so that a run ends whatever the editors do.
void AwaitWindow(WindowHandle window, ScanContext& context) {
  if (context.unanswered) return;
  context.unanswered = !TheSystem()
                            .SendMessageTimeoutA(window, win::kWmNull, 0, 0, win::kSmtoAbortIfHung,
                                                 kWindowAnswerWaitMs)
                            .taken;
}

// Stacks the main windows above every other window, in the order they had
// among themselves: each on top, without activation, the one furthest back
// first. Moves posted to different editors may be made in any order (one
// to a 32-bit editor before an earlier one to a 64-bit editor), so
// each but the last is made at once, and only to a window that has just
// answered; to one that does not answer, and after it, posted.
void StackInOrder(ScanContext& context) {
  constexpr std::uint32_t kStack = win::kSwpNoSize | win::kSwpNoMove | win::kSwpNoActivate;
  const std::vector<WindowHandle>& raised = context.raised;
  for (std::size_t i = raised.size(); i-- > 1;) {
    AwaitWindow(raised[i], context);
    TheSystem().SetWindowPos(raised[i], win::kHwndTop,
                             context.unanswered ? kStack | win::kSwpAsyncWindowPos : kStack);
  }
  TheSystem().SetWindowPos(raised.front(), win::kHwndTop, kStack | win::kSwpAsyncWindowPos);
}

// A walk down the z-order that finds whether the main windows met in it
// stand in the order the scan raised them; one that is gone is passed over.
struct OrderCheck {
  const std::vector<WindowHandle>* raised;
  std::size_t next = 0;  // the place in `raised` after the last window met
  bool inOrder = true;
};

bool CheckOrderAtEdge(WindowHandle window, std::intptr_t value) noexcept {
  auto& check = *reinterpret_cast<OrderCheck*>(value);
  const std::vector<WindowHandle>& raised = *check.raised;
  std::size_t index = 0;
  while (index < raised.size() && raised[index] != window) ++index;
  if (index == raised.size()) return true;
  if (index < check.next) {
    check.inOrder = false;
    return false;
  }
  check.next = index + 1;
  return true;
}

// Whether the main windows stand in their order, read once the first has
// handled its raise. One that did not answer leaves the order as it is.
bool StandInOrder(ScanContext& context) {
  AwaitWindow(context.raised.front(), context);
  if (context.unanswered) return true;
  OrderCheck check{&context.raised};
  TheSystem().EnumWindows(CheckOrderAtEdge, reinterpret_cast<std::intptr_t>(&check));
  return check.inOrder;
}

// Whether the main windows stand in their order when read at once and once
// more a moment later: a window manager may restack one after the
// launcher's moves have all been handled.
bool StayInOrder(ScanContext& context) {
  if (!StandInOrder(context)) return false;
  if (context.unanswered) return true;
  TheSystem().Sleep(kOrderSettleMs);
  return StandInOrder(context);
}

// Raises the main windows in their order, then makes one foreground request,
// for the first: once it has given the foreground to one editor, the
// launcher may give it to no other, and a window made the foreground window
// is not always raised. After a restore behind the first window
// they are stacked once more, a moment later, over a window manager's
// placement of the restored window, which may also have taken the focus.
// Several main windows are stacked again while they are out of their order.
void RaiseInOrder(ScanContext& context) {
  StackInOrder(context);
  TheSystem().SetForegroundWindow(context.raised.front());
  if (context.restored && !context.unanswered) {
    TheSystem().Sleep(kRestackAfterRestoreMs);
    StackInOrder(context);
    // The same window again: a request the system may refuse, and harmless then.
    TheSystem().SetForegroundWindow(context.raised.front());
  }
  if (context.raised.size() < 2) return;
  for (int restack = 0; !StayInOrder(context) && restack < kRestacksOutOfOrder; ++restack) {
    StackInOrder(context);
  }
}

// The enumeration's callback: no error may unwind through the system's frames.
bool ScanAtEdge(WindowHandle window, std::intptr_t value) noexcept {
  auto& context = *reinterpret_cast<ScanContext*>(value);
  try {
    return ScanGvimWindow(window, context);
  } catch (...) {
    context.error.HoldCurrent();
    return false;
  }
}

// The search for a running editor's path: it ends at the first main window
// whose process's path can be read.
struct PathSearch {
  WindowReader reader;
  std::string path;
  HeldError error;
};

bool FindPathAtEdge(WindowHandle window, std::intptr_t value) noexcept {
  auto& search = *reinterpret_cast<PathSearch*>(value);
  try {
    search.path = ReadWindow(window, true, search.reader).imagePath;
    return search.path.empty();
  } catch (...) {
    search.error.HoldCurrent();
    return false;
  }
}

}  // namespace

WindowRole ClassifyWindow(const std::string& title, const std::string& imageName) {
  if (title.empty() || imageName != kGvimExeName) return WindowRole::kOther;
  if (Contains(title, kTitleDash) && Contains(title, kTitleGvim)) return WindowRole::kMainWindow;
  return WindowRole::kEditorWindow;
}

bool IsServerWindowClass(std::string_view className) { return className == kServerWindowClass; }

int ShowCommandFor(bool iconic, bool visible) {
  if (iconic) return win::kSwRestore;
  // As SW_SHOWNORMAL shows a hidden window, but without activating it.
  return visible ? win::kSwShow : win::kSwShowNoActivate;
}

bool ScanGvimWindow(WindowHandle window, ScanContext& context) {
  const WindowRead read = ReadWindow(window, false, context.reader);
  if (read.role == WindowRole::kOther) return true;
  AddLogLine(text::kLogEditorWindow, read.title);
  if (read.role == WindowRole::kMainWindow) {
    const bool iconic = TheSystem().IsIconic(window);
    const bool visible = TheSystem().IsWindowVisible(window);
    const int show = ShowCommandFor(iconic, visible);
    TheSystem().ShowWindowAsync(window, show);
    // A restore activates its window when the window handles it, which
    // could come after the raise and take the front from the first window.
    if (show == win::kSwRestore && !context.raised.empty()) {
      AwaitWindow(window, context);
      context.restored = true;
    }
    context.raised.push_back(window);
    AddLogLine(text::kLogMainWindow, read.title);
  }
  context.GvimWindowFound = true;
  return true;
}

bool ScanWindows() {
  ScanContext context;
  TheSystem().EnumWindows(ScanAtEdge, reinterpret_cast<std::intptr_t>(&context));
  if (context.error) context.error.RaiseAgain();
  if (!context.raised.empty()) RaiseInOrder(context);
  return context.GvimWindowFound;
}

std::string RunningGvimPath() {
  PathSearch search;
  TheSystem().EnumWindows(FindPathAtEdge, reinterpret_cast<std::intptr_t>(&search));
  if (search.error) search.error.RaiseAgain();
  return search.path;
}

}  // namespace lumbra
