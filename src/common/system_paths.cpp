// The paths the system gives into a buffer of the launcher's.
#include "common/system_paths.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include "platform/platform.h"

namespace lumbra {

namespace {

// What the system put in `buffer`, given its count: a path cut to fit
// counts as the whole buffer (and an older system leaves out its NUL then),
// so at most one unit less than the buffer is taken.
template <typename Char>
std::basic_string<Char> CutToBuffer(std::span<const Char> buffer, std::uint32_t count) {
  return std::basic_string<Char>(buffer.data(), std::min<std::size_t>(count, buffer.size() - 1));
}

}  // namespace

std::string OwnPath() {
  std::array<char, kOwnPathBufferSize> buffer;
  return CutToBuffer<char>(buffer, Sys().GetModuleFileNameA(buffer));
}

std::u16string OwnPathWide() {
  std::array<char16_t, kOwnPathBufferSize> buffer;
  return CutToBuffer<char16_t>(buffer, Sys().GetModuleFileNameW(buffer));
}

std::string SystemFolder() {
  std::array<char, kSystemFolderBufferSize> buffer;
  const std::uint32_t length = Sys().GetSystemDirectoryA(buffer);
  // A count as large as the buffer is the size the folder needs.
  return length < buffer.size() ? std::string(buffer.data(), length) : std::string();
}

}  // namespace lumbra
