// One run of the launcher, from its settings to its final step, and the
// process entry around it.
#pragma once

#include "platform/platform.h"

namespace lumbra {

// The run. Errors leave it after its final step has run.
void RunLauncher();

// The process entry on `platform`: the run, then the report of an error
// that escaped it. Gives the exit code.
int ProcessEntry(Platform& platform);

}  // namespace lumbra
