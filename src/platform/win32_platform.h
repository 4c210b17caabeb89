// The platform interface on Windows: each system call forwards to the call
// of its name, ANSI (...A) unless the name says wide (...W); the launcher's
// own operations are made of such calls.
#pragma once

#include "platform/platform.h"

namespace lumbra {

Platform& Win32();

}  // namespace lumbra
