// The debug log: which lines a run collects, in which order, and how they
// are written in the final step.
#include "diag/debug_log.h"

#include <algorithm>
#include <functional>

#include "common/errors.h"
#include "launcher_test.h"
#include "run/run_launcher.h"

namespace lumbra::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Drives the log both on its own functions and through whole runs of ProcessEntry, against a
// platform double that records its calls and keeps written files as text. The lines live in
// TheRun.DebugLog, an optional list: StartLogging makes it, AddLogLine appends to it, and
// SaveDebugLog joins it with LogContent, writes it and drops the list once the write has
// succeeded. A test that fills the list directly must therefore call StartLogging first. The loops
// call FreshDouble before setting anything up, so that no file or call of one case reaches the
// next.
const std::string kLine1 = "ininame=C:\\tools\\Lumbra.ini";

// The script runs after the settings are in place and may add to them; lines is the whole expected
// log, in order and without line ends, so an extra line fails as surely as a missing one.
struct RunLogCase {
  const char* name;
  std::function<void(FakePlatform&)> script;
  std::vector<std::string> lines;
};

// Scripts on the double for the runs below; the settings hold kGvim and
// switch the log on.
void Usable(FakePlatform& f) { f.files[std::string(kGvim)] = {}; }
// Each call puts its window under process 7, so two windows of one script belong to the same
// gvim.exe.
void Window(FakePlatform& f, std::uintptr_t handle, const char* title) {
  f.windows.push_back({WindowHandle(handle), title, 7});
  f.processes[7] = {"gvim.exe", "", false};
}

using LogOfARun = LauncherTest;

TEST_F(LogOfARun, BeginsWithTheSettingsThenTheFallbacksThenOneEnding) {
  // The configured path is logged before it is tested, so this line stays the same in the cases
  // where the file is missing or another path is used in its place.
  const std::string line2 = "sGvim=" + std::string(kGvim);
  const std::string exe = Cp932("exeが見つからない");
  const std::string registry = Cp932("レジストリが見つからない");
  const std::string with = Cp932("起動引数あり:");
  const std::string without = Cp932("起動引数なし:");
  // No editor's server in these runs answers: no delivery is confirmed.
  const std::string unconfirmed = Cp932("受け渡し未確認");
  const std::string all = Cp932("---gvim全部:");
  const std::string main = Cp932("フィルタ後:");
  const RunLogCase cases[] = {
      {"two arguments",
       [](FakePlatform& f) {
         Usable(f);
         // The quotes keep "my notes.txt" one argument; the log puts quotes around a.txt too,
         // though it was typed without them.
         f.commandLine = "Lumbra.exe a.txt \"my notes.txt\"";
       },
       {kLine1, line2, with + " \"a.txt\" \"my notes.txt\"", unconfirmed}},
      {"-d is not shown",
       [](FakePlatform& f) {
         Usable(f);
         // A start with -d asks no server for confirmation, so the log ends with the arguments,
         // without the unconfirmed line of the case above.
         f.commandLine = "Lumbra.exe -d a b";
       },
       {kLine1, line2, with + " \"-d\" \"a\" \"b\""}},
      {"no arguments, no editor", Usable, {kLine1, line2, without}},
      {"a main window and another window",
       [](FakePlatform& f) {
         Usable(f);
         // Each window is logged as it is visited and again at once if it passes the filter, so
         // the second line for window 11 comes before the first for window 12. "GVIM1" does not
         // pass and gets one line.
         Window(f, 11, "a.txt - GVIM");
         Window(f, 12, "GVIM1");
       },
       {kLine1, line2, without, all + "a.txt - GVIM", main + "a.txt - GVIM", all + "GVIM1"}},
      {"registry path used, not logged",
       [](FakePlatform& f) {
         // kGvim is not installed here, so the log tells that the exe was not found, while the
         // path cut from this command is used without a line of its own.
         f.registry = {.data = "\"C:\\reg\\gvim.exe\" \"%1\""};
         f.files["C:\\reg\\gvim.exe"] = {};
         f.commandLine = "Lumbra.exe x";
       },
       {kLine1, line2, exe, with + " \"x\"", unconfirmed}},
      {"all sources fail", [](FakePlatform&) {}, {kLine1, line2, exe, registry}},
      {"registry error",
       [](FakePlatform& f) { f.registry = {.type = 4, .data = std::string(4, '\0')}; },
       {kLine1, line2, exe}},
  };
  for (const RunLogCase& c : cases) {
    SCOPED_TRACE(c.name);
    FreshDouble();
    // Configure must follow FreshDouble, which would discard the settings, and precede the script.
    // In the registry error case the value's type raises inside the run, and the lines collected
    // until then are still written.
    Configure(kGvim, "1");
    c.script(fake);
    ProcessEntry(fake);
    std::string content;
    for (const std::string& line : c.lines) content += line + "\r\n";
    EXPECT_EQ(fake.written[std::string(kLogPath)], content);
    // One write of the log, after its file was made.
    const std::vector<std::string> calls = fake.CallsNamed({"CreateFileW", "WriteFile"});
    // Counting starts at the call that makes the log, so a WriteFile for another file before it,
    // such as the settings, is not taken for a second write of the log.
    const auto log = std::find(calls.begin(), calls.end(),
                               "CreateFileW C:\\tools\\Lumbra.log 0xC0000000 0x0 0x2 0x80");
    ASSERT_NE(log, calls.end());
    EXPECT_EQ(std::count_if(log, calls.end(),
                            [](const std::string& call) { return call.starts_with("WriteFile"); }),
              1);
  }
}

