// The state of one run of the launcher: one instance for the process.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace lumbra {

struct RunState {
  std::string sGvim;    // the editor path under test, then in use
  std::string GvimDir;  // folder of the configured path: the dialog starts there
  std::string ininame;  // the settings file
  std::string LogPath;  // the debug log file, formed in the final step
  bool DebugEnabled = false;
  std::optional<std::vector<std::string>> DebugLog;  // exists only while logging
  bool GvimWindowFound = false;
  std::string GvimArgs;        // the arguments, each as space, quote, bytes, quote
  std::string GvimParameters;  // what the editor is started with

  // PSAPI, loaded at the first name query of the window scan and kept.
  bool psapiTried = false;
  ModuleHandle psapi{0};
  ProcAddress getModuleBaseName{0};
  ProcAddress queryFullProcessImageName{0};

  // An error raised inside the window scan, carried past the system's frames.
  std::exception_ptr scanError;
};

extern RunState S;

}  // namespace lumbra
