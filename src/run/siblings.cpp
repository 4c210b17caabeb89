// The launcher's other runs as the system lists its processes, and the
// holder's waits for them.
#include "run/siblings.h"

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

// A run of the same selection: its process, and that process's id.
struct Sibling {
  Process process;
  std::uint32_t pid = 0;
};

// Adds to `siblings` the other processes of the launcher's executable
// created about when this one was that it lacks: the runs of the same
// selection, joined or still on their way. Whether it added any.
bool AddSiblings(const Burst& burst, std::vector<Sibling>& siblings) {
  const std::u16string path = OwnPathWide();
  const std::size_t before = siblings.size();
  for (const RunningProcess& entry : TheSystem().ListProcesses()) {
    if (entry.processId == burst.self.pid || !NamesLauncher(entry, OwnName(path))) continue;
    if (std::any_of(siblings.begin(), siblings.end(),
                    [&](const Sibling& k) { return k.pid == entry.processId; })) {
      continue;
    }
    Process process(TheSystem().OpenProcess(
        win::kSynchronize | win::kProcessQueryLimitedInformation, false, entry.processId));
    if (!process) continue;
    const std::uint64_t creation = CreationOf(process.get());
    const std::uint64_t apart = creation > burst.self.created ? creation - burst.self.created
                                                              : burst.self.created - creation;
    if (creation != 0 && apart <= kSiblingCreationSpan) {
      siblings.push_back({std::move(process), entry.processId});
    }
  }
  return siblings.size() > before;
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

bool AwaitSiblings(Burst& burst) {
  std::vector<Sibling> siblings;
  if (!AddSiblings(burst, siblings)) return false;
  const std::uint32_t begun = TheSystem().GetTickCount();
  for (;;) {
    // A run served already, or arrived, or ended, is waited for no more.
    bool allThere = true;
    for (const Sibling& sibling : siblings) {
      bool served = false;
      for (const std::uint32_t answered : burst.served) served = served || answered == sibling.pid;
      allThere = allThere &&
                 (served || burst.queue.HasArrived(sibling.pid) ||
                  TheSystem().WaitForSingleObject(sibling.process.get(), 0) != win::kWaitTimeout);
    }
    if (TheSystem().GetTickCount() - begun >= kGatherWaitMs) return true;
    if (allThere) {
      // The file manager makes the runs of a selection one after another:
      // those made while these joined are waited for too, so that they go
      // in the same start rather than in one of their own after it.
      if (!AddSiblings(burst, siblings)) return true;
      continue;
    }
    TheSystem().Sleep(kServerPollMs);
  }
}

void GatherQuietly(Burst& burst) {
  const std::uint32_t begun = TheSystem().GetTickCount();
  std::uint32_t arrivals = burst.queue.Arrivals();
  std::uint32_t quietSince = begun;
  for (;;) {
    TheSystem().Sleep(kServerPollMs);
    const std::uint32_t now = TheSystem().GetTickCount();
    const std::uint32_t count = burst.queue.Arrivals();
    if (count != arrivals) {
      arrivals = count;
      quietSince = now;
    }
    if (now - quietSince >= kGatherQuietMs || now - begun >= kGatherWaitMs) return;
  }
}

}  // namespace lumbra
