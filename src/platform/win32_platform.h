// The platform interface on Windows: each operation forwards to the system
// call of its name, ANSI (...A) unless the name says wide (...W).
#pragma once

#include "platform/platform.h"

namespace lumbra {

Platform& Win32();

}  // namespace lumbra
