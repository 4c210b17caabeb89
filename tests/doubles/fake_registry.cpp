// The recording double's part of the registry.
#include "tests/doubles/fake_registry.h"

#include <cstring>

#include "tests/doubles/fake_text.h"

namespace lumbra::testing {

using fake_text::Hex;
using fake_text::Id;
using fake_text::Number;

// ---- Registry: read only. ----

const FakeRegistryValue& FakeRegistry::RegistryValueAt(const std::string& subKey) const {
  // Only the end of the key's name decides, compared with case, and the root plays no part: a key
  // ending in \shell\open\command still gives the association's value.
  return subKey.ends_with("\\shell\\edit\\command") ? editEntry : registry;
}

OpenedKey FakeRegistry::RegOpenKeyExA(RegistryKey root, const std::string& subKey,
                                      std::uint32_t access) {
  const std::string rootName =
      root == win::kClassesRoot ? "HKCR" : Hex(static_cast<std::uint32_t>(root));
  Record("RegOpenKeyExA " + rootName + " " + subKey + " " + Hex(access));
  const long openResult = RegistryValueAt(subKey).openResult;
  if (openResult != win::kErrorSuccess) return {openResult, win::kNoKey};
  // The subkey is kept with the handle, so that RegQueryValueExA can find the same scripted value
  // from the handle alone.
  return {win::kErrorSuccess, RegistryKey(Give("key", subKey))};
}

QueriedValue FakeRegistry::RegQueryValueExA(RegistryKey key, const std::string& name,
                                            std::span<char> data) {
  Record("RegQueryValueExA '" + name + "' " + (data.empty() ? "null" : Number(data.size())));
  if (!out_.contains(Id(key)) || out_[Id(key)].kind != "key") {
    problems_.push_back("RegQueryValueExA on a key that is not open");
    return {6};  // ERROR_INVALID_HANDLE
  }
  const FakeRegistryValue& value = RegistryValueAt(out_[Id(key)].what);
  constexpr long kFileNotFound = 2;
  constexpr long kMoreData = 234;
  if (!value.present) return {kFileNotFound};
  const auto size = static_cast<std::uint32_t>(value.data.size());
  // An empty buffer asks for the size only. It is answered before dataReadFails is looked at, so a
  // script can let the size query succeed and the read after it fail.
  if (data.empty()) return {win::kErrorSuccess, value.type, size};
  // A value of 12 bytes read into a buffer of 8 gives 234 and the size 12, with nothing copied.
  if (value.dataReadFails || data.size() < value.data.size()) return {kMoreData, value.type, size};
  // The bytes go over exactly as scripted; data stored without a NUL arrives without one.
  std::memcpy(data.data(), value.data.data(), value.data.size());
  return {win::kErrorSuccess, value.type, size};
}

void FakeRegistry::RegCloseKey(RegistryKey key) {
  Record("RegCloseKey");
  TakeBack(Id(key), "key", "RegCloseKey");
}

}  // namespace lumbra::testing
