// One run of the launcher, from its settings to its final step, and the
// process entry that reports an error that ends it.
//
// No step catches an error: each one ends the run, passes through the final
// step, which saves the settings and then the debug log, and reaches the
// error report. An error of the final step takes the place of the earlier one.
#include "launch/run/run_launcher.h"

#include <exception>
#include <new>
#include <variant>

#include "activate/window_scan.h"
#include "diag/debug_log.h"
#include "launch/command_line.h"
#include "launch/editor_start.h"
#include "launch/errors.h"
#include "launch/path_text.h"
#include "launch/run/error_report.h"
#include "launch/run_state.h"
#include "launch/texts.h"
#include "launch/waits.h"
#include "launch/wording.h"
#include "locate/editor_path.h"
#include "locate/settings.h"
#include "platform/owned.h"

namespace lumbra {

namespace {

// Thrown in place of an error that the system has taken over: nothing more
// is done about it.
struct ErrorTakenBySystem {};

std::uintptr_t PlaceOf(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const Exception& e) {
    return e.Place();
  } catch (...) {
    return 0;
  }
}

// An attached debugger is offered the error first; when it lets the search
// go on, the system deals with the error. Without a debugger the launcher
// reports it itself: the system's handling would only end in a crash report
// (under Wine, a debugger that never returns).
void OfferToDebugger() {
  if (!Sys().IsDebuggerPresent()) return;
  const std::uintptr_t place = PlaceOf(std::current_exception());
  if (Sys().UnhandledExceptionFilter(place) == win::kExceptionContinueSearch) {
    Sys().RaiseException(place);
    throw ErrorTakenBySystem{};
  }
}

// The mutex that serialises runs, held from before the settings are read
// until after the final step. A run that cannot have it within the bound
// goes on without it.
class RunLock {
 public:
  RunLock() : mutex_(Sys().CreateMutexA(std::string(kRunLockName))) {
    if (!mutex_) return;
    const std::uint32_t wait = Sys().WaitForSingleObject(mutex_.get(), kRunLockWaitMs);
    // Abandoned: the run that held it ended without letting it go.
    held_ = wait == win::kWaitObject0 || wait == win::kWaitAbandoned;
  }
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;
  ~RunLock() {
    if (held_) Sys().ReleaseMutex(mutex_.get());
  }

 private:
  Mutex mutex_;
  bool held_ = false;
};

std::string LogText(const std::string& ansi) { return ansi; }
std::string LogText(const std::u16string& wide) { return SystemOfWide(wide); }

// The road with arguments: they go to the editor, one start or several.
template <typename Char>
void OpenFiles(const std::vector<std::basic_string<Char>>& arguments) {
  const EditorParameters<Char> parameters = BuildGvimParameters(arguments);
  if (S.DebugEnabled) AddLogLine(text::kLogWithArguments, LogText(parameters.GvimArgs));
  // Whether the editor started changes nothing: the system tells the user.
  StartGvim(S.sGvim, arguments, parameters);
}

// Settles sGvim: the configured path, else the registry's, else the user's.
// False when none is usable and the user was told.
bool SettleGvimPath() {
  if (IsGvimPath(S.sGvim)) return true;
  AddLogLine(text::kLogExeNotFound);
  S.sGvim = GvimPathFromRegistry();
  if (IsGvimPath(S.sGvim)) return true;
  AddLogLine(text::kLogRegistryNotFound);
  const DialogAnswer answer = AskGvimPath(S.GvimDir);
  // Cancelled or failed alike, the dialog gives no path.
  S.sGvim = answer.outcome == DialogAnswer::Outcome::kChosen ? answer.path : std::string();
  if (IsGvimPath(S.sGvim)) return true;
  ShowGvimPathError(S.sGvim);
  S.sGvim.clear();
  return false;
}

void RunGuardedPart() {
  S.ininame = ReplaceExtension(Sys().GetModuleFileNameA(), ".ini");
  LoadSettings(S.ininame);
  CreateDebugLog();
  AddLogLine("ininame=", S.ininame);
  AddLogLine("sGvim=", S.sGvim);

  if (!SettleGvimPath()) return;

  const Arguments arguments = LauncherArguments();
  if (std::visit([](const auto& words) { return !words.empty(); }, arguments)) {
    std::visit([](const auto& words) { OpenFiles(words); }, arguments);
    return;
  }
  AddLogLine(text::kLogWithoutArguments);
  const bool GvimWindowFound = ScanWindows();
  if (!GvimWindowFound) StartGvim(S.sGvim);
}

void FinalStep() {
  try {
    SaveSettings(S.ininame);
    if (S.DebugEnabled && S.DebugLog) {
      SaveDebugLog(ReplaceExtension(Sys().GetModuleFileNameA(), ".log"));
    }
  } catch (...) {
    OfferToDebugger();
    throw;
  }
}

}  // namespace

void RunLauncher() {
  S.DebugEnabled = false;
  const RunLock lock;
  try {
    RunGuardedPart();
  } catch (...) {
    OfferToDebugger();
    FinalStep();
    throw;
  }
  FinalStep();
}

int ProcessEntry(Platform& platform) {
  UsePlatform(platform);
  try {
    RunLauncher();
    return 0;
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
