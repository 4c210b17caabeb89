// The recording double's part of the registry, which the launcher only
// reads: the association's key and the "Open with" entry's.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "tests/doubles/fake_files.h"

namespace lumbra::testing {

struct FakeRegistryValue {
  long openResult = win::kErrorSuccess;  // anything else: the key cannot be opened
  bool present = true;                   // the default value exists
  std::uint32_t type = win::kRegSz;
  std::string data = "";  // as stored, terminating NUL included when wanted
  bool dataReadFails = false;
};

class FakeRegistry : public FakeFiles {
 public:
  // ---- The script. ----
  // The default values of the association's key and of the "Open with"
  // entry's key (...\\shell\\edit\\command); ERROR_FILE_NOT_FOUND: no such key.
  FakeRegistryValue registry{.openResult = 2};
  FakeRegistryValue editEntry{.openResult = 2};

  // ---- The platform. ----
  // Registry: read only.
  OpenedKey RegOpenKeyExA(RegistryKey root, const std::string& subKey,
                          std::uint32_t access) override;
  QueriedValue RegQueryValueExA(RegistryKey key, const std::string& name,
                                std::span<char> data) override;
  void RegCloseKey(RegistryKey key) override;

 protected:
  // The value that a key of this name holds: the edit entry's or the association's.
  const FakeRegistryValue& RegistryValueAt(const std::string& subKey) const;
};

}  // namespace lumbra::testing
