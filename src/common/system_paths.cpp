// The paths the system gives into a buffer of the launcher's.
#include "common/system_paths.h"

#include <algorithm>
#include <cstdint>

#include "platform/platform.h"

namespace lumbra {

namespace {

// How much of a path buffer of `size` units the system filled, given its
// count: a path cut to fit counts as the whole buffer (and an older system
// leaves out its NUL then), so at most one unit less than the buffer.
std::size_t FilledLength(std::size_t size, std::uint32_t count) {
  return std::min<std::size_t>(count, size - 1);
}

}  // namespace

std::string OwnPath() {
  std::string path(kOwnPathBufferSize, '\0');
  path.resize(FilledLength(path.size(), TheSystem().GetModuleFileNameA(path)));
  return path;
}

std::u16string OwnPathWide() {
  std::u16string path(kOwnPathBufferSize, u'\0');
  path.resize(FilledLength(path.size(), TheSystem().GetModuleFileNameW(path)));
  return path;
}

std::string SystemFolder() {
  std::string folder(kSystemFolderBufferSize, '\0');
  const std::uint32_t length = TheSystem().GetSystemDirectoryA(folder);
  // A count as large as the buffer is the size the folder needs.
  folder.resize(length < folder.size() ? length : 0);
  return folder;
}

}  // namespace lumbra
