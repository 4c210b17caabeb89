// The recording double's part of the windows and the messages to an editor's server.
#include "tests/doubles/fake_windows.h"

#include <algorithm>
#include <utility>

#include "tests/doubles/fake_text.h"

namespace lumbra::testing {

using fake_text::Hex;
using fake_text::Id;
using fake_text::Number;

// ---- Windows: the top-level windows, their text, state and place. ----

const FakeWindow* FakeWindows::WindowOf(WindowHandle window) const {
  // The pointer leads into `windows` itself, so adding, removing or reordering windows can leave
  // it dangling or on another window. If two entries share a handle, the first one wins.
  for (const FakeWindow& fake : windows) {
    if (fake.handle == window) return &fake;
  }
  return nullptr;
}

bool FakeWindows::EnumWindows(WindowVisitor visit, std::intptr_t value) {
  Record("EnumWindows");
  // The walk goes straight over `windows`, top first, so a visitor must not add, remove or reorder
  // entries.
  for (const FakeWindow& window : windows) {
    const bool goOn = visit(window.handle, value);
    // The answer is kept before it is tested, so the false that stops the walk is also in
    // `visitorAnswers`.
    visitorAnswers.push_back(goOn);
    if (!goOn) return false;
  }
  return true;
}

WindowHandle FakeWindows::FindWindowExA(WindowHandle after, const char* className) {
  Record("FindWindowExA " + Number(Id(after)) + " " + std::string(className));
  // This call counts itself before the comparison below: with `goneAfterFinds` at 1, the first
  // call still finds the window and the second (2 > 1) makes it gone. Process 0 is written into
  // the script, so the window stays gone.
  ++finds_;
  for (FakeWindow& window : windows) {
    if (window.goneAfterFinds > 0 && finds_ > window.goneAfterFinds) window.processId = 0;
  }
  // As the system does, a walk ends at a window that has gone away.
  bool past = after == win::kNoWindow;
  // A window is tested for a match before it can set `past`, so `after` itself is not given back.
  // If `after` is not in the list, `past` stays false and the walk finds nothing.
  for (const FakeWindow& window : windows) {
    if (past && window.processId != 0 && window.className == className &&
        window.existsAfterWaits <= processWaits_) {
      return window.handle;
    }
    if (window.handle == after) {
      if (window.processId == 0) return win::kNoWindow;
      past = true;
    }
  }
  return win::kNoWindow;
}

int FakeWindows::GetWindowTextLengthA(WindowHandle window) {
  Record("GetWindowTextLengthA " + Number(Id(window)));
  const FakeWindow* fake = WindowOf(window);
  // The size leaves out the final NUL, so a buffer for the whole text needs one char more.
  return fake ? static_cast<int>(fake->title.size()) : 0;
}

int FakeWindows::GetWindowTextA(WindowHandle window, std::span<char> title) {
  Record("GetWindowTextA " + Number(Id(window)) + " " + Number(title.size()));
  if (!IsHeapBlock(title)) {
    problems_.push_back("GetWindowTextA into a buffer that is not a heap block");
    return 0;
  }
  const FakeWindow* fake = WindowOf(window);
  return fake ? static_cast<int>(CopyOut<char>(fake->title, title)) : 0;
}

int FakeWindows::GetClassNameA(WindowHandle window, std::span<char> className) {
  Record("GetClassNameA " + Number(Id(window)) + " " + Number(className.size()));
  const FakeWindow* fake = WindowOf(window);
  return fake ? static_cast<int>(CopyOut<char>(fake->className, className)) : 0;
}

std::uint32_t FakeWindows::GetWindowThreadProcessId(WindowHandle window) {
  Record("GetWindowThreadProcessId " + Number(Id(window)));
  const FakeWindow* fake = WindowOf(window);
  return fake ? fake->processId : 0;
}

bool FakeWindows::IsIconic(WindowHandle window) {
  Record("IsIconic " + Number(Id(window)));
  const FakeWindow* fake = WindowOf(window);
  return fake && fake->iconic;
}

bool FakeWindows::IsWindowVisible(WindowHandle window) {
  Record("IsWindowVisible " + Number(Id(window)));
  const FakeWindow* fake = WindowOf(window);
  return fake && fake->visible;
}

void FakeWindows::ShowWindowAsync(WindowHandle window, int show) {
  Record("ShowWindowAsync " + Number(Id(window)) + " " + std::to_string(show));
}

void FakeWindows::SetForegroundWindow(WindowHandle window) {
  Record("SetForegroundWindow " + Number(Id(window)));
}

void FakeWindows::SetWindowPos(WindowHandle window, WindowHandle insertAfter, std::uint32_t flags) {
  Record("SetWindowPos " + Number(Id(window)) + " " + Number(Id(insertAfter)) + " " + Hex(flags));
  const auto place = std::find_if(windows.begin(), windows.end(),
                                  [&](const FakeWindow& fake) { return fake.handle == window; });
  if (place == windows.end()) return;
  // A move is made by the window's own thread: one that does not answer
  // makes none, and a caller that asked for it at once would hang.
  if (!place->answers) {
    if (!(flags & win::kSwpAsyncWindowPos)) {
      problems_.push_back("SetWindowPos at once to a window that does not answer");
    }
    return;
  }
  // Other values of `insertAfter` are recorded but leave the z-order alone.
  if (insertAfter != win::kHwndTop) return;
  // Lost moves are used up before late ones: with one of each, the first move to the top does
  // nothing, the second waits in `lateRaised_`, and the third takes effect here.
  if (place->lostRaises > 0) {
    --place->lostRaises;
    return;
  }
  if (place->lateRaises > 0) {
    --place->lateRaises;
    lateRaised_.push_back(window);
    return;
  }
  // Only this window changes its rank: A, B, C with `place` at C becomes C, A, B.
  std::rotate(windows.begin(), place, place + 1);
}

SentMessage FakeWindows::SendMessageTimeoutA(WindowHandle window, std::uint32_t message,
                                             std::uintptr_t wParam, std::intptr_t lParam,
                                             std::uint32_t flags, std::uint32_t milliseconds) {
  Record("SendMessageTimeoutA " + Number(Id(window)) + " " + Hex(message) + " " + Hex(wParam) +
         " " + Hex(lParam) + " " + Hex(flags) + " " + Number(milliseconds));
  const FakeWindow* fake = WindowOf(window);
  // A window that is unknown or does not answer gives false, but unlike SendCopyData this leaves
  // `tick` where it is.
  return {fake && fake->answers, 0};
}

// ---- Window messages: WM_COPYDATA between the run and an editor's server. ----

WindowHandle FakeWindows::CreateAnswerWindow() {
  Record("CreateAnswerWindow");
  if (messageWindowRefused) return win::kNoWindow;
  const std::uintptr_t id = Give("window", "message window");
  // Indexing makes an empty queue, and that entry is what marks the window as a live answer window
  // for SendCopyData and TakeAnswers.
  received_[id];
  return WindowHandle(id);
}

void FakeWindows::DestroyWindow(WindowHandle window) {
  Record("DestroyWindow");
  TakeBack(Id(window), "window", "DestroyWindow");
  received_.erase(Id(window));
}

SentMessage FakeWindows::SendCopyData(WindowHandle window, WindowHandle from, const CopyData& data,
                                      std::uint32_t flags, std::uint32_t milliseconds) {
  Record("SendCopyData " + Number(Id(window)) + " " + Number(data.kind) + " " + data.bytes + " " +
         Hex(flags) + " " + Number(milliseconds));
  if (!received_.contains(Id(from))) {
    problems_.push_back("WM_COPYDATA sent from a window that is not a live answer window");
  }
  const FakeWindow* fake = WindowOf(window);
  // A failed send costs its whole timeout on the double's clock: at tick 1000 with 500
  // milliseconds, the caller goes on at 1500.
  if (!fake || busyServers.contains(Id(window))) {
    tick += milliseconds;
    return {false, 0};
  }
  // Any other kind, or a script without `serverAnswer`, counts as taken with result 0, and nothing
  // is queued.
  if (data.kind != 10 || !serverAnswer) return {true, 0};
  // The expression ends at the first NUL; without one, find gives npos and substr keeps all the
  // bytes.
  const std::string expression = data.bytes.substr(0, data.bytes.find('\0'));
  const std::optional<std::string> answer = serverAnswer(window, expression);
  if (!answer) return {true, 0};
  // The exchange empties `lateAnswers`, so each is delivered once. This point is reached only when
  // the server answers, so until then they stay waiting.
  for (const std::string& late : std::exchange(lateAnswers, {})) {
    received_[Id(from)].push_back({20, std::string("utf-8", 6)});
    received_[Id(from)].push_back({11, late + std::string(1, '\0')});
  }
  // Each answer is two messages, kind 20 and then kind 11. The length 6 takes in the NUL after the
  // five characters of "utf-8".
  received_[Id(from)].push_back({20, std::string("utf-8", 6)});
  received_[Id(from)].push_back({11, *answer + std::string(1, '\0')});
  return {true, 1};
}

std::vector<CopyData> FakeWindows::TakeAnswers(WindowHandle window) {
  Record("TakeAnswers");
  // An answer window keeps what came to it; any other window gives nothing.
  const auto kept = received_.find(Id(window));
  if (kept == received_.end()) return {};
  // Only the queue is emptied; the map entry stays, so the window remains live and a second call
  // gives just what came in since.
  return std::exchange(kept->second, {});
}

}  // namespace lumbra::testing
