// One run of the launcher, from its settings to its final step, and the
// process entry that reports an error that ends it.
//
// No step catches an error: each one ends the run, passes through the final
// step, which saves the settings and then the debug log, and reaches the
// error report. An error of the final step takes the place of the earlier one.
#include "run/run_launcher.h"

#include <cstdint>
#include <exception>
#include <new>
#include <optional>
#include <string>

#include "activate/window_scan.h"
#include "burst/gathering.h"
#include "common/errors.h"
#include "common/path_text.h"
#include "common/run_state.h"
#include "common/system_paths.h"
#include "common/texts.h"
#include "common/waits.h"
#include "common/wording.h"
#include "diag/debug_log.h"
#include "launch/command_line.h"
#include "launch/delivery.h"
#include "launch/editor_start.h"
#include "launch/run_outcome.h"
#include "locate/editor_path.h"
#include "locate/settings.h"
#include "platform/owned.h"
#include "run/error_report.h"

namespace lumbra {

namespace {

// Thrown in place of an error that the system has taken over: nothing more
// is done about it.
struct ErrorTakenBySystem {};

// The place of the error being handled; called only within a handler.
std::uintptr_t PlaceOfCurrent() {
  try {
    throw;
  } catch (const Exception& e) {
    return e.Place();
  } catch (...) {
    return 0;
  }
}

// An attached debugger is offered the error first; when it lets the search
// go on, the system deals with the error. Without a debugger the launcher
// reports it itself: the system's handling would only end in a crash report,
// or in a debugger that never returns.
void OfferToDebugger() {
  if (!TheSystem().IsDebuggerPresent()) return;
  const std::uintptr_t place = PlaceOfCurrent();
  if (TheSystem().FilterLauncherError(place) == win::kExceptionContinueSearch) {
    TheSystem().RaiseLauncherError(place);
    throw ErrorTakenBySystem{};
  }
}

// The mutex that serialises runs, held from before the settings are read
// until after the final step. It is made at the first wait for it: a run
// that joins a burst never needs it.
class RunLock {
 public:
  // Waits for the mutex at most `milliseconds`; gives whether the run's turn
  // has come: the mutex is held (an abandoned one too: the run that held it
  // ended), or there is none to wait for. A run that cannot have it within
  // its bound goes on without it.
  bool Take(std::uint32_t milliseconds) {
    if (!made_) mutex_.reset(TheSystem().CreateMutexA(std::string(kRunLockName)));
    made_ = true;
    if (!mutex_) return true;
    const std::uint32_t wait = TheSystem().WaitForSingleObject(mutex_.get(), milliseconds);
    held_ = wait == win::kWaitObject0 || wait == win::kWaitAbandoned;
    return held_;
  }
  ~RunLock() {
    if (held_) TheSystem().ReleaseMutex(mutex_.get());
  }

