// Deriving the settings and log paths from the launcher's own path, and the
// text of the error report.
#include "launch/path_text.h"

#include "launch/run_launcher.h"
#include "launcher_test.h"

namespace lumbra::testing {
namespace {

using ReplaceExtensionTest = LauncherTest;

struct ExtensionCase {
  const char* path;
  const char* under932;
  const char* under1252;  // a single-byte code page
};

// 0x95 0x5C is a double-byte character whose second byte is a backslash.
const ExtensionCase kExtensionCases[] = {
    {"C:\\tools\\Lumbra.exe", "C:\\tools\\Lumbra.ini", "C:\\tools\\Lumbra.ini"},
    {"C:\\tools\\a.b.exe", "C:\\tools\\a.b.ini", "C:\\tools\\a.b.ini"},
    {"C:\\tools\\launcher", "C:\\tools\\launcher.ini", "C:\\tools\\launcher.ini"},
    {"C:\\Tools.old\\launcher", "C:\\Tools.old\\launcher.ini", "C:\\Tools.old\\launcher.ini"},
    {"C:\\tools\\Lumbra.", "C:\\tools\\Lumbra.ini", "C:\\tools\\Lumbra.ini"},
    {"C:\\tools\\.exe", "C:\\tools\\.ini", "C:\\tools\\.ini"},
    {"a.b:launcher", "a.b:launcher.ini", "a.b:launcher.ini"},
    {"Lumbra", "Lumbra.ini", "Lumbra.ini"},
    {"", ".ini", ".ini"},
    {"C:\\d.x\\\x95\\a.exe", "C:\\d.x\\\x95\\a.ini", "C:\\d.x\\\x95\\a.ini"},
    {"C:\\d.x\\\x95\\abc", "C:\\d.x\\\x95\\abc.ini", "C:\\d.x\\\x95\\abc.ini"},
    // A dot in front of the character: in code page 932 it is in the file
    // name; in a single-byte code page the 0x5C ends the folder before it.
    {"C:\\d\\a.b\x95\\c", "C:\\d\\a.ini", "C:\\d\\a.b\x95\\c.ini"},
};

TEST_F(ReplaceExtensionTest, OnlyTheLastDotOfTheFileNameCounts) {
  for (const ExtensionCase& c : kExtensionCases) {
    SCOPED_TRACE(c.path);
    fake.codePage932 = true;
    EXPECT_EQ(ReplaceExtension(c.path, ".ini"), c.under932);
    fake.codePage932 = false;
    EXPECT_EQ(ReplaceExtension(c.path, ".ini"), c.under1252);
  }
}

TEST(ErrorReportText, FillsTheFormatWithKindModulePlaceAndMessage) {
  const std::string message = Cp932("ファイル C:\\x.log を作成できません");
  EXPECT_EQ(ErrorReportText("EFCreateError", "Lumbra.exe", 0x00401A2B, message),
            "EFCreateError" + Cp932("がモジュール ") + "Lumbra.exe" + Cp932(" の ") + "00401A2B" +
                Cp932(" で発生しました。") + "\n" + message + ".");
}

TEST(ErrorReportText, PlaceIsEightHexDigits) {
  for (const auto& [place, digits] : {std::pair<std::uintptr_t, const char*>{0, "00000000"},
                                      {0xABCDEF12, "ABCDEF12"},
                                      {0x1F, "0000001F"}}) {
    SCOPED_TRACE(digits);
    EXPECT_THAT(ErrorReportText("E", "m", place, ""),
                ::testing::HasSubstr(Cp932(" の ") + digits + Cp932(" で")));
  }
}

TEST(ErrorReportText, AddsAFullStopOnlyToAMessageThatLacksOne) {
  struct {
    const char* message;
    const char* ending;
  } const cases[] = {
      {"abc", "\nabc."}, {"abc.", "\nabc."}, {"a...", "\na..."}, {"", "\n"}, {"abc. ", "\nabc. ."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_THAT(ErrorReportText("E", "m", 0, c.message), ::testing::EndsWith(c.ending));
  }
  // A Japanese full stop is not ".".
  EXPECT_THAT(ErrorReportText("E", "m", 0, Cp932("失敗。")),
              ::testing::EndsWith(Cp932("失敗。") + "."));
}

TEST(ErrorReportText, IsCutTo1023Bytes) {
  const std::string head = ErrorReportText("E", "m", 0, "");
  const std::string report = ErrorReportText("E", "m", 0, std::string(2000, 'x'));
  EXPECT_EQ(report.size(), 1023u);
  EXPECT_EQ(report, head + std::string(1023 - head.size(), 'x'));
  // Just fitting: 1023 bytes with the added stop, nothing cut.
  const std::string fits(1022 - head.size(), 'y');
  EXPECT_EQ(ErrorReportText("E", "m", 0, fits), head + fits + ".");
}

}  // namespace
}  // namespace lumbra::testing