using DebugLogTest = LauncherTest;

TEST_F(DebugLogTest, TheDefaultPathShowsInLineTwo) {
  // Written by hand because Configure would set a path; without one, sGvim falls back to c:\,
  // which is no editor, and the first fallback is logged.
  fake.written[std::string(kIniPath)] = "[Initialize]\r\ndebug=1\r\n";
  StartWith("a.txt");
  ProcessEntry(fake);
  EXPECT_THAT(LogFile(), ::testing::StartsWith(kLine1 + "\r\nsGvim=c:\\\r\n" +
                                               Cp932("exeが見つからない") + "\r\n"));
}

TEST_F(DebugLogTest, SwitchedOffNothingIsCollectedOrWritten) {
  Configure(kGvim, "0");
  // An installed editor and an open window give the run things it would log if the switch were on.
  Install(kGvim);
  AddWindow(11, "a - GVIM", 7);
  EXPECT_EQ(ProcessEntry(fake), 0);
  EXPECT_FALSE(TheRun.DebugLog);
  EXPECT_EQ(fake.CountOf("CreateFileW C:\\tools\\Lumbra.log"), 0u);
  EXPECT_EQ(fake.CountOf("WriteFile"), 0u);
}

// A line added before StartLogging is dropped without an error. The two-part form joins its parts,
// "a=" and "1" giving "a=1", and an entry with a line break inside stays one entry, though it will
// fill two lines of the file.
TEST_F(DebugLogTest, LinesAreAddedOnlyWhileCollecting) {
  AddLogLine("off");  // no list yet
  StartLogging();
  AddLogLine("a=", "1");
  AddLogLine("b\r\nc");  // stored unchanged
  EXPECT_THAT(*TheRun.DebugLog, ElementsAre("a=1", "b\r\nc"));
}

TEST(LogContent, EndsEveryLineWithCarriageReturnAndLineFeed) {
  EXPECT_EQ(LogContent({}), "");
  // An empty entry still gives a line end, and bytes above 0x7F pass through unconverted: 3 + 2 +
  // 4 = 9 bytes.
  EXPECT_EQ(LogContent({"a", "", "\x83\x41"}), "a\r\n\r\n\x83\x41\r\n");
}

TEST_F(DebugLogTest, IsWrittenInOneWriteToAFileCreatedAnew) {
  StartLogging();
  TheRun.DebugLog->assign({"one", "two"});
  SaveDebugLog(u"C:\\tools\\Lumbra.log");
  // "one" and "two" with their line ends are 5 + 5 = 10 bytes, handed over in a single write.
  EXPECT_THAT(fake.Calls(), ElementsAre("CreateFileW C:\\tools\\Lumbra.log 0xC0000000 0x0 0x2 0x80",
                                        "WriteFile 10", "CloseHandle file"));
  EXPECT_EQ(LogFile(), "one\r\ntwo\r\n");
  EXPECT_FALSE(TheRun.DebugLog);
}

