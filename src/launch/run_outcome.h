// How a run that no error ended comes to its end, and what a start or a
// delivery of its files makes of it. Below the run and the gathering alike:
// the holder gives a joined run the outcome that its own run would give.
#pragma once

#include "launch/delivery.h"
#include "launch/editor_start.h"

namespace lumbra {

// How a run that no error ended came to its end.
enum class RunOutcome {
  kDone,          // the editor started or brought to the front, or one runs
  kNoEditorPath,  // no usable editor path: the error box told the user
  kStartFailed,   // the system did not start the editor, and tells the user itself;
                  // or the editor ended at once with an exit code other than 0
  kHolderFailed,  // the run that held the burst ended in an error, and reports it
  kNotDelivered,  // the editor did not take a file, handed over again as often as
                  // the run hands over; the log names it
};

// The outcome of a run whose files a start carried. A failed start gets no
// message of the launcher's: the system's own message about the start
// speaks for it, and the log for an editor that ended at once with an exit
// code other than 0.
RunOutcome OutcomeOfStart(const StartOutcome& start);

// The outcome of a run whose files a delivery carried: a start's failure
// first, then a file that the editor did not take.
RunOutcome OutcomeOfDelivery(const Delivery& delivery);

}  // namespace lumbra
