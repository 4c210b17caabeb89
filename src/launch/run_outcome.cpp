// What a start or a delivery of a run's files makes of the run's outcome.
#include "launch/run_outcome.h"

#include <charconv>
#include <cstddef>
#include <string>
#include <string_view>

#include "common/editor.h"
#include "common/texts.h"
#include "diag/debug_log.h"

namespace lumbra {

RunOutcome OutcomeOfStart(const StartOutcome& start) {
  if (start.failedExitCode) {
    std::string prefix(kGvimExeName);
    prefix += text::kLogExitCode;
    char digits[10];  // an exit code's decimal digits
    const char* end = std::to_chars(digits, digits + sizeof digits, *start.failedExitCode).ptr;
    AddLogLine(prefix, std::string_view(digits, static_cast<std::size_t>(end - digits)));
  }
  return start ? RunOutcome::kDone : RunOutcome::kStartFailed;
}

RunOutcome OutcomeOfDelivery(const Delivery& delivery) {
  const RunOutcome start = OutcomeOfStart(delivery.start);
  if (start != RunOutcome::kDone) return start;
  return delivery.missing.empty() ? RunOutcome::kDone : RunOutcome::kNotDelivered;
}

}  // namespace lumbra
