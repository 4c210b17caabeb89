// Texts the launcher shows: its own words and the system's, each decoded
// from its own code page.
#include "common/wording.h"

#include "launcher_test.h"

namespace lumbra::testing {
namespace {

using WordingTest = LauncherTest;

TEST_F(WordingTest, KeepsEachPiecesCodePageAndCutsAcrossPieces) {
  // "エラー" of the launcher's, then "Müller" in the system's code page 1252.
  fake.codePage932 = false;
  const Wording whole = Wording(Cp932("エラー")).System("M\xFCller").Own(".");
  EXPECT_EQ(whole.Bytes(), Cp932("エラー") + "M\xFCller.");
  EXPECT_EQ(whole.Wide(), u"エラーMüller.");
  struct {
    std::size_t size;
    std::u16string wide;
  } const cases[] = {
      {0, u""}, {4, u"エラ"}, {6, u"エラー"}, {8, u"エラーMü"}, {99, u"エラーMüller."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    Wording cut = whole;
    cut.CutTo(c.size);
    EXPECT_EQ(cut.Bytes(), whole.Bytes().substr(0, c.size));
    EXPECT_EQ(cut.Wide(), c.wide);
  }
}

TEST_F(WordingTest, TheSystemsTextsConvertBothWays) {
  EXPECT_EQ(WideOfSystem("C:\\\x83\x81"), u"C:\\メ");
  // What the code page lacks becomes "?", never a look-alike.
  EXPECT_EQ(SystemOfWide(u"café メ 😀"), "caf? \x83\x81 ??");
}

}  // namespace
}  // namespace lumbra::testing
