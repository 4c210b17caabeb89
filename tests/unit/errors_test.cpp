// The launcher's errors: an error held where it may not pass (a system
// callback) and raised again after it.
#include "common/errors.h"

#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "common/wording.h"
#include "launcher_test.h"

namespace lumbra::testing {
namespace {

// A window's error is held past the enumeration and raised again as what
// the run's handlers read of it: its kind, message and place, or its what().
TEST(HeldError, RaisesAgainWhatTheRunsHandlersRead) {
  const auto raised = [](const std::function<void()>& raise) {
    HeldError held;
    try {
      raise();
    } catch (...) {
      held.HoldCurrent();
    }
    EXPECT_TRUE(held);
    held.RaiseAgain();
  };
  try {
    raised([] {
      EOutOfMemory error(Wording("out"));
      error.SetPlace(42);
      throw error;
    });
  } catch (const Exception& e) {
    EXPECT_STREQ(e.Kind(), "EOutOfMemory");
    EXPECT_EQ(e.Text().Bytes(), "out");
    EXPECT_EQ(e.Place(), 42u);
  }
  EXPECT_THROW(raised([] { throw std::bad_alloc(); }), std::bad_alloc);
  try {
    raised([] { throw std::length_error(std::string(2000, 'x')); });
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), std::string(1023, 'x'));
  }
  try {
    raised([] { throw 1; });
  } catch (const Exception&) {
    ADD_FAILURE() << "an error of no known type came back as an Exception";
  } catch (const std::exception&) {
    ADD_FAILURE() << "an error of no known type came back as a std::exception";
  } catch (...) {
  }
}

}  // namespace
}  // namespace lumbra::testing
