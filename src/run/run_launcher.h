// One run of the launcher, from its settings to its final step, and the
// process entry around it.
#pragma once

#include "launch/run_outcome.h"
#include "platform/platform.h"

namespace lumbra {

// The run. Errors leave it after its final step has run.
RunOutcome RunLauncher();

// The process entry on `platform`: the run, then the report of an error
// that escaped it. Gives the exit code: 0 when the run was done, 1 when it
// started no editor because of a failure, or ended with an error.
int ProcessEntry(Platform& platform);

}  // namespace lumbra
