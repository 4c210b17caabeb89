// The recording double of the platform, put together.
#include "tests/doubles/fake_platform.h"

#include <gtest/gtest.h>

namespace lumbra::testing {

// Meant for the end of a test, once the code has let go of everything. ADD_FAILURE does not stop
// the test, so one call reports all that is left; nothing is cleared.
void FakePlatform::ExpectBalanced() const {
  for (const std::string& problem : problems_) ADD_FAILURE() << problem;
  for (const auto& [id, resource] : out_) {
    ADD_FAILURE() << resource.kind << " " << resource.what << " not released";
  }
  if (!heap_.empty()) ADD_FAILURE() << heap_.size() << " heap block(s) not freed";
  if (!mutexesHeld_.empty()) ADD_FAILURE() << "a mutex is still held";
  if (!views_.empty()) ADD_FAILURE() << "a view of shared memory is still mapped";
}

}  // namespace lumbra::testing
