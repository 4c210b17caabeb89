// The report of an error that ends a run.
#pragma once

#include <cstdint>
#include <string>

#include "common/wording.h"

namespace lumbra {

// The text of the report, cut to what the report box takes.
Wording ErrorReportText(const std::string& kind, const std::string& module, std::uintptr_t place,
                        const Wording& message);

// Shows the report of an error of `kind` raised at `place` with `message`,
// and returns when the user has closed it.
void ShowErrorReport(const std::string& kind, std::uintptr_t place, const Wording& message);

}  // namespace lumbra
