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

void CreateDebugLog() {
  if (TheRun.DebugEnabled) TheRun.DebugLog.emplace();
}

void AddLogLine(std::string_view prefix, std::string_view value) {
  if (!TheRun.DebugEnabled || !TheRun.DebugLog) return;
  std::string line(prefix);
  line.append(value);
  TheRun.DebugLog->push_back(std::move(line));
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

namespace {

// Whether the file at `path` was last written at or after `since`.
bool WrittenSince(const std::u16string& path, std::uint64_t since) {
  const FoundFileW found = TheSystem().FindFirstFileW(path);
  const FileSearch search(found.search);
  return search && found.first.lastWriteTime >= since;
}

}  // namespace

void SaveDebugLog(const std::u16string& logPath, std::optional<std::uint64_t> joinFrom) {
  const std::string content = LogContent(*TheRun.DebugLog);
  const bool join = joinFrom && WrittenSince(logPath, *joinFrom);
  File file(TheSystem().CreateFileW(
      logPath, join ? win::kFileAppendData : win::kGenericRead | win::kGenericWrite, 0,
      join ? win::kOpenAlways : win::kCreateAlways, win::kFileAttributeNormal));
  if (!file) {
    Raise<EFCreateError>(
        Wording(text::kFilePrefix).System(SystemOfWide(logPath)).Own(text::kCannotCreate));
  }
  const Transfer written = TheSystem().WriteFile(file.get(), content);
  file.reset();  // closed whether the write went through or not
  if (!written.succeeded || written.done != content.size()) {
    Raise<EWriteError>(Wording(text::kStreamWriteError));
  }
  TheRun.DebugLog.reset();
}

}  // namespace lumbra
