// The report of an error that ends a run.
#include "launch/run/error_report.h"

#include "launch/path_text.h"
#include "launch/texts.h"
#include "platform/platform.h"

namespace lumbra {

namespace {

// Joins an error's kind, module, place and message into one text and shows it in a task-modal box.
// The limit counts bytes.
constexpr std::size_t kReportTextLimit = 1023;

}  // namespace

std::string ErrorReportText(const std::string& kind, const std::string& module,
                            std::uintptr_t place, const std::string& message) {
  // Written out by hand: snprintf would bring the C library's whole formatter.
  char digits[9] = {};
  // Takes four bits at a time from the top, shifting by 28 down to 0: 0x401A2C gives "00401A2C".
  // Bits above the low 32 are dropped, and the ninth byte stays zero to end the string.
  for (int i = 0; i < 8; ++i) digits[i] = "0123456789ABCDEF"[(place >> (28 - 4 * i)) & 0xF];
  std::string report = kind + std::string(text::kReportAtModule) + module +
                       std::string(text::kReportAtPlace) + digits +
                       std::string(text::kReportOccurred) + "\n" + message;
  if (!message.empty() && message.back() != '.') report += '.';
  // Cut last, so the added full stop counts towards the limit too.
  if (report.size() > kReportTextLimit) report.resize(kReportTextLimit);
  return report;
}

void ShowErrorReport(const std::string& kind, std::uintptr_t place, const std::string& message) {
  const std::string module = BaseName(Sys().GetModuleFileNameA());
  Sys().MessageBoxA(ErrorReportText(kind, module, place, message),
                    std::string(text::kErrorReportTitle),
                    win::kMbOk | win::kMbIconStop | win::kMbTaskModal);
}

}  // namespace lumbra
