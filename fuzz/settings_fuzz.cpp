// The debug switch of the settings file, which the user edits by hand.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_target.h"
#include "locate/settings.h"

namespace lumbra::fuzz {
namespace {

bool AllOf(const std::string& text, const char* alphabet) {
  return !text.empty() && text.find_first_not_of(alphabet) == std::string::npos;
}

// The switch as the settings file's rules read: "0x" or "0X" at the very
// start of a text longer than two bytes becomes "$"; spaces are skipped;
// then a signed decimal number in the 32-bit range, or a prefixed hex number
// of at most eight digits after leading zeros; the switch is on for any
// number but zero. The conversions are strtoll's, after checking the text.
bool ModelSwitch(std::string text) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text = "$" + text.substr(2);
  }
  const std::string rest = text.substr(std::min(text.find_first_not_of(' '), text.size()));
  if (rest.empty()) return false;

  std::string hex;
  if (rest[0] == '$' || rest[0] == 'x' || rest[0] == 'X') {
    hex = rest.substr(1);
  } else if (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) {
    hex = rest.substr(2);
  } else {
    const std::string digits = (rest[0] == '+' || rest[0] == '-') ? rest.substr(1) : rest;
    if (!AllOf(digits, "0123456789")) return false;
    errno = 0;
    const long long value = std::strtoll(rest.c_str(), nullptr, 10);
    if (errno == ERANGE || value < -2147483648LL || value > 2147483647LL) return false;
    return value != 0;
  }
  if (!AllOf(hex, "0123456789abcdefABCDEF")) return false;
  const std::string significant = hex.substr(std::min(hex.find_first_not_of('0'), hex.size()));
  if (significant.size() > 8) return false;
  return std::strtoull(hex.c_str(), nullptr, 16) != 0;
}

}  // namespace

void FuzzOne(std::span<const std::uint8_t> bytes) {
  Install();
  const std::string text = Text(bytes);
  Check(DebugSwitchFromText(text) == ModelSwitch(text), "the debug switch follows the rules");
}

}  // namespace lumbra::fuzz
