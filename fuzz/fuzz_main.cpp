// The entry libFuzzer calls, shared by every target.
#include "fuzz/fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  lumbra::fuzz::FuzzOne({data, size});
  return 0;
}
