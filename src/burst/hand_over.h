// The holder's hand-over of one batch of joined runs: their files in their
// order, in as few starts as the command line allows, each confirmed by the
// editor and spaced from the hand-over before it until the editor can take
// it; then one scan (or one start) for the runs without files. Gives each
// run's outcome.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "burst/burst.h"
#include "burst/burst_queue.h"
#include "launch/delivery.h"
#include "launch/run_outcome.h"

namespace lumbra {

// What the holder is handing over with: the editor path, whether a start
// has failed, after which nothing more is started, and the last hand-over
// as the queue holds it, which only the holder changes while it serves.
struct HandOverState {
  std::string gvim;
  bool startFailed = false;
  HandOverRecord record;
  std::optional<HandOverNote> last;
};

// One batch of runs: the files first, then one scan for the runs without
// files (or one start when it meets no editor). Gives the outcome of each
// run of `batch`, in its order.
std::vector<RunOutcome> HandOver(Burst& burst, HandOverState& state,
                                 const std::vector<JoinedRun>& batch);

}  // namespace lumbra
