// The paths the system gives into a buffer of the launcher's: its own
// executable's and the system folder. The buffers' sizes are decided here.
#pragma once

#include <cstddef>
#include <string>

namespace lumbra {

// Size of the buffer the launcher's own path is read into, in bytes or
// UTF-16 units: a longer path comes back cut to one unit less.
inline constexpr std::size_t kOwnPathBufferSize = 261;

// Size of the buffer the system folder is read into, in bytes, its NUL
// included: a longer folder is none.
inline constexpr std::size_t kSystemFolderBufferSize = 260;

// The launcher's own executable, in the ANSI code page and in UTF-16.
std::string OwnPath();
std::u16string OwnPathWide();

// The system folder, without a final "\"; empty when the system gives none
// that fits.
std::string SystemFolder();

}  // namespace lumbra
