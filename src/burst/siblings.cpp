// The launcher's other runs as the system lists its processes.
#include "burst/siblings.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "common/system_paths.h"
#include "common/waits.h"
#include "platform/platform.h"

namespace lumbra {

namespace {

// The launcher's executable's file name in its path.
std::u16string_view OwnName(const std::u16string& path) {
  return std::u16string_view(path).substr(path.rfind(u'\\') + 1);
}

// Whether process list entry `entry` names the launcher's executable `own`,
// ASCII letters folded as the system folds a file name's. Both stay in
// UTF-16: a name that the ANSI code page lacks would come out of a
// conversion as look-alikes on one side and as "?" on the other.
bool NamesLauncher(const RunningProcess& entry, std::u16string_view own) {
  const auto fold = [](char16_t c) { return c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : c; };
  return std::equal(own.begin(), own.end(), entry.exeFile.begin(), entry.exeFile.end(),
                    [&](char16_t a, char16_t b) { return fold(a) == fold(b); });
}

// Whether process `pid` runs the launcher's executable. A list of the
// processes that the system refuses (it holds none, not even this one)
// cannot tell: the process counts as the launcher's.
bool RunsLauncher(std::uint32_t pid) {
  const std::vector<RunningProcess> processes = TheSystem().ListProcesses();
  const std::u16string path = OwnPathWide();
  for (const RunningProcess& entry : processes) {
    if (entry.processId == pid) return NamesLauncher(entry, OwnName(path));
  }
  return processes.empty();
}

}  // namespace

std::uint64_t CreationOf(ProcessHandle process) {
  return TheSystem().GetProcessTimes(process).value_or(0);
}

Process OpenHolder(RunId holder) {
  Process process(TheSystem().OpenProcess(win::kSynchronize | win::kProcessQueryLimitedInformation,
                                          false, holder.pid));
  if (!process) return process;
  const std::uint64_t creation = CreationOf(process.get());
  if ((creation != 0 && creation != holder.created) || !RunsLauncher(holder.pid)) process.reset();
  return process;
}

bool AddSiblings(const RunId& self, std::vector<Sibling>& siblings) {
  const std::u16string path = OwnPathWide();
  const std::size_t before = siblings.size();
  for (const RunningProcess& entry : TheSystem().ListProcesses()) {
    if (entry.processId == self.pid || !NamesLauncher(entry, OwnName(path))) continue;
    if (std::any_of(siblings.begin(), siblings.end(),
                    [&](const Sibling& k) { return k.pid == entry.processId; })) {
      continue;
    }
    Process process(TheSystem().OpenProcess(
        win::kSynchronize | win::kProcessQueryLimitedInformation, false, entry.processId));
    if (!process) continue;
    const std::uint64_t creation = CreationOf(process.get());
    if (creation != 0 && CreatedApart(creation, self.created) <= kSiblingCreationSpan) {
      siblings.push_back({std::move(process), entry.processId});
    }
  }
  return siblings.size() > before;
}

}  // namespace lumbra
