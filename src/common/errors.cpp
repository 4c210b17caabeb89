// The errors a run can end with.
#include "common/errors.h"

namespace lumbra {

void Raise(Wording message, const char* kind) {
  Exception error(std::move(message), kind);
  error.SetPlace(reinterpret_cast<std::uintptr_t>(__builtin_return_address(0)));
  throw error;
}

}  // namespace lumbra
