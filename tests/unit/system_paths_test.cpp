// The launcher's own path and the system folder, read into the launcher's
// buffers: where a path that does not fit is cut, or left out.
#include "common/system_paths.h"

#include "launcher_test.h"

namespace lumbra::testing {
namespace {

using SystemPathsTest = LauncherTest;

TEST_F(SystemPathsTest, OwnPathIsCutToOneUnitLessThanItsBuffer) {
  // 260 units fit beside the NUL; a longer path comes back as its first 260.
  for (const std::size_t length : {3u, 259u, 260u, 261u, 400u}) {
    SCOPED_TRACE(length);
    FreshDouble();
    fake.ownPath = "C:\\" + std::string(length - 3, 'a');
    fake.ownPathW = u"C:\\" + std::u16string(length - 3, u'\x3042');
    const std::size_t kept = std::min<std::size_t>(length, 260);
    EXPECT_EQ(OwnPath(), fake.ownPath.substr(0, kept));
    EXPECT_EQ(OwnPathWide(), fake.ownPathW->substr(0, kept));
  }
}

TEST_F(SystemPathsTest, ASystemFolderThatDoesNotFitIsNone) {
  for (const std::size_t length : {3u, 259u, 260u, 300u}) {
    SCOPED_TRACE(length);
    FreshDouble();
    fake.systemDir = "C:\\" + std::string(length - 3, 's');
    // Its NUL takes the last of the 260 bytes.
    EXPECT_EQ(SystemFolder(), length < 260 ? fake.systemDir : "");
  }
}

}  // namespace
}  // namespace lumbra::testing
