// The report of an error that ends a run: its text and its box.
#include "run/error_report.h"

#include <algorithm>

#include "common/texts.h"
#include "launcher_test.h"

namespace lumbra::testing {
namespace {

// The report's text as bytes, for a message of the launcher's own bytes.
std::string ReportText(const std::string& kind, const std::string& module, std::uintptr_t place,
                       const std::string& message) {
  return ErrorReportText(kind, module, place, Wording(message)).Bytes();
}

TEST(ErrorReportText, FillsTheFormatWithKindModulePlaceAndMessage) {
  const std::string message = Cp932("ファイル C:\\x.log を作成できません");
  EXPECT_EQ(ReportText("EFCreateError", "Lumbra.exe", 0x00401A2B, message),
            "EFCreateError" + Cp932("がモジュール ") + "Lumbra.exe" + Cp932(" の ") + "00401A2B" +
                Cp932(" で発生しました。") + "\n" + message + ".");
}

TEST(ErrorReportText, PlaceIsEightHexDigits) {
  for (const auto& [place, digits] : {std::pair<std::uintptr_t, const char*>{0, "00000000"},
                                      {0xABCDEF12, "ABCDEF12"},
                                      {0x1F, "0000001F"}}) {
    SCOPED_TRACE(digits);
    EXPECT_THAT(ReportText("E", "m", place, ""),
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
    EXPECT_THAT(ReportText("E", "m", 0, c.message), ::testing::EndsWith(c.ending));
  }
  // A Japanese full stop is not ".".
  EXPECT_THAT(ReportText("E", "m", 0, Cp932("失敗。")), ::testing::EndsWith(Cp932("失敗。") + "."));
}

TEST(ErrorReportText, IsCutTo1023Bytes) {
  const std::string head = ReportText("E", "m", 0, "");
  const std::string report = ReportText("E", "m", 0, std::string(2000, 'x'));
  EXPECT_EQ(report.size(), 1023u);
  EXPECT_EQ(report, head + std::string(1023 - head.size(), 'x'));
  // Just fitting: 1023 bytes with the added stop, nothing cut.
  const std::string fits(1022 - head.size(), 'y');
  EXPECT_EQ(ReportText("E", "m", 0, fits), head + fits + ".");
}

using ErrorReportBoxTest = LauncherTest;

TEST_F(ErrorReportBoxTest, ReadsRightWhateverTheSystemsCodePage) {
  // The launcher's words come from code page 932; the module's name and the
  // path in the message from the system's, here 1252.
  fake.codePage932 = false;
  fake.ownPath = "C:\\Programme\\L\xFCmbra.exe";  // "ü" in code page 1252
  ShowErrorReport("EFCreateError", 0x1F,
                  Wording(text::kFilePrefix).System("C:\\caf\xE9.log").Own(text::kCannotCreate));
  ASSERT_EQ(fake.messageBoxes.size(), 1u);
  EXPECT_EQ(fake.messageBoxes[0].wideCaption, u"アプリケーション エラー");
  EXPECT_EQ(fake.messageBoxes[0].wideText,
            u"EFCreateErrorがモジュール Lümbra.exe の 0000001F で発生しました。\n"
            u"ファイル C:\\café.log を作成できません.");
  // MB_OK | MB_ICONHAND | MB_TASKMODAL as Windows numbers them: the stop
  // sign, and a box that keeps the run's other windows from taking input.
  // Written out, so that a wrong value behind the names shows too.
  EXPECT_EQ(fake.messageBoxes[0].type, 0x00000010u | 0x00002000u);
}

TEST_F(ErrorReportBoxTest, TheCutTo1023BytesKeepsWholeCharacters) {
  // A message of two-byte characters, placed so that byte 1023 of the report
  // is the first byte of one: it goes whole, and the text still converts.
  const std::string a = Cp932("あ");
  const std::size_t head = ReportText("E", "m", 0, "").size();
  const std::string pad((1023 - head) % 2 == 0 ? 1 : 0, 'x');
  std::string message = pad;
  while (message.size() < 1100) message += a;
  for (const bool own : {true, false}) {
    SCOPED_TRACE(own ? "the launcher's words" : "the system's bytes");
    FreshDouble();
    const Wording wording = own ? Wording(message) : Wording().System(message);
    const std::string report = ErrorReportText("E", "m", 0, wording).Bytes();
    EXPECT_EQ(report.size(), 1022u);
    EXPECT_EQ(report.substr(report.size() - 2), a);
    fake.ownPath = "C:\\m";
    ShowErrorReport("E", 0, wording);
    ASSERT_EQ(fake.messageBoxes.size(), 1u);
    // Before, the last piece converted to nothing: the message was lost.
    const std::u16string& shown = fake.messageBoxes[0].wideText;
    EXPECT_EQ(std::count(shown.begin(), shown.end(), u'あ'),
              static_cast<long>((1022 - head - pad.size()) / 2));
  }
}

}  // namespace
}  // namespace lumbra::testing
