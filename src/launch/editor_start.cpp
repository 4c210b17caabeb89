// Starting the editor, and waiting until it has taken what it was given.
#include "launch/editor_start.h"

#include <algorithm>

#include "common/editor.h"
#include "common/errors.h"
#include "common/texts.h"
#include "common/waits.h"
#include "common/wording.h"
#include "launch/editor_server.h"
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
  return ServerOfProcess(processId) != win::kNoWindow;
}

// Waits until the started editor has handed its files to the running editor
// and ended, or has become the editor and named its server, so that the
// next run's editor finds it. An editor is ready for input before it names
// its server (it waits for input a moment while it starts its windows); a
// start in that moment would find no server and become a second editor.
// Gives whether the process ended within the wait.
bool AwaitProcess(ProcessHandle process) {
  const std::uint32_t idle = TheSystem().WaitForInputIdle(process, kEditorReadyWaitMs);
  if (idle == win::kWaitTimeout) return false;
  // Neither ready nor still starting: it may have ended already.
  if (idle != win::kWaitObject0)
    return TheSystem().WaitForSingleObject(process, 0) == win::kWaitObject0;
  const std::uint32_t processId = TheSystem().GetProcessId(process);
  for (std::uint32_t waited = 0; !HasNamedServer(processId); waited += kServerPollMs) {
    if (waited >= kEditorReadyWaitMs) return false;
    const std::uint32_t wait = TheSystem().WaitForSingleObject(process, kServerPollMs);
    if (wait != win::kWaitTimeout) return wait == win::kWaitObject0;
  }
  return false;
}

// A started editor, waited for. One that ended within the wait with an exit
// code other than 0 took nothing.
StartOutcome AwaitStarted(const Process& process) {
  StartOutcome outcome;
  outcome.started = true;
  if (process && AwaitProcess(process.get())) {
    const std::optional<std::uint32_t> exitCode = TheSystem().GetExitCodeProcess(process.get());
    if (exitCode && *exitCode != 0) outcome.failedExitCode = *exitCode;
  }
  return outcome;
}

// A start as the system gave it, its process held: the system started the
// program when the call succeeded with hInstApp above 32. A call that failed
// started nothing, whatever it left in hInstApp, which need not be one of
// its errors then.
EditorStart Begun(const ShellStart& shellStart) {
  return {shellStart.succeeded && shellStart.instApp > win::kShellExecuteMaxError,
          Process(shellStart.process)};
}

std::size_t Units(const std::string& ansi) {
  // A text that the code page does not take counts a unit a byte.
  const std::size_t units = WideOfSystem(ansi).size();
  return units != 0 || ansi.empty() ? units : ansi.size();
}
// A text's length on the command line, in UTF-16 code units.
std::size_t Units(const Word& text) {
  return text.IsUtf16() ? text.Units().size() : Units(text.Bytes());
}
// Its length in its own form: at least one byte for each of its code units.
std::size_t Size(const Word& text) {
  return text.IsUtf16() ? text.Units().size() : text.Bytes().size();
}

// The code units a start's parameters may take, on a command line that
// begins with the editor's path.
std::size_t RoomAfter(const std::string& gvim) {
  return kCommandLineLimit - kAroundParameters - Units(gvim);
}

// A word with a backtick: gvim's client does not escape it, and gvim takes
// the words after it in the same start for part of its name.
// In the ANSI code page a backtick is a character of its own, not the
// second byte of a double-byte one.
bool EndsStart(const Word& word) {
  if (word.IsUtf16()) return word.Units().find(u'`') != std::u16string::npos;
  const std::string& bytes = word.Bytes();
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte == '`') return true;
    if (TheSystem().IsDBCSLeadByte(byte)) ++i;
  }
  return false;
}

}  // namespace

EditorStart BeginGvim(const std::string& gvim, const Word& parameters) {
  if (!parameters.IsUtf16()) {
    return Begun(TheSystem().ShellExecuteExA("open", gvim, parameters.Bytes(), win::kSwShowNormal));
  }
  return Begun(TheSystem().ShellExecuteExW(u"open", WideOfSystem(gvim), parameters.Units(),
                                           win::kSwShowNormal));
}

StartOutcome AwaitEditor(const EditorStart& start) {
  if (!start.started) return {};
  return AwaitStarted(start.process);
}

std::vector<std::size_t> PlanStarts(const std::string& gvim, const Words& arguments) {
  std::vector<std::size_t> units;
  std::vector<std::size_t> ends;  // the arguments that end their start
  std::size_t total = kRemoteTabOption.size();
  for (const auto& argument : arguments) {
    if (EndsStart(argument)) ends.push_back(units.size());
    units.push_back(Units(argument));
    total += units.back() + 3;  // a space and two quotes
  }
  const bool endsInside = !ends.empty() && ends.front() + 1 < arguments.size();
  if (total <= RoomAfter(gvim) && !endsInside) return {arguments.size()};
  return PackArguments(units, RoomAfter(gvim), ends);
}

StartOutcome StartGvim(const std::string& gvim) {
  // No parameter string at all, not an empty one.
  return AwaitEditor(
      Begun(TheSystem().ShellExecuteExA("open", gvim, std::nullopt, win::kSwShowNormal)));
}

bool OneStartCarries(const std::string& gvim, const Word& parameters) {
  // A text takes at least one byte for each of its code units, so a command
  // line whose bytes fit needs no counting.
  return gvim.size() + Size(parameters) + kAroundParameters <= kCommandLineLimit ||
         Units(gvim) + Units(parameters) + kAroundParameters <= kCommandLineLimit;
}

}  // namespace lumbra
