// The runs of a burst gather: each arrives in its launcher's queue; a joined
// run waits for the holder's answer, or takes over from a holder that ended
// without giving it; the holder waits for the runs still on their way, serves
// the burst batch by batch until no run waits, and answers each run by its
// files' outcome. Only the gathering and a batch's hand-over use the queue.
#include "burst/gathering.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "burst/hand_over.h"
#include "burst/siblings.h"
#include "common/run_state.h"
#include "common/texts.h"
#include "common/waits.h"
#include "common/wording.h"
#include "diag/debug_log.h"
#include "launch/command_line.h"
#include "platform/owned.h"
#include "platform/platform.h"

namespace lumbra {

namespace {

// Whether a word names a file by way of the folder or the drive it was given
// in: not the editor's options or commands, nor a pattern, nor a full path.
// Unlike a configured editor path (IsRelativePath), "\x" and "C:x" count
// too: the holder's current drive and folders may not be this run's.
bool DependsOnOwnFolder(const std::u16string& word) {
  if (word.empty() || word[0] == u'-' || word[0] == u'+') return false;
  if (word.find_first_of(u"*?") != std::u16string::npos) return false;
  const auto slash = [](char16_t c) { return c == u'\\' || c == u'/'; };
  if (word.size() >= 2 && slash(word[0]) && slash(word[1])) return false;
  return !(word.size() >= 3 && word[1] == u':' && slash(word[2]));
}

// A run's words as another run hands them over: its relative names made full
// against its own folder, since the holder's editor would take them against
// the holder's. Each in the ANSI code page while it still fits it.
Words InOwnFolder(Words words) {
  for (Word& word : words) {
    const std::u16string name = word.Utf16();
    if (!DependsOnOwnFolder(name)) continue;
    if (const auto full = TheSystem().GetFullPathNameW(name)) word = WordLike(word, *full);
  }
  return words;
}

// Until every sibling (another process of the launcher's executable created
// about when this one was), those made meanwhile too, has joined or ended,
// at most kGatherWaitMs; gives whether there were any.
bool AwaitSiblings(Burst& burst) {
  std::vector<Sibling> siblings;
  if (!AddSiblings(burst.self, siblings)) return false;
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
      if (!AddSiblings(burst.self, siblings)) return true;
      continue;
    }
    TheSystem().Sleep(kServerPollMs);
  }
}

// Until no run has arrived for kGatherQuietMs, at most kGatherWaitMs. The
// holder waits so only when others have joined already, so that a lone run
// does not wait.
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

}  // namespace

void NoteUnsoundQueue(const Burst& burst) {
  if (!burst.queue.Unsound() || TheRun.UnsoundQueue) return;
  TheRun.UnsoundQueue = burst.queue.Name();
  AddLogLine(text::kLogUnsoundQueue, *TheRun.UnsoundQueue);
}

Room ArriveInBurst(Burst& burst, const std::optional<Words>& arguments) {
  if (!burst.queue) {
    NoteUnsoundQueue(burst);
    return Room::kAlone;
  }
  burst.self = {TheSystem().GetCurrentProcessId(), CreationOf(win::kCurrentProcess)};
  if (arguments) {
    burst.own.emplace(*arguments);
    burst.handed.emplace(InOwnFolder(*arguments));
  }
  // The holder is opened once for as long as it lives, so that the process
  // list is read only when another run may have come to hold the burst.
  Process holder;
  for (bool ended = false;;) {
    // With no holder the run that finds a slot holds the burst itself.
    const std::optional<Arrival> arrival = burst.queue.Arrive(burst.self, burst.handed);
    NoteUnsoundQueue(burst);
    if (arrival) {
      burst.slot = arrival->slot;
      burst.holder = arrival->holder;
      return Room::kArrived;
    }
    if (!burst.queue) return Room::kAlone;
    if (!holder) holder = OpenHolder(burst.queue.Holder());
    if (!holder) return Room::kNoHolder;
    if (TheSystem().WaitForSingleObject(holder.get(), kBurstPollMs) == win::kWaitTimeout) {
      ended = false;
      continue;
    }
    // A holder that ended may have a joined run in its place already; one
    // found ended at once is the same.
    if (ended) return Room::kNoHolder;
    ended = true;
    holder.reset();
  }
}

std::optional<RunOutcome> AwaitAnswer(Burst& burst) {
  // Each holder waited for has ended, or the block changed under this run:
  // runs come and go through the slots, so more holders than slots in a row
  // is a block that someone rewrites.
  for (std::size_t holders = 0; holders <= kBurstSlots && burst.queue; ++holders) {
    if (burst.holder == burst.self) return std::nullopt;
    const Process holder = OpenHolder(burst.holder);
    while (holder && burst.queue &&
           TheSystem().WaitForSingleObject(holder.get(), kBurstPollMs) == win::kWaitTimeout) {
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
  const std::uint32_t begun = TheSystem().GetTickCount();
  std::optional<RunOutcome> own;
  for (bool first = true, finished = false; !finished; first = false) {
    // Runs of the selection still on their way are waited for before each
    // batch, so that a later one does not overtake them.
    const bool awaited = gvim && AwaitSiblings(burst);
    if (first) {
      // Only the holder notes hand-overs while it holds the burst: the last
      // one read here changes by its own alone.
      QueueLook look = burst.queue.Look();
      state.last = std::move(look.lastHandOver);
      // A hand-over of this launcher that ended a moment ago, or that
      // carried a run created about when this one was made, was of the same
      // selection, whose later runs came after its holder let the burst go:
      // their files follow its files.
      if (state.last) {
        const std::uint64_t handedBy = state.last->handedBy;
        state.record.arrived =
            begun - state.last->tick < kSelectionGapMs ||
            (handedBy != 0 && CreatedApart(handedBy, burst.self.created) <= kSiblingCreationSpan);
        // The log there is tells of that hand-over, whose holder wrote it as
        // it ended, before this run was made too (the last runs of a
        // selection come late on a busy machine): this burst's account
        // follows it.
        if (state.record.arrived) TheRun.LogJoinFrom = 0;
      }
      // Others have joined already, and no sibling was seen: the runs
      // still coming are waited for until the burst goes quiet.
      if (gvim && !awaited && look.waiting > 1) GatherQuietly(burst);
    }
    const std::vector<JoinedRun> batch = burst.queue.TakeWaiting(burst.self);
    std::vector<RunOutcome> outcomes(batch.size(), RunOutcome::kNoEditorPath);
    if (gvim) outcomes = HandOver(burst, state, batch);
    std::vector<SlotAnswer> answers(batch.size());
    for (std::size_t i = 0; i < batch.size(); ++i) {
      answers[i] = {batch[i].slot, AnswerOf(outcomes[i])};
      burst.served.push_back(batch[i].run.pid);
      if (batch[i].slot == burst.slot) own = outcomes[i];
    }
    // A run of the selection that comes once this holder has let the burst
    // go counts the moment from here, when the files were all confirmed.
    std::optional<std::uint32_t> ended;
    if (state.last && state.record.arrived) ended = state.last->tick = TheSystem().GetTickCount();
    finished = burst.queue.Conclude(burst.self, answers, ended, burst.slot);
  }
  NoteUnsoundQueue(burst);
  return own;
}

void FailBurst(Burst& burst) {
  burst.queue.FailUnanswered(burst.self, AnswerOf(RunOutcome::kHolderFailed));
  burst.queue.TakeAnswer(burst.slot);
}

}  // namespace lumbra
