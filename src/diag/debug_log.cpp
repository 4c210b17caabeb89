// The debug log: the run's decisions, collected in memory and written once,
// in the final step, beside the launcher.
#include "diag/debug_log.h"

#include <cstdint>

#include "common/errors.h"
#include "common/run_state.h"
#include "common/texts.h"
#include "common/wording.h"
#include "platform/owned.h"
#include "platform/platform.h"

namespace lumbra {

// Lines added before this call are dropped, since AddLogLine needs the list to exist. Calling it
// again starts an empty list.
void CreateDebugLog() {
  if (S.DebugEnabled) S.DebugLog.emplace();
}

void AddLogLine(std::string_view prefix, std::string_view value) {
  if (!S.DebugEnabled || !S.DebugLog) return;
  std::string line(prefix);
  line.append(value);
  S.DebugLog->push_back(std::move(line));
}

std::string LogContent(const std::vector<std::string>& lines) {
  std::size_t size = 0;
  // The 2 is for CR LF, which makes the reserved size exact: "ab" and "c" take 4 + 3 = 7 bytes.
  for (const std::string& line : lines) size += line.size() + 2;
  std::string content;
  content.reserve(size);
  for (const std::string& line : lines) {
    content += line;
    content += "\r\n";
  }
  return content;
}

// The log must exist, as it is read here without a test.
void SaveDebugLog(const std::u16string& logPath) {
  // The content is built before the file is created, because creating it empties an earlier log of
  // that name.
  const std::string content = LogContent(*S.DebugLog);
  File file(Sys().CreateFileW(logPath, win::kGenericRead | win::kGenericWrite, 0,
                              win::kCreateAlways, win::kFileAttributeNormal));
  if (!file) {
    Raise<EFCreateError>(
        Wording(text::kFilePrefix).System(SystemOfWide(logPath)).Own(text::kCannotCreate));
  }
  const Transfer written = Sys().WriteFile(file.get(), content);
  file.reset();  // closed whether the write went through or not
  if (!written.succeeded || written.done != content.size()) {
    Raise<EWriteError>(Wording(text::kStreamWriteError));
  }
  // Reached only after a full write; from then on AddLogLine does nothing.
  S.DebugLog.reset();
}

}  // namespace lumbra
