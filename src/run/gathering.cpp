// The runs of a burst gather: one holds it and hands over every run's files,
// the others wait for its answer, and one takes over from a holder that
// ended without answering.
#include "run/gathering.h"

#include <algorithm>
#include <numeric>
#include <variant>
#include <vector>

#include "activate/window_scan.h"
#include "common/path_text.h"
#include "common/run_state.h"
#include "common/system_paths.h"
#include "common/texts.h"
#include "common/waits.h"
#include "common/wording.h"
#include "diag/debug_log.h"
#include "launch/delivery.h"
#include "launch/editor_start.h"
#include "launch/editor_title.h"
#include "platform/owned.h"
#include "platform/platform.h"

namespace lumbra {

namespace {

std::uint64_t CreationOf(ProcessHandle process) {
  return Sys().GetProcessTimes(process).value_or(0);
}

// The launcher's executable's file name, folded as the system compares
// file names.
std::string OwnExeName() { return FoldAsciiLower(BaseName(SystemOfWide(OwnPathWide()))); }

// Whether process `pid` runs the launcher's executable. A snapshot that the
// system refuses (it lists no process, not even this one) cannot tell: the
// process counts as the launcher's.
bool RunsLauncher(std::uint32_t pid) {
  const std::vector<RunningProcess> processes = Sys().CreateToolhelp32Snapshot();
  for (const RunningProcess& entry : processes) {
    if (entry.processId == pid) return FoldAsciiLower(entry.exeFile) == OwnExeName();
  }
  return processes.empty();
}

// The holder, opened to wait on: nothing when it has ended, its id now names
// another process, or that process is not the launcher's (a holder that the
// queue's block names is waited for only while it is a run of the launcher).
Process OpenHolder(RunId holder) {
  Process process(Sys().OpenProcess(win::kSynchronize | win::kProcessQueryLimitedInformation, false,
                                    holder.pid));
  if (!process) return process;
  const std::uint64_t creation = CreationOf(process.get());
  if ((creation != 0 && creation != holder.start) || !RunsLauncher(holder.pid)) process.reset();
  return process;
}

// The other processes of the launcher's executable created about when this
// one was: the runs of the same selection, joined or still on their way.
std::vector<Process> Siblings(const Burst& burst) {
  const std::string ownName = OwnExeName();
  std::vector<Process> siblings;
  for (const RunningProcess& entry : Sys().CreateToolhelp32Snapshot()) {
    if (entry.processId == burst.self.pid || FoldAsciiLower(entry.exeFile) != ownName) continue;
    Process process(Sys().OpenProcess(win::kSynchronize | win::kProcessQueryLimitedInformation,
                                      false, entry.processId));
    if (!process) continue;
    const std::uint64_t creation = CreationOf(process.get());
    const std::uint64_t apart =
        creation > burst.self.start ? creation - burst.self.start : burst.self.start - creation;
    if (creation != 0 && apart <= kSiblingWindow) siblings.push_back(std::move(process));
  }
  return siblings;
}

// Until every sibling has joined or ended, at most kGatherWaitMs; gives
// whether there were any.
bool AwaitSiblings(Burst& burst) {
  const std::vector<Process> siblings = Siblings(burst);
  if (siblings.empty()) return false;
  const std::uint32_t begun = Sys().GetTickCount();
  for (;;) {
    // A run served already, or arrived, or ended, is waited for no more.
    bool allThere = true;
    for (const Process& p : siblings) {
      const std::uint32_t pid = Sys().GetProcessId(p.get());
      bool served = false;
      for (const std::uint32_t answered : burst.served) served = served || answered == pid;
      allThere = allThere && (served || burst.queue.HasArrived(pid) ||
                              Sys().WaitForSingleObject(p.get(), 0) != win::kWaitTimeout);
    }
    if (allThere || Sys().GetTickCount() - begun >= kGatherWaitMs) return true;
    Sys().Sleep(kServerPollMs);
  }
}

// Until no run has arrived for kGatherQuietMs, at most kGatherWaitMs: only
// when others have joined already, so that a lone run does not wait.
void GatherQuietly(Burst& burst) {
  if (burst.queue.CountWaiting() <= 1) return;
  const std::uint32_t begun = Sys().GetTickCount();
  std::uint32_t arrivals = burst.queue.Arrivals();
  std::uint32_t quietSince = begun;
  for (;;) {
    Sys().Sleep(kServerPollMs);
    const std::uint32_t now = Sys().GetTickCount();
    const std::uint32_t count = burst.queue.Arrivals();
    if (count != arrivals) {
      arrivals = count;
      quietSince = now;
    }
    if (now - quietSince >= kGatherQuietMs || now - begun >= kGatherWaitMs) return;
  }
}

// A hand-over right after another waits until the editor can take it: until
// it has retitled its main window since the title it had before that one,
// within a bound that grows with the files that one carried, and at least
// kHandOverSpacingMs after it; after a start that made the editor, the whole
// bound. A hand-over with none before it waits not at all.
void SpaceHandOver(Burst& burst) {
  const std::optional<HandOverNote> last = burst.queue.LastHandOver();
  if (!last) return;
  const std::uint32_t bound =
      std::min(kHandOverMostMs, kHandOverSpacingMs + kHandOverPerFileMs * last->files);
  std::uint32_t since = Sys().GetTickCount() - last->tick;
  if (since >= bound) return;
  if (!last->titleBefore) {
    // No editor ran before it: the editor it started drops what comes while
    // it still opens those files, and gives no sign before its title.
    Sys().Sleep(bound - since);
    return;
  }
  while (since < bound && ServerTitle() == last->titleBefore) {
    Sys().Sleep(kServerPollMs);
    since = Sys().GetTickCount() - last->tick;
  }
  if (since < kHandOverSpacingMs) Sys().Sleep(kHandOverSpacingMs - since);
}

// Whether a word names a file relative to the folder it was given in: not
// the editor's options or commands, nor a pattern, nor a full path.
bool IsRelativeName(const std::u16string& word) {
  if (word.empty() || word[0] == u'-' || word[0] == u'+') return false;
  if (word.find_first_of(u"*?") != std::u16string::npos) return false;
  const auto slash = [](char16_t c) { return c == u'\\' || c == u'/'; };
  if (word.size() >= 2 && slash(word[0]) && slash(word[1])) return false;
  return !(word.size() >= 3 && word[1] == u':' && slash(word[2]));
}

// A run's words as another run hands them over: its relative names made full
// against its own folder, since the holder's editor would take them against
// the holder's. In the ANSI code page while every word still fits it.
Arguments InOwnFolder(const Arguments& arguments) {
  std::vector<std::u16string> wide = WideArguments(arguments);
  bool changed = false;
  for (std::u16string& name : wide) {
    if (!IsRelativeName(name)) continue;
    if (const auto full = Sys().GetFullPathNameW(name)) {
      name = *full;
      changed = true;
    }
  }
  if (!changed) return arguments;
  if (std::holds_alternative<std::vector<std::string>>(arguments)) {
    std::vector<std::string> ansi;
    for (const std::u16string& word : wide) {
      ansi.push_back(SystemOfWide(word));
      if (WideOfSystem(ansi.back()) != word) return wide;
    }
    return ansi;
  }
  return wide;
}

// What the holder is handing over with: the editor path, and whether a
// start has failed, after which nothing more is started.
struct HandOverState {
  std::string gvim;
  bool startFailed = false;
  HandOverRecord record;
};

// What the holder does around a start of its hand-over: an editor that
// answers no question is spaced by its title, and the queue learns that the
// runs whose last file the start carries are handed over, and when.
class BurstHooks final : public HandOverHooks {
 public:
  // `latest`: the creation time of the last-made run whose files the start
  // carries, by which a later holder knows the selection.
  BurstHooks(Burst& burst, const std::vector<std::size_t>& slots, std::uint64_t latest)
      : burst_(burst), slots_(slots), latest_(latest) {}
  void SpaceUnanswered() override {
    SpaceHandOver(burst_);
    titleBefore_ = ServerTitle();
  }
  void Started() override { burst_.queue.MarkHanded(slots_); }
  void Awaited(std::size_t files) override {
    burst_.queue.NoteHandOver({Sys().GetTickCount(), static_cast<std::uint32_t>(files),
                               std::move(titleBefore_), latest_});
    titleBefore_.reset();
  }

