// One run of the launcher, from its settings to its final step, and the
// report of an error that ends it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace lumbra {

// The run. Errors leave it after its final step has run.
void RunLauncher();

// The text of the error report, cut to what the report box takes.
std::string ErrorReportText(const std::string& kind, const std::string& module,
                            std::uintptr_t place, const std::string& message);

// The process entry on `platform`: the run, then the report of an error
// that escaped it. Gives the exit code.
int ProcessEntry(Platform& platform);

}  // namespace lumbra
