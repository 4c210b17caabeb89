// The editor's file association as any installer may have stored it: the
// value's type, its reported size and its bytes, the expansion of an
// expandable value, then the path taken out of it, for the association and
// the "Open with" entry alike.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/errors.h"
#include "fuzz/fuzz_target.h"
#include "locate/editor_path.h"

namespace lumbra::fuzz {
namespace {

constexpr RegistryKey kOpenKey{0x1234};
constexpr long kErrorMoreData = 234;

// The one variable of the environment, as the system expands it.
std::string Expand(const std::string& text) {
  std::string result;
  for (std::size_t i = 0; i < text.size();) {
    if (text.compare(i, 3, "%V%") == 0) {
      result += "C:\\Vim";
      i += 3;
    } else {
      result += text[i++];
    }
  }
  return result;
}

// One stored default value, served as RegQueryValueExA serves it.
class RegistryPlatform : public FuzzPlatform {
 public:
  bool opens = true;
  bool present = true;
  std::uint32_t type = win::kRegSz;
  std::uint32_t reportedSize = 0;  // what the first query tells
  std::string data;                // what the read gives
  int opened = 0;
  int closed = 0;
  bool expansionFails = false;
  std::size_t growth = 0;  // what the expansion grew by after its size was asked

  std::uint32_t ExpandEnvironmentStringsA(const std::string& source,
                                          std::span<char> expanded) override {
    Check(type == win::kRegExpandSz, "only an expandable value is expanded");
    Check(closed == opened, "the key is closed before the expansion");
    Check(source.find('\0') == std::string::npos, "the text to expand ends at its first zero");
    if (expansionFails) return 0;
    std::string result = Expand(source);
    if (!expanded.empty()) result.append(growth, 'x');
    const auto needed = static_cast<std::uint32_t>(result.size() + 1);
    if (expanded.size() < needed) return needed;
    std::memcpy(expanded.data(), result.c_str(), needed);
    return needed;
  }

  OpenedKey RegOpenKeyExA(RegistryKey root, const std::string&, std::uint32_t) override {
    Check(root == win::kClassesRoot, "the association is looked up under HKEY_CLASSES_ROOT");
    if (!opens) return {2};
    ++opened;
    return {win::kErrorSuccess, kOpenKey};
  }

  QueriedValue RegQueryValueExA(RegistryKey key, const std::string& name,
                                std::span<char> buffer) override {
    Check(key == kOpenKey && closed == 0, "the value is read from the open key");
    Check(name.empty(), "the default value is read");
    if (!present) return {2};
    if (buffer.empty()) return {win::kErrorSuccess, type, reportedSize};
    const auto size = static_cast<std::uint32_t>(data.size());
    if (data.size() > buffer.size()) return {kErrorMoreData, type, size};
    std::memcpy(buffer.data(), data.data(), data.size());
    return {win::kErrorSuccess, type, size};
  }

  void RegCloseKey(RegistryKey key) override {
    Check(key == kOpenKey, "the open key is closed");
    ++closed;
  }
};

// ASCII letters folded by arithmetic on the letter's distance from "A".
std::string Lower(std::string text) {
  for (char& c : text) {
    if (static_cast<unsigned char>(c - 'A') < 26) c = static_cast<char>('a' + (c - 'A'));
  }
  return text;
}

void CheckPathFromCommand(const std::string& command) {
  const std::string path = GvimPathFromCommand(command);
  const std::size_t at = Lower(command).find("gvim.exe");
  if (at == std::string::npos) {
    Check(path == command, "a command without gvim.exe comes back whole");
    return;
  }
  Check(path.find('"') == std::string::npos, "no double quote is left");
  Check(Lower(path).size() >= 8 && Lower(path).ends_with("gvim.exe"),
        "the path ends with gvim.exe");
  std::string expected;
  for (std::size_t i = 0; i < at + 8; ++i) {
    if (command[i] != '"') expected.push_back(command[i]);
  }
  Check(path == expected, "the command is cut after its first gvim.exe, quotes removed");
  Check(NamesGvimExe(path), "the text part of the usability test accepts the path");
}

}  // namespace

void FuzzOne(std::span<const std::uint8_t> bytes) {
  auto& registry = Install<RegistryPlatform>();

  FuzzedDataProvider input(bytes.data(), bytes.size());
  registry.opens = input.ConsumeIntegralInRange<int>(0, 15) != 0;
  registry.present = input.ConsumeIntegralInRange<int>(0, 15) != 0;
  const std::uint32_t types[] = {win::kRegSz, win::kRegExpandSz, 0, 3, 4, 7, 11};
  registry.type = input.PickValueInArray(types);
  registry.expansionFails = input.ConsumeIntegralInRange<int>(0, 15) == 0;
  registry.growth = input.ConsumeIntegralInRange<int>(0, 15) == 0 ? 1 : 0;
  // Mostly the true size; sometimes one that changed between the two queries.
  const std::int64_t drift = input.ConsumeIntegralInRange<int>(-2, 2);
  registry.data = input.ConsumeRemainingBytesAsString();
  registry.reportedSize = static_cast<std::uint32_t>(
      std::max<std::int64_t>(0, static_cast<std::int64_t>(registry.data.size()) + drift));

  CheckPathFromCommand(registry.data);

  std::string path;
  bool raised = false;
  try {
    path = GvimPathFromRegistry();
  } catch (const ERegistryException&) {
    raised = true;
  }
  Check(registry.closed == registry.opened, "the key is closed on every way out");

  // The "Open with" entry holding the same value: read the same way, and
  // what would raise for the association is only no path there.
  registry.opened = registry.closed = 0;
  const std::string entryPath = GvimPathFromEditEntry();
  Check(registry.closed == registry.opened, "the entry's key is closed on every way out");
  Check(entryPath == (raised ? "" : path), "the entry gives the association's path, or none");

  const bool readable = registry.opens && registry.present && registry.reportedSize > 0;
  if (!readable) {
    Check(!raised && path.empty(), "no readable value gives empty text");
    return;
  }
  const bool fits = registry.data.size() <= registry.reportedSize;
  const bool text = registry.type == win::kRegSz || registry.type == win::kRegExpandSz;
  Check(raised == !(fits && text), "an unreadable value or one of another type raises");
  if (raised) return;
  std::string stored = registry.data.substr(0, registry.data.find('\0'));
  if (registry.type == win::kRegExpandSz && !stored.empty()) {
    const bool expands = !registry.expansionFails && registry.growth == 0;
    stored = expands ? Expand(stored) : "";
  }
  Check(path == (stored.empty() ? stored : GvimPathFromCommand(stored)),
        "the path comes from the text before the first zero byte, expanded when expandable");
}

}  // namespace lumbra::fuzz
