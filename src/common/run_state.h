// The state of one run of the launcher: one instance for the process. It
// holds the run's facts; results of a step come back from the step.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumbra {

struct RunState {
  // The editor path under test, then in use, as the user or the source wrote
  // it, and written back so. A relative configured one names a file in
  // LauncherDir.
  std::string sGvim;
  // Folder of the configured path (a relative one's in LauncherDir): the
  // dialog starts there.
  std::string GvimDir;
  std::string LauncherDir;     // the launcher's own folder, with its final "\"
  std::string ininame;         // the settings file, in the ANSI code page
  std::u16string IniNameWide;  // the settings file's UTF-16 name, by which it is opened
  // The editor path as the settings file held it; none when it held none. A
  // run writes the settings only with a path it has, read or found.
  std::optional<std::string> GvimPathRead;
  // The burst queue's name, once its block was found unsound: the run acts
  // alone and the log tells so once. The queue is opened before the settings
  // are read, so this may be known before the log exists.
  std::optional<std::string> UnsoundQueue;
  // Cleared once the editor path is settled; a run without files sets it
  // when its scan met a running editor, and starts one only when it is
  // still false.
  bool GvimWindowFound = false;
  bool DebugEnabled = false;
  std::optional<std::vector<std::string>> DebugLog;  // exists only while logging
  // The log's lines follow those of a log written since this moment (the
  // run's creation), which tells of the burst before: set for a run past the
  // burst's slots that went alone, and for a holder of a burst that follows
  // one of the same selection.
  std::optional<std::uint64_t> LogJoinFrom;
};

extern RunState TheRun;

}  // namespace lumbra
