// The platform interface on Windows: each operation forwards to the ANSI
// system call of its name.
#pragma once

#include "platform/platform.h"

namespace lumbra {

Platform& Win32();

}  // namespace lumbra
