// Values of the settings file, which the user edits by hand: the debug
// switch's number and the folder of the editor path.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_platform.h"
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

// The folder as the settings file's rules give it, read character by
// character from the front.
std::string ModelDirectory(const std::string& path) {
  std::size_t last = std::string::npos;      // the last "\" or ":"
  std::size_t previous = std::string::npos;  // the character before it
  std::size_t before = std::string::npos;
  for (const std::size_t at : CharacterStarts(path)) {
    if (path[at] == '\\' || path[at] == ':') {
      last = at;
      previous = before;
    }
    before = at;
  }
  if (last == std::string::npos) return {};
  const bool singleBefore = previous != std::string::npos && previous + 1 == last;
  const bool afterRootMark = singleBefore && (path[previous] == ':' || path[previous] == '\\');
  if (path[last] == '\\' && last > 0 && !afterRootMark) return path.substr(0, last);
  return path.substr(0, last + 1);
}

}  // namespace
}  // namespace lumbra::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lumbra;
  using lumbra::fuzz::Check;
  fuzz::Install<fuzz::FuzzPlatform>();

  const std::string text(reinterpret_cast<const char*>(data), size);
  Check(DebugSwitchFromText(text) == fuzz::ModelSwitch(text), "the debug switch follows the rules");

  const std::string folder = DirectoryPart(text);
  Check(text.compare(0, folder.size(), folder) == 0, "the folder starts the path");
  Check(folder == fuzz::ModelDirectory(text), "the folder follows the rules");
  if (text.find_first_of("\\:") == std::string::npos) {
    Check(folder.empty(), "a bare file name has no folder");
  }
  return 0;
}