// Given a moment, a log last written at or after it keeps its lines, which
// the new ones follow, through a handle that may only append; any other log
// is replaced.
TEST_F(DebugLogTest, FollowsALogWrittenSinceTheMomentGivenAndReplacesAnyOther) {
  const std::string open = "CreateFileW C:\\tools\\Lumbra.log ";
  struct {
    const char* name;
    std::optional<std::uint64_t> joinFrom;
    std::optional<std::uint64_t> written;  // none: no log
    std::string opened;
    std::string content;
  } const cases[] = {
      {"no moment given", std::nullopt, 500, "0xC0000000 0x0 0x2 0x80", "new\r\n"},
      {"written at the moment", 500, 500, "0x4 0x0 0x4 0x80", "old\r\nnew\r\n"},
      {"written after it", 500, 501, "0x4 0x0 0x4 0x80", "old\r\nnew\r\n"},
      {"written before it", 500, 499, "0xC0000000 0x0 0x2 0x80", "new\r\n"},
      {"no log", 500, std::nullopt, "0xC0000000 0x0 0x2 0x80", "new\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshDouble();
    if (c.written) {
      fake.written[std::string(kLogPath)] = "old\r\n";
      fake.lastWriteTimes[std::string(kLogPath)] = *c.written;
    }
    StartLogging();
    TheRun.DebugLog->assign({"new"});
    SaveDebugLog(u"C:\\tools\\Lumbra.log", c.joinFrom);
    // One open per save: the log's age is learned without opening it, and the mode then follows
    // from it. With 500 given, 500 and 501 join while 499 replaces.
    EXPECT_EQ(fake.CallsBeginningWith({"CreateFileW"}), std::vector<std::string>{open + c.opened});
    EXPECT_EQ(LogFile(), c.content);
  }
}

TEST_F(DebugLogTest, IsSavedBesideTheLauncherUnderItsNameWithLog) {
  Configure(kGvim, "1");
  Install(kGvim);
  // The name has no extension but its folder has a dot; cutting at the last dot of the whole path
  // would give C:\Tools.log.
  fake.ownPath = "C:\\Tools.old\\launcher";
  StartWith("a");
  // Configure writes to the usual place, so the settings are copied to where a launcher of this
  // name looks for them.
  fake.written["C:\\Tools.old\\launcher.ini"] = fake.written[std::string(kIniPath)];
  EXPECT_EQ(ProcessEntry(fake), 0);
  EXPECT_EQ(fake.CountOf("CreateFileW C:\\Tools.old\\launcher.log "), 1u);
  EXPECT_THAT(fake.written["C:\\Tools.old\\launcher.log"],
              ::testing::StartsWith("ininame=C:\\Tools.old\\launcher.ini\r\n"));
}

TEST_F(DebugLogTest, AFileThatCannotBeCreatedIsNamedAndNothingIsWritten) {
  StartLogging();
  TheRun.DebugLog->assign({"one"});
  fake.openErrors["D:\\locked\\Lumbra.log"] = 32;
  EXPECT_THAT([] { SaveDebugLog(u"D:\\locked\\Lumbra.log"); },
              Raises("EFCreateError",
                     Cp932("ファイル ") + "D:\\locked\\Lumbra.log" + Cp932(" を作成できません")));
  EXPECT_EQ(fake.CountOf("WriteFile"), 0u);
  // The list outlives a failed save, unlike a successful one, so the lines are still there for the
  // caller.
  EXPECT_TRUE(TheRun.DebugLog);  // not freed
}

TEST_F(DebugLogTest, AFailingOrShortWriteClosesTheFileThenRaises) {
  for (const WriteOutcome outcome : {WriteOutcome::kRefused, WriteOutcome::kShort}) {
    SCOPED_TRACE(outcome == WriteOutcome::kShort ? "short" : "refused");
    FreshDouble();
    fake.writeOutcome = outcome;
    StartLogging();
    TheRun.DebugLog->assign({"one"});
    EXPECT_THAT([] { SaveDebugLog(u"C:\\tools\\Lumbra.log"); },
                Raises("EWriteError", Cp932("ストリームへの書き込みエラー")));
    EXPECT_EQ(fake.Calls().back(), "CloseHandle file");
    // "one" with its line end is 5 bytes; a short write is not continued with the rest but raises
    // like a refused one, after the handle is closed.
    EXPECT_EQ(fake.CountOf("WriteFile 5"), 1u);
  }
}

}  // namespace
}  // namespace lumbra::testing
