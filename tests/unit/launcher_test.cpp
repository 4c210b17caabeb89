// Helpers of the unit tests' fixture.
#include "launcher_test.h"

#include <iconv.h>

#include <stdexcept>

#include "tests/doubles/refusing_platform.h"

namespace lumbra::testing {

std::string Cp932(std::string_view utf8) {
  iconv_t convert = iconv_open("CP932", "UTF-8");
  if (convert == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no CP932 in iconv");
  std::string in(utf8);
  std::string out(in.size() * 2 + 1, '\0');
  char* from = in.data();
  char* to = out.data();
  std::size_t fromLeft = in.size();
  std::size_t toLeft = out.size();
  const std::size_t result = iconv(convert, &from, &fromLeft, &to, &toLeft);
  iconv_close(convert);
  if (result == static_cast<std::size_t>(-1)) throw std::runtime_error("not convertible to CP932");
  out.resize(out.size() - toLeft);
  return out;
}

namespace {

class FailingPlatform final : public RefusingPlatform {
 public:
  void Unexpected(const char* call) override {
    ADD_FAILURE() << call << " reached the platform outside a test's double";
  }
};

// Every test starts and ends on the strict platform.
class StrictEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { UsePlatform(StrictPlatform()); }
};

const ::testing::Environment* const kStrict =
    ::testing::AddGlobalTestEnvironment(new StrictEnvironment);

}  // namespace

Platform& StrictPlatform() {
  static FailingPlatform platform;
  return platform;
}

}  // namespace lumbra::testing
