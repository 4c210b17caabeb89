// The launcher's own texts: every literal, byte for byte, against the
// Japanese text converted to code page 932 here.
#include "common/texts.h"

#include "launcher_test.h"

namespace lumbra::testing {
namespace {

// Holds a table that pairs each listed constant with the same text in UTF-8; one test converts the
// UTF-8 side with Cp932 and compares it with the constant. The table is filled by hand, so a new
// constant is checked only once it has a row here.
struct TextCase {
  const char* name;
  std::string_view bytes;
  const char* reads;  // UTF-8
};

// Spaces and quote marks at the ends are part of the texts, as in " の " or the quote that opens
// the kGetDataFailed row; a row that drops one fails.
const TextCase kTexts[] = {
    {"kErrorReportTitle", text::kErrorReportTitle, "アプリケーション エラー"},
    {"kReportAtModule", text::kReportAtModule, "がモジュール "},
    {"kReportAtPlace", text::kReportAtPlace, " の "},
    {"kReportOccurred", text::kReportOccurred, " で発生しました。"},
    {"kCannotWrite", text::kCannotWrite, " に書き込めません"},
    {"kCannotRead", text::kCannotRead, " を読み込めません"},
    {"kFilePrefix", text::kFilePrefix, "ファイル "},
    {"kCannotCreate", text::kCannotCreate, " を作成できません"},
    {"kStreamWriteError", text::kStreamWriteError, "ストリームへの書き込みエラー"},
    {"kInvalidDataType", text::kInvalidDataType, "' のデータ型が不正です"},
    {"kGetDataFailed", text::kGetDataFailed, "' の取得に失敗しました"},
    {"kArgumentsTooLong", text::kArgumentsTooLong, " に渡す引数が長すぎます"},
    {"kOutOfMemory", text::kOutOfMemory, "メモリが不足しています"},
    {"kErrorBoxTitle", text::kErrorBoxTitle, "エラー"},
    {"kPlaceNotFound", text::kPlaceNotFound, "の場所が特定できませんでした。"},
    {"kIsInvalid", text::kIsInvalid, " は不正"},
    {"kPleaseSpecify", text::kPleaseSpecify, " を指定して下さい"},
    {"kLogExeNotFound", text::kLogExeNotFound, "exeが見つからない"},
    {"kLogRegistryNotFound", text::kLogRegistryNotFound, "レジストリが見つからない"},
    {"kLogWithArguments", text::kLogWithArguments, "起動引数あり:"},
    {"kLogWithoutArguments", text::kLogWithoutArguments, "起動引数なし:"},
    {"kLogEditorWindow", text::kLogEditorWindow, "---gvim全部:"},
    {"kLogMainWindow", text::kLogMainWindow, "フィルタ後:"},
    {"kLogExitCode", text::kLogExitCode, " の終了コード="},
    {"kLogRunningGvim", text::kLogRunningGvim, "実行中のgvim="},
};

TEST(Texts, EveryLiteralIsItsJapaneseTextInCodePage932) {
  // The trace names the row, as bytes in code page 932 are hard to read in a failure message.
  // EXPECT_EQ lets the loop go on, so one run reports every row that differs.
  for (const TextCase& t : kTexts) {
    SCOPED_TRACE(t.name);
    EXPECT_EQ(t.bytes, Cp932(t.reads));
  }
}

}  // namespace
}  // namespace lumbra::testing
