// The queue in which the runs of one launcher (one settings file) gather
// their files: shared memory guarded by a mutex, both named after the
// settings file. One run at a time holds the burst and hands over what the
// others joined with; each waits for its answer there.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "burst/burst_block.h"
#include "launch/command_line.h"
#include "platform/owned.h"

namespace lumbra {

// The answer a joined run gets: a code that the holder chose for it, which
// the queue only carries; 0 is done, what a run whose start was made gets.
using Answer = std::uint32_t;
inline constexpr Answer kAnswerDone = 0;

// A run as the queue knows it.
struct RunId {
  std::uint32_t pid = 0;
  std::uint64_t created = 0;  // its process's creation time (FILETIME units)
  bool operator==(const RunId&) const = default;
};

// A run that joined, as the holder takes it: its arguments (none: a run
// without files) and its place in the queue.
struct JoinedRun {
  std::size_t slot = 0;
  RunId run;
  std::uint32_t order = 0;  // arrival, for runs created in the same moment
  std::optional<Words> arguments;
  // A holder that ended had taken these files: some may have reached the
  // editor already.
  bool again = false;
};

// Where a run stands after it arrived.
struct Arrival {
  std::size_t slot = 0;
  RunId holder;  // the run that holds the burst: this one, or the one to wait for
};

// The last hand-over to the editor: when it ended, how many files it
// carried, the editor's title before it (none: no editor ran, or its title
// could not be read), and which run made it.
struct HandOverNote {
  std::uint32_t tick = 0;
  std::uint32_t files = 0;
  std::optional<std::string> titleBefore;
  std::uint64_t handedBy = 0;  // the creation time of the last-made run it carried
};

// What the holder finds before it serves the burst: how many runs wait, and
// the last hand-over to the editor, if one was made.
struct QueueLook {
  std::size_t waiting = 0;
  std::optional<HandOverNote> lastHandOver;
};

// The answer the holder gives the run in a slot.
struct SlotAnswer {
  std::size_t slot = 0;
  Answer answer = kAnswerDone;
};

// Who may move a slot from one state to another. Runs of several copies of
// the launcher share the block, so each move belongs to one party:
//   the arriving run     places itself in a free slot;
//   the holder           the run that holds the burst, moving the slots of
//                        the runs it serves;
//   the taking-over run  a run whose holder ended without answering it,
//                        which holds the burst in its place;
//   the answered run     the run a slot was placed for (the holder too, for
//                        its own), which takes its answer and so frees it;
//                        or, once that run has ended, the next run to arrive.
enum class SlotMover { kArriving, kHolder, kTakingOver, kAnsweredRun };

// A slot's move, and who may make it.
struct SlotMove {
  SlotState from;
  SlotState to;
  SlotMover by;
};

// Every move a slot may make; any other is refused. A slot's fields other
// than its state are written before the move, and only by the party that
// makes it.
//
//   from      to        by                   in
//   free      waiting   the arriving run     Arrive: it places itself
//   waiting   taken     the holder           TakeWaiting: it takes the runs waiting
//   taken     handed    the holder           MarkHanded: the start that carried them was made
//   waiting   answered  the holder           FailUnanswered: it failed, and answers every
//                                            run it has not served; Reply
//   taken     answered  the holder           Reply (Conclude too): it answers a run it
//                                            served; FailUnanswered
//   handed    answered  the holder           Reply; FailUnanswered, which answers it done
//   answered  answered  the holder           Reply once more: the last answer counts
//   taken     waiting   the taking-over run  TakeOver: what the ended holder took waits
//   handed    waiting   the taking-over run    again, marked again
//   answered  free      the answered run     TakeAnswer: it takes its answer; the
//                                            holder its own in Conclude
//   answered  free      the arriving run     Arrive: the answered run has ended
//
// Reply answers a slot in any state but free: a run may have taken over
// from a holder it could not see, and put back what that holder took.
//
// The holder itself moves as well: none to the arriving run when none held
// it (Arrive); the holder to none when no run waits (Conclude) or when it
// failed (FailUnanswered); an ended holder to the run taking over (TakeOver).
inline constexpr SlotMove kSlotMoves[] = {
    {SlotState::kFree, SlotState::kWaiting, SlotMover::kArriving},
    {SlotState::kWaiting, SlotState::kTaken, SlotMover::kHolder},
    {SlotState::kTaken, SlotState::kHanded, SlotMover::kHolder},
    {SlotState::kWaiting, SlotState::kAnswered, SlotMover::kHolder},
    {SlotState::kTaken, SlotState::kAnswered, SlotMover::kHolder},
    {SlotState::kHanded, SlotState::kAnswered, SlotMover::kHolder},
    {SlotState::kAnswered, SlotState::kAnswered, SlotMover::kHolder},
    {SlotState::kTaken, SlotState::kWaiting, SlotMover::kTakingOver},
    {SlotState::kHanded, SlotState::kWaiting, SlotMover::kTakingOver},
    {SlotState::kAnswered, SlotState::kFree, SlotMover::kAnsweredRun},
    {SlotState::kAnswered, SlotState::kFree, SlotMover::kArriving},
};

// The table asked of one move, for the tests that check it row by row; the
// queue's own moves read it through Locked::Move, which folds it at compile
// time into the states each move may start from.
constexpr bool MayMove(SlotState from, SlotState to, SlotMover by) {
  for (const SlotMove& move : kSlotMoves) {
    if (move.from == from && move.to == to && move.by == by) return true;
  }
  return false;
}

// The queue of the launcher whose settings file is `ininame`. Every
// operation takes the queue's mutex for its own length, and reads the block
// through its checks. A lone run pays for each operation, so steps of the
// holder that follow one another are made in one. Once the block fails a
// check, or the mutex cannot be had within kBurstLockWaitMs, the queue is
// unsound: it is not used again, and every operation gives what an empty
// queue would.
class BurstQueue {
 public:
  explicit BurstQueue(const std::u16string& ininame);
  BurstQueue(const BurstQueue&) = delete;
  BurstQueue& operator=(const BurstQueue&) = delete;
  // The system gave the mutex and the memory, and the block is sound.
  explicit operator bool() const { return memory_ != nullptr && !unsound_; }
  // The block failed a check (or was given up on): the runs act alone.
  bool Unsound() const { return unsound_; }
  // Gives the queue up, as if its block had failed a check.
  void MarkUnsound() { unsound_ = true; }
  // The name of its shared memory.
  const std::string& Name() const { return name_; }

