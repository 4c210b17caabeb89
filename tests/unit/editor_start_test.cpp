// Starting the editor: the call it makes, and how its result is read.
#include "launch/editor_start.h"

#include "launcher_test.h"

namespace lumbra::testing {
namespace {

using StartGvimTest = LauncherTest;

TEST_F(StartGvimTest, OpensTheEditorWithTheParametersOrWithNone) {
  const std::string parameters = "--remote-tab-silent  \"a\"";
  EXPECT_TRUE(StartGvim(std::string(kGvim), &parameters));
  EXPECT_TRUE(StartGvim(std::string(kGvim), nullptr));
  ASSERT_EQ(fake.shellExecutes.size(), 2u);
  EXPECT_EQ(fake.shellExecutes[0].verb, "open");
  EXPECT_EQ(fake.shellExecutes[0].file, kGvim);
  EXPECT_EQ(fake.shellExecutes[0].parameters, parameters);
  EXPECT_EQ(fake.shellExecutes[0].show, win::kSwShowNormal);
  EXPECT_EQ(fake.shellExecutes[1].parameters, std::nullopt);  // null, not empty
  EXPECT_EQ(fake.shellExecutes[1].show, win::kSwShowNormal);
}

TEST_F(StartGvimTest, StartedOnlyWhenTheResultIsAbove32) {
  for (const std::intptr_t result : {0, 2, 31, 32}) {
    SCOPED_TRACE(result);
    fake.shellExecuteResult = result;
    EXPECT_FALSE(StartGvim(std::string(kGvim), nullptr));
  }
  fake.shellExecuteResult = 33;
  EXPECT_TRUE(StartGvim(std::string(kGvim), nullptr));
}

}  // namespace
}  // namespace lumbra::testing