 private:
  Burst& burst_;
  const std::vector<std::size_t>& slots_;
  std::uint64_t latest_;
  std::optional<std::string> titleBefore_;
};

// The files of `runs`, in their order, in as few starts as the command line
// allows, each confirmed by the editor; each run's outcome is that of the
// starts that carried its files.
void HandOverFiles(Burst& burst, HandOverState& state, const std::vector<const JoinedRun*>& runs,
                   bool wide, std::vector<RunOutcome>& outcomes) {
  std::vector<std::size_t> owner;  // the run (index in `runs`) of each argument
  Arguments arguments = wide ? Arguments(std::vector<std::u16string>()) : Arguments();
  for (std::size_t r = 0; r < runs.size(); ++r) {
    // The holder's own words as it was given them; the others' as they
    // joined, made full against their own folders.
    Arguments words = runs[r]->slot == burst.slot && burst.own ? *burst.own : *runs[r]->arguments;
    // A holder that ended took these files, and may have handed some over:
    // only what the editor does not hold yet goes again, so that none is
    // opened twice.
    if (runs[r]->again) {
      std::vector<std::size_t> rest(CountOf(words));
      std::iota(rest.begin(), rest.end(), std::size_t{0});
      for (const std::size_t held : HeldAlready(words)) std::erase(rest, held);
      words = WordsAt(words, rest);
    }
    for (std::size_t n = CountOf(words); n > 0; --n) owner.push_back(r);
    AppendArguments(arguments, words);
  }
  if (owner.empty()) return;
  AddLogLine(text::kLogWithArguments, LogArguments(arguments));
  std::size_t k = 0;
  for (const std::size_t count : PlanStarts(state.gvim, arguments)) {
    // The runs whose last file this start carries: once it is made, their
    // files have all been handed over.
    std::vector<std::size_t> slots;
    for (std::size_t i = k; i < k + count; ++i) {
      if (i + 1 == owner.size() || owner[i + 1] != owner[i]) slots.push_back(runs[owner[i]]->slot);
    }
    if (state.startFailed) {
      for (std::size_t i = k; i < k + count; ++i) outcomes[owner[i]] = RunOutcome::kStartFailed;
      k += count;
      continue;
    }
    std::uint64_t latest = 0;
    for (std::size_t i = k; i < k + count; ++i) {
      latest = std::max(latest, runs[owner[i]]->run.start);
    }
    BurstHooks hooks(burst, slots, latest);
    const Delivery delivery =
        DeliverFiles(state.gvim, SliceOf(arguments, k, count), state.record, &hooks);
    if (OutcomeOfStart(delivery.start) != RunOutcome::kDone) {
      state.startFailed = true;
      for (std::size_t i = k; i < k + count; ++i) outcomes[owner[i]] = RunOutcome::kStartFailed;
    } else {
      for (const std::size_t i : delivery.missing) {
        outcomes[owner[k + i]] = RunOutcome::kNotDelivered;
      }
    }
    k += count;
  }
}

// One batch of runs: the files first, then one scan for the runs without
// files (or one start when it meets no editor).
std::vector<RunOutcome> HandOver(Burst& burst, HandOverState& state,
                                 const std::vector<JoinedRun>& batch) {
  std::vector<const JoinedRun*> withFiles;
  bool wide = false;
  for (const JoinedRun& run : batch) {
    if (!run.arguments) continue;
    withFiles.push_back(&run);
    wide = wide || std::holds_alternative<std::vector<std::u16string>>(*run.arguments);
  }
  std::vector<RunOutcome> fileOutcomes(withFiles.size(), RunOutcome::kDone);
  if (!withFiles.empty()) HandOverFiles(burst, state, withFiles, wide, fileOutcomes);
  std::optional<RunOutcome> bareOutcome;
  std::vector<RunOutcome> outcomes;
  std::size_t f = 0;
  for (const JoinedRun& run : batch) {
    if (run.arguments) {
      outcomes.push_back(fileOutcomes[f++]);
      continue;
    }
    if (!bareOutcome) {
      AddLogLine(text::kLogWithoutArguments);
      if (ScanWindows()) {
        bareOutcome = RunOutcome::kDone;
      } else if (state.startFailed) {
        bareOutcome = RunOutcome::kStartFailed;
      } else {
        bareOutcome = OutcomeOfStart(StartGvim(state.gvim));
        state.startFailed = *bareOutcome != RunOutcome::kDone;
      }
    }
    outcomes.push_back(*bareOutcome);
  }
  return outcomes;
}

}  // namespace

void NoteUnsoundQueue(const Burst& burst) {
  if (!burst.queue.Unsound() || S.UnsoundQueue) return;
  S.UnsoundQueue = burst.queue.Name();
  AddLogLine(text::kLogUnsoundQueue, *S.UnsoundQueue);
}

bool ArriveInBurst(Burst& burst, const std::optional<Arguments>& arguments) {
  if (!burst.queue) return false;
  burst.self = {Sys().GetCurrentProcessId(), CreationOf(win::kCurrentProcess)};
  if (arguments) burst.own.emplace(*arguments);
  const std::optional<Arrival> arrival = burst.queue.Arrive(
      burst.self, arguments ? std::optional(InOwnFolder(*arguments)) : std::nullopt);
  NoteUnsoundQueue(burst);
  if (!arrival) return false;
  burst.slot = arrival->slot;
  burst.holder = arrival->holder;
  return true;
}

std::optional<RunOutcome> AwaitAnswer(Burst& burst) {
  // Each holder waited for has ended, or the block changed under this run:
  // runs come and go through the slots, so more holders than slots in a row
  // is a block that someone rewrites.
  for (std::size_t holders = 0; holders <= kBurstSlots && burst.queue; ++holders) {
    if (burst.holder == burst.self) return std::nullopt;
    const Process holder = OpenHolder(burst.holder);
    while (holder && burst.queue &&
           Sys().WaitForSingleObject(holder.get(), kBurstPollMs) == win::kWaitTimeout) {
      if (const auto answer = burst.queue.TakeAnswer(burst.slot)) return OutcomeOf(*answer);
    }
    // It ended: answered just before, or not at all.
    if (const auto answer = burst.queue.TakeAnswer(burst.slot)) return OutcomeOf(*answer);
    burst.holder = burst.queue.TakeOver(burst.self, burst.holder);
  }
  burst.queue.MarkUnsound();
  NoteUnsoundQueue(burst);
  return std::nullopt;
}

std::optional<RunOutcome> ServeBurst(Burst& burst, const std::optional<std::string>& gvim) {
  HandOverState state;
  state.gvim = gvim.value_or(std::string());
  std::optional<RunOutcome> own;
  // A hand-over of this launcher that ended a moment ago, or that carried a
  // run created about when this one was made, was of the same selection,
  // whose later runs came after its holder let the burst go: their files
  // follow its files.
  if (const std::optional<HandOverNote> last = burst.queue.LastHandOver()) {
    const std::uint64_t apart = last->handedBy > burst.self.start
                                    ? last->handedBy - burst.self.start
                                    : burst.self.start - last->handedBy;
    state.record.arrived = Sys().GetTickCount() - last->tick < kSelectionGapMs ||
                           (last->handedBy != 0 && apart <= kSiblingWindow);
  }
  bool first = true;
  do {
    // Runs of the selection still on their way are waited for before each
    // batch, so that a later one does not overtake them.
    if (gvim && !AwaitSiblings(burst) && first) GatherQuietly(burst);
    first = false;
    const std::vector<JoinedRun> batch = burst.queue.TakeWaiting(burst.self);
    std::vector<RunOutcome> outcomes(batch.size(), RunOutcome::kNoEditorPath);
    if (gvim) outcomes = HandOver(burst, state, batch);
    for (std::size_t i = 0; i < batch.size(); ++i) {
      burst.queue.Reply(batch[i].slot, AnswerOf(outcomes[i]));
      burst.served.push_back(batch[i].run.pid);
      if (batch[i].slot == burst.slot) own = outcomes[i];
    }
    // A run of the selection that comes once this holder has let the burst
    // go counts the moment from here, when the files were all confirmed.
    if (std::optional<HandOverNote> last = burst.queue.LastHandOver();
        last && state.record.arrived) {
      last->tick = Sys().GetTickCount();
      burst.queue.NoteHandOver(*last);
    }
  } while (!burst.queue.Finish(burst.self));
  burst.queue.TakeAnswer(burst.slot);
  NoteUnsoundQueue(burst);
  return own;
}

void FailBurst(Burst& burst) {
  burst.queue.FailUnanswered(burst.self, AnswerOf(RunOutcome::kHolderFailed));
  burst.queue.TakeAnswer(burst.slot);
}

}  // namespace lumbra