  // Places `self` with its arguments (none: without files); it holds the
  // burst when none does. Nothing when no slot is free or the arguments do
  // not fit one: the run then acts alone.
  std::optional<Arrival> Arrive(RunId self, const std::optional<Words>& arguments);

  // The holder: the runs waiting, marked as taken by `holder`, in the order
  // the runs were started.
  std::vector<JoinedRun> TakeWaiting(RunId holder);
  // How many runs wait, and the last hand-over.
  QueueLook Look();
  // Whether the run of process `pid` has arrived (answered or not).
  bool HasArrived(std::uint32_t pid);
  // How many runs have ever arrived.
  std::uint32_t Arrivals();
  void MarkHanded(const std::vector<std::size_t>& slots);
  void Reply(std::size_t slot, Answer answer);
  // The holder's end of a batch: each run of `answers` gets its answer, and
  // the last hand-over, if there is one, counts as ended at `ended` when
  // that is given; then, unless a run waits, the burst is let go and the
  // holder's own answer, in slot `own`, taken. Gives whether it let go.
  bool Conclude(RunId holder, const std::vector<SlotAnswer>& answers,
                std::optional<std::uint32_t> ended, std::size_t own);
  // The holder's run failed: every run it has not answered gets `failed`
  // (done when its start was made), and the burst is let go.
  void FailUnanswered(RunId holder, Answer failed);

  void NoteHandOver(const HandOverNote& note);

  // A joined run: its answer, which frees its slot, or nothing yet.
  std::optional<Answer> TakeAnswer(std::size_t slot);
  // The holder of the burst now.
  RunId Holder();
  // `dead`, the holder, ended without answering: `self` holds the burst in
  // its place, and everything `dead` took waits again, marked `again`
  // (whether its start was made or not). Gives the holder now (another run
  // may have been quicker).
  RunId TakeOver(RunId self, RunId dead);

 private:
  class Locked;
  // The block's fields, checked; nothing when the queue is unsound.
  std::optional<BlockView> Read();
  std::span<const char> Bytes() const;

  std::string name_;
  Mutex lock_;
  Mapping mapping_;
  MappedView view_;
  BurstMemory* memory_ = nullptr;
  bool unsound_ = false;
  // The run this queue placed in each slot, until its answer is taken:
  // the slot must still hold it.
  std::array<std::optional<RunId>, kBurstSlots> arrivals_;
};

}  // namespace lumbra
