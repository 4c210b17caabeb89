// The report of an error that ends a run.
#include "run/error_report.h"

#include "common/path_text.h"
#include "common/system_paths.h"
#include "common/texts.h"
#include "platform/platform.h"

namespace lumbra {

namespace {

// Joins an error's kind, module, place and message into one bounded text, which the display step
// then puts in a modal box.
constexpr std::size_t kReportTextLimit = 1023;

}  // namespace

Wording ErrorReportText(const std::string& kind, const std::string& module, std::uintptr_t place,
                        const Wording& message) {
  // Written out by hand: snprintf would bring the C library's whole formatter.
  char digits[9] = {};
  // Highest four bits first, with leading zeros: 0x40A1B2 gives "0040A1B2". Bits above the low 32
  // are dropped, and the ninth char stays zero to end the string.
  for (int i = 0; i < 8; ++i) digits[i] = "0123456789ABCDEF"[(place >> (28 - 4 * i)) & 0xF];
  Wording report(kind);
  report.Own(text::kReportAtModule)
      .System(module)
      .Own(text::kReportAtPlace)
      .Own(digits);
  report.Own(text::kReportOccurred).Own("\n").Append(message);
  const std::string bytes = message.Bytes();
  // An empty message gets no full stop, and one that ends in a full stop no second.
  if (!bytes.empty() && bytes.back() != '.') report.Own(".");
  // Cut last, so the limit covers the added full stop too.
  report.CutTo(kReportTextLimit);
  return report;
}

void ShowErrorReport(const std::string& kind, std::uintptr_t place, const Wording& message) {
  const std::string module = BaseName(OwnPath());
  TheSystem().MessageBoxW(ErrorReportText(kind, module, place, message).Wide(),
                          Wording(text::kErrorReportTitle).Wide(),
                          win::kMbOk | win::kMbIconStop | win::kMbTaskModal);
}

}  // namespace lumbra
