// The debug log: the run's decisions, collected in memory and written once,
// in the final step, beside the launcher.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/wording.h"

namespace lumbra {

// Starts collecting, when the debug switch is on.
void CreateDebugLog();

// Appends `prefix` followed by `value`, when the log is being collected.
void AddLogLine(std::string_view prefix, std::string_view value = {});

// The file content: every line followed by CR LF.
std::string LogContent(const std::vector<std::string>& lines);

// Writes the lines to the file at `logPath` (its UTF-16 name), replacing any
// earlier log, then releases them. With `joinFrom` (a system time, FILETIME
// units), a log last written at or after it keeps its lines and gets these
// after them. Raises EFCreateError when the file cannot be created,
// EWriteError when it takes fewer bytes than it is given.
void SaveDebugLog(const std::u16string& logPath, std::optional<std::uint64_t> joinFrom = {});

}  // namespace lumbra
