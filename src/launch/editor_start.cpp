// Starting the editor, and waiting until it has taken what it was given.
#include "launch/editor_start.h"

#include "launch/editor.h"
#include "launch/errors.h"
#include "launch/texts.h"
#include "launch/waits.h"
#include "launch/wording.h"
#include "platform/owned.h"
#include "platform/platform.h"

namespace lumbra {

namespace {

// The longest command line the system starts a program with, in UTF-16
// code units, its terminating zero included.
constexpr std::size_t kCommandLineLimit = 32767;
// What the system puts around the parameters: the path's two quotes, a
// space, and the terminating zero.
constexpr std::size_t kAroundParameters = 4;

// Whether the process has named a server, as the editor's clients look for
// one: a window of the server class, of that process, with a title.
bool HasNamedServer(std::uint32_t processId) {
  for (WindowHandle window = Sys().FindWindowExA(win::kNoWindow, std::string(kServerWindowClass));
       window != win::kNoWindow;
       window = Sys().FindWindowExA(window, std::string(kServerWindowClass))) {
    if (Sys().GetWindowThreadProcessId(window) == processId &&
        Sys().GetWindowTextLengthA(window) > 0) {
      return true;
    }
  }
  return false;
}

// Waits until the started editor has handed its files to the running editor
// and ended, or has become the editor and named its server, so that the
// next run's editor finds it. An editor is ready for input before it names
// its server (it waits for input a moment while it starts its windows); a
// start in that moment would find no server and become a second editor.
void AwaitProcess(ProcessHandle process) {
  if (Sys().WaitForInputIdle(process, kEditorReadyWaitMs) != win::kWaitObject0) return;
  const std::uint32_t processId = Sys().GetProcessId(process);
  for (std::uint32_t waited = 0; !HasNamedServer(processId); waited += kServerPollMs) {
    if (waited >= kEditorReadyWaitMs) return;
    if (Sys().WaitForSingleObject(process, kServerPollMs) != win::kWaitTimeout) return;
  }
}

// The result of a start, read where it is made: above 32 the system started
// the program; the process it gave is waited for and closed.
bool Started(std::intptr_t result, Process process) {
  if (result <= win::kShellExecuteMaxError) return false;
  if (process) AwaitProcess(process.get());
  return true;
}

// `parameters` null passes none at all, not an empty text.
bool StartAnsi(const std::string& gvim, const std::string* parameters) {
  Process process;
  const std::intptr_t result =
      Sys().ShellExecuteExA("open", gvim, parameters, win::kSwShowNormal, process.put());
  return Started(result, std::move(process));
}

std::size_t Units(const std::u16string& wide) { return wide.size(); }
std::size_t Units(const std::string& ansi) {
  const auto wide = Sys().MultiByteToWideChar(win::kCpAcp, ansi);
  return wide ? wide->size() : ansi.size();
}

template <typename Char>
bool StartWith(const std::string& gvim, const std::vector<std::basic_string<Char>>& arguments,
               const EditorParameters<Char>& parameters) {
  // A text takes at least one byte for each of its code units, so a command
  // line whose bytes fit needs no counting.
  const std::size_t bound = gvim.size() + parameters.GvimParameters.size() + kAroundParameters;
  if (bound <= kCommandLineLimit ||
      Units(gvim) + Units(parameters.GvimParameters) + kAroundParameters <= kCommandLineLimit) {
    return StartGvim(gvim, parameters.GvimParameters);
  }
  if (parameters.diff) Raise<Exception>(Wording(GvimExeName).Own(text::kArgumentsTooLong));

  std::vector<std::size_t> units;
  for (const auto& argument : arguments) units.push_back(Units(argument));
  const std::size_t room = kCommandLineLimit - kAroundParameters - Units(gvim);
  for (const auto& start : SplitGvimParameters(arguments, units, room)) {
    if (!StartGvim(gvim, start)) return false;
  }
  return true;
}

template <typename Char>
std::vector<std::size_t> Plan(const std::string& gvim,
                              const std::vector<std::basic_string<Char>>& arguments) {
  std::vector<std::size_t> units;
  std::size_t total = kRemoteTabOption.size();
  for (const auto& argument : arguments) {
    units.push_back(Units(argument));
    total += units.back() + 3;  // a space and two quotes
  }
  const std::size_t room = kCommandLineLimit - kAroundParameters - Units(gvim);
  if (total <= room) return {arguments.size()};
  return PackArguments(units, room);
}

}  // namespace

EditorStart BeginGvim(const std::string& gvim, const std::string& parameters) {
  EditorStart start;
  start.started = Sys().ShellExecuteExA("open", gvim, &parameters, win::kSwShowNormal,
                                        start.process.put()) > win::kShellExecuteMaxError;
  return start;
}

EditorStart BeginGvim(const std::string& gvim, const std::u16string& parameters) {
  EditorStart start;
  start.started =
      Sys().ShellExecuteExW(u"open", WideOfSystem(gvim), &parameters, win::kSwShowNormal,
                            start.process.put()) > win::kShellExecuteMaxError;
  return start;
}

void AwaitEditor(const EditorStart& start) {
  if (start.started && start.process) AwaitProcess(start.process.get());
}

std::vector<std::size_t> PlanStarts(const std::string& gvim,
                                    const std::vector<std::string>& arguments) {
  return Plan(gvim, arguments);
}

std::vector<std::size_t> PlanStarts(const std::string& gvim,
                                    const std::vector<std::u16string>& arguments) {
  return Plan(gvim, arguments);
}

bool StartGvim(const std::string& gvim) { return StartAnsi(gvim, nullptr); }

bool StartGvim(const std::string& gvim, const std::string& parameters) {
  return StartAnsi(gvim, &parameters);
}

bool StartGvim(const std::string& gvim, const std::u16string& parameters) {
  Process process;
  const std::intptr_t result = Sys().ShellExecuteExW(u"open", WideOfSystem(gvim), &parameters,
                                                     win::kSwShowNormal, process.put());
  return Started(result, std::move(process));
}

bool StartGvim(const std::string& gvim, const std::vector<std::string>& arguments,
               const EditorParameters<char>& parameters) {
  return StartWith(gvim, arguments, parameters);
}

bool StartGvim(const std::string& gvim, const std::vector<std::u16string>& arguments,
               const EditorParameters<char16_t>& parameters) {
  return StartWith(gvim, arguments, parameters);
}

}  // namespace lumbra
