// A platform for the text routines outside the unit tests (fuzz targets,
// benchmarks): it answers code page 932's lead bytes and takes no other
// call. Any other call is a fault of the routine that made it, so it aborts.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "tests/doubles/refusing_platform.h"

namespace lumbra::testing {

inline bool IsLeadByte932(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

class CodePage932Platform : public RefusingPlatform {
 public:
  bool IsDBCSLeadByte(unsigned char byte) override { return IsLeadByte932(byte); }
  void Unexpected(const char* call) override {
    std::fprintf(stderr, "unexpected platform call: %s\n", call);
    std::abort();
  }
};

}  // namespace lumbra::testing
