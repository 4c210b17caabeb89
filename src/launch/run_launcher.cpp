// One run of the launcher, from its settings to its final step, and the
// report of an error that ends it.
//
// No step catches an error: each one ends the run, passes through the final
// step, which saves the settings and then the debug log, and reaches the
// error report. An error of the final step takes the place of the earlier one.
#include "launch/run_launcher.h"

#include <exception>
#include <new>

#include "activate/window_scan.h"
#include "diag/debug_log.h"
#include "launch/command_line.h"
#include "launch/errors.h"
#include "launch/path_text.h"
#include "launch/run_state.h"
#include "launch/texts.h"
#include "locate/editor_path.h"
#include "locate/settings.h"

namespace lumbra {

RunState S;

namespace {

constexpr std::size_t kReportTextLimit = 1023;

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

// Settles sGvim: the configured path, else the registry's, else the user's.
// False when none is usable and the user was told.
bool SettleGvimPath() {
  if (IsGvimPath(S.sGvim)) return true;
  AddLogLine(text::kLogExeNotFound);
  S.sGvim = GvimPathFromRegistry();
  if (IsGvimPath(S.sGvim)) return true;
  AddLogLine(text::kLogRegistryNotFound);
  S.sGvim = AskGvimPath();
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

  S.GvimWindowFound = false;
  const std::vector<std::string> arguments = LauncherArguments();
  if (!arguments.empty()) {
    BuildGvimParameters(arguments);
    AddLogLine(text::kLogWithArguments, S.GvimArgs);
    StartGvim(&S.GvimParameters);
    return;
  }
  AddLogLine(text::kLogWithoutArguments);
  ScanWindows();
  if (!S.GvimWindowFound) StartGvim(nullptr);
}

void FinalStep() {
  try {
    SaveSettings(S.ininame);
    if (S.DebugEnabled && S.DebugLog) {
      S.LogPath = ReplaceExtension(Sys().GetModuleFileNameA(), ".log");
      SaveDebugLog();
    }
  } catch (...) {
    OfferToDebugger();
    throw;
  }
}

void ReportError(const std::string& kind, std::uintptr_t place, const std::string& message) {
  const std::string module = BaseName(Sys().GetModuleFileNameA());
  Sys().MessageBoxA(ErrorReportText(kind, module, place, message),
                    std::string(text::kErrorReportTitle),
                    win::kMbOk | win::kMbIconStop | win::kMbTaskModal);
}

}  // namespace

void RunLauncher() {
  S.DebugEnabled = false;
  try {
    RunGuardedPart();
  } catch (...) {
    OfferToDebugger();
    FinalStep();
    throw;
  }
  FinalStep();
}

std::string ErrorReportText(const std::string& kind, const std::string& module,
                            std::uintptr_t place, const std::string& message) {
  // Written out by hand: snprintf would bring the C library's whole formatter.
  char digits[9] = {};
  for (int i = 0; i < 8; ++i) digits[i] = "0123456789ABCDEF"[(place >> (28 - 4 * i)) & 0xF];
  std::string report = kind + std::string(text::kReportAtModule) + module +
                       std::string(text::kReportAtPlace) + digits +
                       std::string(text::kReportOccurred) + "\n" + message;
  if (!message.empty() && message.back() != '.') report += '.';
  if (report.size() > kReportTextLimit) report.resize(kReportTextLimit);
  return report;
}

int ProcessEntry(Platform& platform) {
  UsePlatform(platform);
  try {
    RunLauncher();
    return 0;
  } catch (const ErrorTakenBySystem&) {
    return 1;
  } catch (const Exception& e) {
    ReportError(e.Kind(), e.Place(), e.Message());
  } catch (const std::bad_alloc&) {
    ReportError("EOutOfMemory", 0, std::string(text::kOutOfMemory));
  } catch (const std::exception& e) {
    ReportError("Exception", 0, e.what());
  } catch (...) {
    ReportError("Exception", 0, "");
  }
  return 1;
}

}  // namespace lumbra
