// The report of an error that ends a run.
#pragma once

#include <cstdint>
#include <string>

namespace lumbra {

// The text of the report, cut to what the report box takes.
std::string ErrorReportText(const std::string& kind, const std::string& module,
                            std::uintptr_t place, const std::string& message);

// Shows the report of an error of `kind` raised at `place` with `message`,
// and returns when the user has closed it.
void ShowErrorReport(const std::string& kind, std::uintptr_t place, const std::string& message);

}  // namespace lumbra
