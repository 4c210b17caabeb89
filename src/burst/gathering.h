// The runs of a burst (a multi-selection: one run per file, all at once)
// gather: the first holds the burst and hands over every run's files in one
// start, in the order the runs were started; the others wait for its answer.
// Here a run arrives, waits for its answer, or serves the burst and answers
// each run; the waits for the other runs are the siblings' part, and a
// batch's files the hand-over's.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "burst/burst.h"
#include "burst/burst_queue.h"
#include "launch/command_line.h"
#include "launch/run_outcome.h"

namespace lumbra {

// A joined run's outcome as the queue carries it to the run: a plain code of
// the queue's, which only the gathering reads as an outcome. The queue's own
// code for a run whose start was made is the outcome done.
constexpr Answer AnswerOf(RunOutcome outcome) { return static_cast<Answer>(outcome); }
// An answer that names no outcome, which only another program may have
// written, is taken for the holder's failure.
constexpr RunOutcome OutcomeOf(Answer answer) {
  return answer <= AnswerOf(RunOutcome::kNotDelivered) ? static_cast<RunOutcome>(answer)
                                                       : RunOutcome::kHolderFailed;
}
static_assert(OutcomeOf(kAnswerDone) == RunOutcome::kDone);

// Once the queue's block has been found unsound, notes it in the run state
// and in the log (when the log exists already; else it is added when the log
// is created), once for the run.
void NoteUnsoundQueue(const Burst& burst);

// Where a run stands once it has come to its launcher's burst.
enum class Room {
  kArrived,   // it has a slot: it holds the burst, or waits for the holder
  kAlone,     // the queue is unsound: it acts alone
  kNoHolder,  // no room, and no run that lives holds the burst
};

// Places this run with its arguments (none: without files) in the burst of
// its launcher's settings file, its relative names made full against its own
// folder for another run to hand over. A run that finds no slot free, or too
// little room left for its words, waits as long as the burst's holder lives
// and tries again at each poll: the holder frees the slots of the runs it
// answers, so the run joins its burst's next batch, or a next holder's
// burst, and never hands over beside it. The run comes again while no
// holder lives, each time its own turn has not come.
Room ArriveInBurst(Burst& burst, const std::optional<Words>& arguments);

// A joined run waits as long as the run holding the burst lives, and gives
// the outcome of its files; nothing when it now holds the burst itself: it
// arrived first, or the holder ended without answering it; or when the
// queue turned unsound meanwhile: it then acts alone.
std::optional<RunOutcome> AwaitAnswer(Burst& burst);

// The holder, with the editor at `gvim` (none: no usable path, the user was
// told), hands over the files of every run that has joined or joins until
// none waits, and answers each; gives this run's own outcome. Nothing when
// the queue turned unsound before this run's own files were taken: the run
// then acts alone.
std::optional<RunOutcome> ServeBurst(Burst& burst, const std::optional<std::string>& gvim);

// The holder's run is ending in an error: every run it has not answered is
// told, so that one report speaks for the burst.
void FailBurst(Burst& burst);

}  // namespace lumbra
