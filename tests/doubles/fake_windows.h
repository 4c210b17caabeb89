// The recording double's part of the windows: the top-level windows, their
// text, state and place, and the WM_COPYDATA messages between the run and
// an editor's server.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "tests/doubles/fake_processes.h"

namespace lumbra::testing {

struct FakeWindow {
  WindowHandle handle{0};
  std::string title = "";
  std::uint32_t processId = 0;  // 0: the window is gone
  bool iconic = false;          // minimised
  bool visible = true;
  bool answers = true;         // its thread answers a message sent to it
  std::string className = "";  // what FindWindowExA looks for, and GetClassNameA gives
  // It exists once the started process has been waited for this many times
  // (a server named while the run waits).
  int existsAfterWaits = 0;
  // It goes away (process 0) once FindWindowExA has been called this many
  // times, as a gvim client's server window goes when the client ends; 0:
  // it stays.
  int goneAfterFinds = 0;
  // `windows` is the z-order, top first; a move to the top takes the window
  // there, but for this many moves, which leave it where it is (as under a
  // window manager, when another editor takes its place above it
  // meanwhile). A window that does not answer makes no move.
  int lostRaises = 0;
  // For this many moves to the top, the window gets there only at the
  // caller's next Sleep (a window manager that restacks it a moment later).
  int lateRaises = 0;
};

class FakeWindows : public FakeProcesses {
 public:
  // ---- The script. ----
  std::vector<FakeWindow> windows;

  // An editor's server: what it answers to an expression sent to `server`
  // (a result, WM_COPYDATA kind 11); nullopt: no answer at all, as a window
  // that is no editor's server gives none. Unset: no window answers.
  std::function<std::optional<std::string>(WindowHandle server, const std::string& expression)>
      serverAnswer;
  // Servers whose thread takes no message in time (busy or hung).
  std::set<std::uintptr_t> busyServers;
  // Answers to questions that timed out, which a server sends once it gets
  // to them: they come in before its answer to the next question.
  std::vector<std::string> lateAnswers;
  bool messageWindowRefused = false;  // CreateAnswerWindow gives none

  // ---- What the double saw. ----
  std::vector<bool> visitorAnswers;  // one per window EnumWindows visited

  // ---- The platform. ----
  // Windows: the top-level windows, their text, state and place.
  bool EnumWindows(WindowVisitor visit, std::intptr_t value) override;
  WindowHandle FindWindowExA(WindowHandle after, const char* className) override;
  int GetWindowTextLengthA(WindowHandle window) override;
  int GetWindowTextA(WindowHandle window, std::span<char> title) override;
  int GetClassNameA(WindowHandle window, std::span<char> className) override;
  std::uint32_t GetWindowThreadProcessId(WindowHandle window) override;
  bool IsIconic(WindowHandle window) override;
  bool IsWindowVisible(WindowHandle window) override;
  void ShowWindowAsync(WindowHandle window, int show) override;
  void SetForegroundWindow(WindowHandle window) override;
  void SetWindowPos(WindowHandle window, WindowHandle insertAfter, std::uint32_t flags) override;
  SentMessage SendMessageTimeoutA(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                                  std::intptr_t lParam, std::uint32_t flags,
                                  std::uint32_t milliseconds) override;

  // Window messages: WM_COPYDATA between the run and an editor's server.
  WindowHandle CreateAnswerWindow() override;
  void DestroyWindow(WindowHandle window) override;
  SentMessage SendCopyData(WindowHandle window, WindowHandle from, const CopyData& data,
                           std::uint32_t flags, std::uint32_t milliseconds) override;
  std::vector<CopyData> TakeAnswers(WindowHandle window) override;

 protected:
  const FakeWindow* WindowOf(WindowHandle window) const;  // null when there is none

  int finds_ = 0;                         // FindWindowExA calls so far
  std::vector<WindowHandle> lateRaised_;  // moves to the top made at the next Sleep
  std::map<std::uintptr_t, std::vector<CopyData>> received_;  // message window -> what it got
};

}  // namespace lumbra::testing
