// Helpers of the unit tests' fixture.
#include "launcher_test.h"

#include <stdexcept>

#include "tests/doubles/refusing_platform.h"

namespace lumbra::testing {

std::string Cp932(std::string_view utf8) {
  const std::optional<std::string> bytes = Iconv("CP932", "UTF-8", utf8);
  if (!bytes) throw std::runtime_error("not convertible to CP932");
  return *bytes;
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
