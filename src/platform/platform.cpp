// The platform in use, chosen once by the process entry.
#include "platform/platform.h"

namespace lumbra {

namespace {
Platform* current = nullptr;
}

Platform& TheSystem() { return *current; }
void UsePlatform(Platform& platform) { current = &platform; }

}  // namespace lumbra