 private:
  Mutex mutex_;
  bool made_ = false;
  bool held_ = false;
};

// The road with arguments: they go to the editor at `gvim`, in one start or
// several, each confirmed by the editor, until one fails.
Delivery OpenFiles(const std::string& gvim, const Words& arguments) {
  AddLogLine(text::kLogWithArguments, LogArguments(arguments));
  return DeliverArguments(gvim, arguments);
}

// Settles sGvim: the configured path, else the association's, else the
// "Open with" entry's, else a running editor's, else the user's. Gives the
// file it names, or nothing when none is usable and the user was told.
std::optional<std::string> SettleGvimPath() {
  // A relative configured path names a file in the launcher's folder,
  // whichever folder the launcher was started in; sGvim keeps it as written.
  const std::string configured = ResolvePath(TheRun.LauncherDir, TheRun.sGvim);
  if (IsGvimPath(configured)) return configured;
  AddLogLine(text::kLogExeNotFound);
  TheRun.sGvim = GvimPathFromRegistry();
  if (IsGvimPath(TheRun.sGvim)) return TheRun.sGvim;
  TheRun.sGvim = GvimPathFromEditEntry();
  if (IsGvimPath(TheRun.sGvim)) return TheRun.sGvim;
  AddLogLine(text::kLogRegistryNotFound);
  // A moved or portable installation that nothing names: the editor that
  // runs knows where it is.
  const std::string running = RunningGvimPath();
  if (IsGvimPath(running)) {
    TheRun.sGvim = running;
    AddLogLine(text::kLogRunningGvim, running);
    return TheRun.sGvim;
  }
  const DialogAnswer answer = AskGvimPath(TheRun.GvimDir);
  // Cancelled or failed alike, the dialog gives no path.
  TheRun.sGvim = answer.outcome == DialogAnswer::Outcome::kChosen ? answer.path : std::string();
  if (IsGvimPath(TheRun.sGvim)) return TheRun.sGvim;
  ShowGvimPathError(TheRun.sGvim);
  return std::nullopt;
}

bool HasFiles(const Words& arguments) { return !arguments.empty(); }

// The run's body. A run that holds a burst (`burst` given) hands over the
// files of every run of it, its own among them.
RunOutcome RunGuardedPart(const Words& arguments, Burst* burst, bool& pathFound) {
  // The files beside the launcher are reached by their UTF-16 names, which
  // hold any folder's name; the ANSI forms are for the log and the messages.
  const std::u16string ownPath = OwnPathWide();
  TheRun.IniNameWide = ReplaceExtension(ownPath, u".ini");
  TheRun.ininame = SystemOfWide(TheRun.IniNameWide);
  TheRun.LauncherDir = FolderOf(SystemOfWide(ownPath));
  LoadSettings(TheRun.IniNameWide);
  CreateDebugLog();
  AddLogLine("ininame=", TheRun.ininame);
  AddLogLine("sGvim=", TheRun.sGvim);
  if (TheRun.UnsoundQueue) AddLogLine(text::kLogUnsoundQueue, *TheRun.UnsoundQueue);

  const std::optional<std::string> gvim = SettleGvimPath();
  pathFound = gvim.has_value();
  TheRun.GvimWindowFound = false;
  // A queue found unsound before this run's own files went leaves it alone.
  const std::optional<RunOutcome> own =
      burst && burst->queue ? ServeBurst(*burst, gvim) : std::nullopt;
  if (own) return gvim ? *own : RunOutcome::kNoEditorPath;
  if (!gvim) return RunOutcome::kNoEditorPath;

  if (HasFiles(arguments)) {
    return OutcomeOfDelivery(OpenFiles(*gvim, arguments));
  }
  AddLogLine(text::kLogWithoutArguments);
  TheRun.GvimWindowFound = ScanWindows();
  if (TheRun.GvimWindowFound) return RunOutcome::kDone;
  return OutcomeOfStart(StartGvim(*gvim));
}

// The final step, on every way out of the run. `savePath` is false after a
// run that found no usable path: the settings file then keeps the path it
// had, so that a value the user wrote is never erased by a run that found
// nothing better.
void FinalStep(bool savePath) {
  try {
    if (savePath) SaveSettings(TheRun.IniNameWide);
    if (TheRun.DebugEnabled && TheRun.DebugLog) {
      SaveDebugLog(ReplaceExtension(OwnPathWide(), u".log"), TheRun.LogJoinFrom);
    }
  } catch (...) {
    OfferToDebugger();
    throw;
  }
}

// The run's turn under the mutex (or after its bound), from the settings to
// the final step.
RunOutcome RunTurn(const Words& arguments, Burst* burst) {
  RunOutcome outcome = RunOutcome::kDone;
  bool pathFound = false;
  try {
    outcome = RunGuardedPart(arguments, burst, pathFound);
  } catch (...) {
    if (burst) FailBurst(*burst);
    OfferToDebugger();
    // An error before a path was found leaves the settings file as it was:
    // sGvim then holds the path read, or a default or a candidate that no
    // file should receive.
    FinalStep(pathFound || (TheRun.GvimPathRead && TheRun.sGvim == *TheRun.GvimPathRead));
    throw;
  }
  FinalStep(outcome != RunOutcome::kNoEditorPath);
  return outcome;
}

}  // namespace

RunOutcome RunLauncher() {
  TheRun.DebugEnabled = false;
  const Words arguments = LauncherArguments();
  RunLock lock;
  if (!IsDiff(arguments)) {
    Burst burst(ReplaceExtension(OwnPathWide(), u".ini"));
    const std::optional<Words> files =
        HasFiles(arguments) ? std::optional(arguments) : std::nullopt;
    Room room = ArriveInBurst(burst, files);
    // A sound queue without room for this run and no holder that lives: the
    // run mutex gives the turn, within its bound in all, as to a run alone;
    // such a run's lines come after the log the holder wrote while it waited.
    for (std::uint32_t waited = 0; room == Room::kNoHolder; waited += kBurstPollMs) {
      if (lock.Take(kBurstPollMs) || waited >= kRunLockWaitMs) {
        TheRun.LogJoinFrom = burst.self.created;
        return RunTurn(arguments, nullptr);
      }
      room = ArriveInBurst(burst, files);
    }
    if (room == Room::kArrived) {
      if (const std::optional<RunOutcome> answer = AwaitAnswer(burst)) return *answer;
      lock.Take(kRunLockWaitMs);
      return RunTurn(arguments, &burst);
    }
  }
  lock.Take(kRunLockWaitMs);
  return RunTurn(arguments, nullptr);
}

int ProcessEntry(Platform& platform) {
  UsePlatform(platform);
  try {
    return RunLauncher() == RunOutcome::kDone ? 0 : 1;
  } catch (const ErrorTakenBySystem&) {
    return 1;
  } catch (const Exception& e) {
    ShowErrorReport(e.Kind(), e.Place(), e.Text());
  } catch (const std::bad_alloc&) {
    ShowErrorReport("EOutOfMemory", 0, Wording(text::kOutOfMemory));
  } catch (const std::exception& e) {
    ShowErrorReport("Exception", 0, Wording(e.what()));
  } catch (...) {
    ShowErrorReport("Exception", 0, Wording());
  }
  return 1;
}

}  // namespace lumbra
