// The settings file beside the launcher: the editor path and the debug switch.
#include "locate/settings.h"

#include <cstdint>

#include "launch/errors.h"
#include "launch/path_text.h"
#include "launch/run_state.h"
#include "launch/texts.h"
#include "platform/platform.h"

namespace lumbra {

namespace {

const std::string kSection(kSettingsSection);

std::string ReadValue(std::string_view key, std::string_view fallback, const std::string& path) {
  return Sys().GetPrivateProfileStringA(kSection, std::string(key), std::string(fallback), path);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of `text` as a signed 32-bit number; false when it is none.
bool ParseInteger(const std::string& text, std::int64_t& value) {
  std::size_t i = text.find_first_not_of(' ');
  if (i == std::string::npos) return false;

  std::size_t digits = i;
  bool hex = false;
  if (text[i] == '$' || text[i] == 'x' || text[i] == 'X') {
    hex = true;
    digits = i + 1;
  } else if (text[i] == '0' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    digits = i + 2;
  }
  if (hex) {
    if (digits == text.size()) return false;
    std::uint64_t n = 0;
    for (std::size_t k = digits; k < text.size(); ++k) {
      const int d = HexDigit(text[k]);
      if (d < 0) return false;
      n = n * 16 + static_cast<std::uint64_t>(d);
      if (n > 0xFFFFFFFFu) return false;
    }
    value = static_cast<std::int32_t>(static_cast<std::uint32_t>(n));
    return true;
  }

  bool negative = false;
  if (text[i] == '+' || text[i] == '-') {
    negative = text[i] == '-';
    ++digits;
  }
  if (digits == text.size()) return false;
  std::int64_t n = 0;
  for (std::size_t k = digits; k < text.size(); ++k) {
    if (text[k] < '0' || text[k] > '9') return false;
    n = n * 10 + (text[k] - '0');
    if (n > std::int64_t{0x80000000}) return false;
  }
  if (negative) n = -n;
  if (n > 0x7FFFFFFF) return false;
  value = n;
  return true;
}

}  // namespace

bool DebugSwitchFromText(const std::string& text) {
  std::int64_t value = 0;
  return ParseInteger(text, value) && value != 0;
}

void LoadSettings(const std::string& path) {
  S.sGvim = ReadValue(kGvimPathKey, kDefaultGvimPath, path);
  // A relative path's file lies in the launcher's folder: so does its folder.
  S.GvimDir = DirectoryPart(ResolvePath(S.LauncherDir, S.sGvim));
  S.DebugEnabled = DebugSwitchFromText(ReadValue(kDebugKey, "", path));
}

void SaveSettings(const std::string& path) {
  if (!Sys().WritePrivateProfileStringA(kSection, std::string(kGvimPathKey), S.sGvim, path)) {
    Raise<Exception>(Wording().System(path).Own(text::kCannotWrite));
  }
}

}  // namespace lumbra
