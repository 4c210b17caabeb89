// The run: its steps in order, the final step on every way out, the exit
// code, and the report of an error that ends the run.
#include "run/run_launcher.h"

#include <functional>
#include <optional>

#include "common/waits.h"
#include "launcher_test.h"

namespace lumbra::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// The settings file opened to be read, and opened again, for writing too, by
// the save.
const char kRead[] = "CreateFileW C:\\tools\\Lumbra.ini 0x80000000 0x7 0x3 0x80";
// The recorded calls are told apart by their text, and this one differs from kRead only in the
// access mask: 0xC0000000 is the read right 0x80000000 with the write right 0x40000000 added. The
// mask has to stay in both texts, or a search for the save would also find the read.
const char kSave[] = "CreateFileW C:\\tools\\Lumbra.ini 0xC0000000 0x7 0x3 0x80";
// A prefix without access flags, so the tests that use it say that the log was created, not with
// which rights.
const char kLogCreate[] = "CreateFileW C:\\tools\\Lumbra.log";
const char kReleaseRunLock[] = "ReleaseMutex Local\\Lumbra.Run";
const char kCloseRunLock[] = "CloseHandle mutex Local\\Lumbra.Run";

// Each test starts with an editor that is both configured and present, so a run with nothing else
// set up ends with 0. A test takes away or breaks only the part it is about, and then drives the
// whole run through ProcessEntry and reads what the fake platform recorded.
class RunTest : public LauncherTest {
 protected:
  void SetUp() override {
    // The base comes first because it puts a new double in place; settings written before it would
    // be lost.
    LauncherTest::SetUp();
    Configure(kGvim);
    Install(kGvim);
  }
  // The registry holds a number where the editor's command line belongs.
  void BreakRegistry() {
    // No executable is installed at this path, so the run finds the configured editor missing and
    // goes on to the registry, where it meets the wrong type. Debug logging is switched on too, so
    // a final step that runs also leaves a log.
    Configure("C:\\gone\\gvim.exe", "1");
    fake.registry = {.type = 4, .data = std::string(4, '\0')};
  }
  // With at(0), a run that showed no message box fails the test with an exception instead of
  // reading past the end of the vector.
  std::string ReportText() const { return fake.messageBoxes.at(0).text; }
  // A fresh run with a usable configured editor, set up further by `script`;
  // gives the exit code.
  int RunWith(const std::function<void()>& script) {
    // Besides clearing the run state, this checks that the double of the previous row is balanced
    // before dropping it. The setup of SetUp goes with the old double and has to be made again
    // below.
    FreshDouble();
    Configure(kGvim);
    Install(kGvim);
    // Runs last so that a row can replace the default settings; Configure overwrites the whole
    // settings file.
    script();
    return ProcessEntry(fake);
  }
  // The eight hex digits of the place in a report's text.
  static std::string PlaceDigits(const std::string& report) {
    // The blanks on both sides matter: a message such as the one on a wrong data type also has a
    // blank and this particle, but no blank after it. The length added below is counted in code
    // page 932 bytes, four here, as the report is in that code page.
    const std::string before = Cp932(" の ");
    const std::size_t at = report.find(before);
    return at == std::string::npos ? "" : report.substr(at + before.size(), 8);
  }
};

// ElementsAre compares both order and number, so a platform call that is added, dropped or moved
// fails this test even when the run's outcome stays the same. The end of the list holds the rule
// in the test's name: the settings are saved and closed before the mutex is released.
TEST_F(RunTest, WithArgumentsStartsAndWaitsForTheEditorThenSavesTheSettingsAllUnderTheMutex) {
  StartWith("a.txt");
  EXPECT_EQ(ProcessEntry(fake), 0);
  // The run's own calls; the queue of its burst, which a lone run holds, has
  // tests of its own.
  std::vector<std::string> calls;
  for (const std::string& call : fake.Calls()) {
    // The wait for the queue's lock can be recognised only by its bound. That bound must therefore
    // differ from the run mutex's 30000 ms, or the run's own wait would be filtered out too and
    // the expected list would no longer match.
    if (call.find("Lumbra.Burst") == std::string::npos &&
        call != "WaitForSingleObject " + std::to_string(kBurstLockWaitMs) &&
        !call.starts_with("MapViewOfFile") && call != "VirtualQuery" && call != "UnmapViewOfFile" &&
        call.find("CloseHandle mapping") == std::string::npos) {
      calls.push_back(call);
    }
  }
  EXPECT_THAT(
      calls,
      ElementsAre("GetCommandLineW", "GetCommandLineA", "GetModuleFileNameW", "GetProcessTimes",
                  // The name another run of the burst would hand over.
                  "GetFullPathNameW a.txt", "CreateMutexA Local\\Lumbra.Run",
                  "WaitForSingleObject 30000", "GetModuleFileNameW", kRead, "ReadFile", "ReadFile",
                  "CloseHandle file", "FindFirstFileA C:\\vim\\vim73\\gvim.exe", "FindClose",
                  // The moment its turn began, against the last hand-over.
                  "GetTickCount",
                  // Runs of the same selection on their way: none.
                  "GetModuleFileNameW", "ListProcesses",
                  // No gvim of its own runs, and no other gvim: its name
                  // needs no bare start.
                  "HeapAlloc 2000", "FindWindowExA 0 VIM_MESSAGES", "HeapFree", "HeapAlloc 2000",
                  "FindWindowExA 0 VIM_MESSAGES", "HeapFree", "GetFullPathNameW a.txt",
                  "GetFileAttributesW C:\\work\\a.txt",
                  // The name the editor will hold it by.
                  "GetFullPathNameW a.txt", "GetFileAttributesW C:\\work\\a.txt",
                  // No editor's server to wait for, and the running editor's
                  // title, for a hand-over that may follow.
                  "HeapAlloc 2000", "FindWindowExA 0 VIM_MESSAGES", "HeapFree", "HeapAlloc 2000",
                  "FindWindowExA 0 VIM_MESSAGES", "HeapFree",
                  "ShellExecuteExA open C:\\vim\\vim73\\gvim.exe --remote-tab-silent  "
                  "\"a.txt\" 1",
                  "WaitForInputIdle 10000", "GetProcessId", "FindWindowExA 0 VIM_MESSAGES",
                  "WaitForSingleObject process 20", "GetExitCodeProcess", "GetTickCount",
                  // No server to confirm it with: it ended, and none runs.
                  "WaitForSingleObject process 0", "HeapAlloc 2000", "FindWindowExA 0 VIM_MESSAGES",
                  "HeapFree", "CloseHandle process",
                  // The moment the burst's files were all handed over, for a
                  // run of the selection that comes after.
                  "GetTickCount", kSave, "ReadFile", "ReadFile", "CloseHandle file",
                  kReleaseRunLock, kCloseRunLock));
  // Each of the queue's steps takes its lock, which a lone run pays for: it
  // arrives, looks, takes its files, marks them handed, notes the hand-over
  // and ends its turn.
  EXPECT_EQ(fake.CountOf("WaitForSingleObject " + std::to_string(kBurstLockWaitMs)), 6u);
}

TEST_F(RunTest, NamesTheCodePageLacksReachTheEditorInUtf16AndTheLogAsQuestionMarks) {
  Configure(kGvim, "1");
  fake.commandLineW = u"\"C:\\tools\\Lumbra.exe\" café.txt \"한국 😀.txt\" 日本.txt";
  fake.commandLine =
      fake.WideCharToMultiByte(win::kCpAcp, 0, *fake.commandLineW, std::nullopt, false)->text;
  EXPECT_EQ(ProcessEntry(fake), 0);
  ASSERT_EQ(fake.shellExecutes.size(), 1u);
  EXPECT_TRUE(fake.shellExecutes[0].wide);
  EXPECT_EQ(fake.shellExecutes[0].wideFile, u"C:\\vim\\vim73\\gvim.exe");
  EXPECT_EQ(fake.shellExecutes[0].wideParameters,
            u"--remote-tab-silent  \"café.txt\" \"한국 😀.txt\" \"日本.txt\"");
  // The log shows the lossy ANSI names while the start above carried the full ones, so a question
  // mark in a log doesn't mean that the editor received it.
  EXPECT_THAT(LogFile(), EndsWith(Cp932("起動引数あり: \"caf?.txt\" \"?? ??.txt\" \"日本.txt\"") +
                                  "\r\n" + Cp932("受け渡し未確認") + "\r\n"));
}

// A report stays open until the user answers it. If the mutex were still held then, other runs
// would wait out their whole bound. The rows cover a run that ends normally with the error box, an
// error in the middle, and an error raised by the final step itself.
TEST_F(RunTest, TheMutexIsLetGoOnEveryWayOutBeforeAnyReport) {
  struct {
    const char* name;
    std::function<void()> script;
    int exitCode;
  } const cases[] = {
      {"the error box", [this] { Configure("C:\\gone\\gvim.exe"); }, 1},
      {"an error while the path is settled", [this] { BreakRegistry(); }, 1},
      {"an error of the final step", [this] { RefuseSettingsWrites(); }, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RunWith(c.script), c.exitCode);
    // The calls come back in the order they were made, so one list shows where the box stands
    // between release and close.
    const std::vector<std::string> calls =
        fake.CallsBeginningWith({kReleaseRunLock, "MessageBoxW", kCloseRunLock});
    // The error box is part of the run; the error report comes after it.
    if (fake.messageBoxes.at(0).type == win::kMbOk) {
      EXPECT_EQ(calls,
                (std::vector<std::string>{"MessageBoxW 0x0", kReleaseRunLock, kCloseRunLock}));
    } else {
      EXPECT_EQ(calls,
                (std::vector<std::string>{kReleaseRunLock, kCloseRunLock, "MessageBoxW 0x2010"}));
    }
  }
}

// What has to be undone depends on how the wait ended. An abandoned mutex passes to the waiter,
// which must release it; after a timeout the run doesn't own it and only closes the handle;
// without a handle there is nothing to wait for, release or close. In all three cases the editor
// is still started.
TEST_F(RunTest, WithoutTheMutexWithinItsBoundTheRunGoesOnWithoutIt) {
  struct {
    const char* name;
    bool refused;
    std::uint32_t wait;
    std::vector<std::string> calls;
  } const cases[] = {
      {"abandoned by a run that ended",
       false,
       win::kWaitAbandoned,
       {"CreateMutexA Local\\Lumbra.Run", "WaitForSingleObject 30000", kReleaseRunLock,
        kCloseRunLock}},
      {"the bound passed",
       false,
       0x102,  // WAIT_TIMEOUT
       {"CreateMutexA Local\\Lumbra.Run", "WaitForSingleObject 30000", kCloseRunLock}},
      {"no mutex to be had", true, win::kWaitObject0, {"CreateMutexA Local\\Lumbra.Run"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RunWith([&] {
                StartWith("a.txt");
                fake.mutexRefused = c.refused;
                fake.mutexWait = c.wait;
              }),
              0);
    EXPECT_EQ(fake.shellExecutes.size(), 1u);
    // The prefix ending in 3 picks out the 30000 ms wait for the mutex and passes over the waits
    // for the editor, which are recorded as "WaitForSingleObject process".
    EXPECT_EQ(fake.CallsBeginningWith({"CreateMutexA Local\\Lumbra.Run", "WaitForSingleObject 3",
                                       kReleaseRunLock, kCloseRunLock}),
              c.calls);
  }
}

// The windows decide, not the processes: process 7 is a gvim.exe in every row, yet the editor is
// started when there is no window or only an untitled one. The title "GVIM1" is enough to count as
// a running editor. The settings are saved whether or not anything was started.
TEST_F(RunTest, WithoutArgumentsScansAndStartsTheEditorOnlyWhenNoneRuns) {
  struct {
    const char* name;
    std::vector<FakeWindow> windows;
    bool started;
  } const cases[] = {
      {"no editor", {}, true},
      {"a main window", {{WindowHandle(11), "a - GVIM", 7}}, false},
      {"an editor without a main window", {{WindowHandle(11), "GVIM1", 7}}, false},
      {"an untitled editor window", {{WindowHandle(11), "", 7}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RunWith([&] {
                fake.windows = c.windows;
                fake.processes[7] = {"gvim.exe", "", false};
              }),
              0);
    std::vector<std::string> expected = {"GetCommandLineA", "EnumWindows"};
    if (c.started) expected.push_back("ShellExecuteExA open C:\\vim\\vim73\\gvim.exe (null) 1");
    expected.push_back(kSave);
    EXPECT_EQ(fake.CallsBeginningWith({"GetCommandLineA", "EnumWindows", "ShellExecuteExA", kSave}),
              expected);
  }
}

// A window that would stop a run without arguments from starting anything has no such effect here:
// the file still has to reach the editor, and that takes a start.
TEST_F(RunTest, ArgumentsMeanNoScanEvenWithAnEditorRunning) {
  StartWith("a.txt");
  AddWindow(11, "a - GVIM", 7);
  EXPECT_EQ(ProcessEntry(fake), 0);
  EXPECT_EQ(fake.CountOf("EnumWindows"), 0u);
  EXPECT_EQ(fake.shellExecutes.size(), 1u);
}

TEST_F(RunTest, AFailedStartEndsTheRunWithExitCodeOneButNoMessageOfItsOwn) {
  struct {
    const char* name;
    const char* arguments;
    std::vector<FakeWindow> windows;
    // The result follows the rule of ShellExecute: only a value above 32 means that the program
    // was started. The rows with 33 and 32 stand on the two sides of that limit. In the last row
    // the 2 would give exit code 1 if a start were tried, so the expected 0 shows that none was.
    std::intptr_t startResult;
    int exitCode;
  } const cases[] = {
      {"files, started", "a.txt", {}, 42, 0},
      {"files, gvim.exe no program", "a.txt", {}, 11, 1},  // ERROR_BAD_FORMAT
      {"bare, started", "", {}, 33, 0},
      {"bare, gvim.exe gone since the test", "", {}, 2, 1},  // ERROR_FILE_NOT_FOUND
      {"bare, at the limit", "", {}, 32, 1},
      {"an editor runs: nothing is started", "", {{WindowHandle(11), "a - GVIM", 7}}, 2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshDouble();
    // Debug logging is on so that the creation of the log shows up as part of the final step.
    Configure(kGvim, "1");
    Install(kGvim);
    StartWith(c.arguments);
    fake.windows = c.windows;
    fake.processes[7] = {"gvim.exe", "", false};
    fake.shellExecuteResult = c.startResult;
    EXPECT_EQ(ProcessEntry(fake), c.exitCode);
    EXPECT_THAT(fake.messageBoxes, IsEmpty());
    // The final step is that of any run: the path written back, the log saved.
    EXPECT_THAT(fake.CallsBeginningWith({kSave, kLogCreate}),
                ElementsAre(kSave, StartsWith(kLogCreate)));
  }
}

TEST_F(RunTest, ARunWithoutTheQueueWhoseFilesTheEditorNeverTakesEndsWithOne) {
  fake.mappingRefused = true;  // no queue: the run acts alone
  // A running gvim's server, idle, that never holds the file.
  fake.windows.push_back({WindowHandle(0x50), "GVIM", 900, true, false, true, "VIM_MESSAGES"});
  // An answer has one digit for each file asked about, 1 for held and 0 for not held, and then a
  // bar. An expression that maps an empty list asks about no file and gets the bar alone; any
  // other is told that this run's one file isn't held, however often it is handed over.
  fake.serverAnswer = [](WindowHandle, const std::string& expression) {
    return std::optional<std::string>(expression.find("map([]") != std::string::npos ? "|" : "0|");
  };
  StartWith("a.txt");
  EXPECT_EQ(ProcessEntry(fake), 1);
  EXPECT_EQ(fake.shellExecutes.size(), 3u);  // handed over, then twice again
  EXPECT_THAT(fake.messageBoxes, IsEmpty());
}

// Only an exit code that was read and isn't zero counts as a failure. A code that can't be read
// and an editor still running after the wait both end the run with 0. With files and no server to
// ask, the log says that the hand-over was not confirmed; a bare start has nothing to confirm.
TEST_F(RunTest, AnEditorThatEndsAtOnceWithAnExitCodeOtherThanZeroEndsTheRunWithOne) {
  struct {
    const char* name;
    const char* arguments;
    // Ten waits are 200 ms, so that editor is still seen to end within the run's wait; 1 << 30
    // waits stand for one that doesn't end.
    int runsForWaits;  // how long the started editor runs, in waits of 20 ms
    // The code is logged as an unsigned decimal number: 0xC0000005 appears as 3221225477. The
    // empty optional stands for a code that can't be read.
    std::optional<std::uint32_t> editorExit;
    int exitCode;
    std::vector<std::string> tail;  // of the log, after its first two lines
  } const cases[] = {
      {"files, exit code 3",
       "a.txt",
       10,
       3,
       1,
       {Cp932("起動引数あり: \"a.txt\""), Cp932("gvim.exe の終了コード=3")}},
      {"bare, a crash",
       "",
       0,
       0xC0000005u,
       1,
       {Cp932("起動引数なし:"), Cp932("gvim.exe の終了コード=3221225477")}},
      {"files, handed over: exit code 0",
       "a.txt",
       2,
       0,
       0,
       {Cp932("起動引数あり: \"a.txt\""), Cp932("受け渡し未確認")}},
      {"the exit code cannot be read",
       "a.txt",
       0,
       std::nullopt,
       0,
       {Cp932("起動引数あり: \"a.txt\""), Cp932("受け渡し未確認")}},
      // Still running after the wait: the editor, its server never named.
      {"bare, still running", "", 1 << 30, 3, 0, {Cp932("起動引数なし:")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshDouble();
    Configure(kGvim, "1");
    Install(kGvim);
    StartWith(c.arguments);
    fake.processRunsForWaits = c.runsForWaits;
    fake.startedExitCode = c.editorExit;
    EXPECT_EQ(ProcessEntry(fake), c.exitCode);
    EXPECT_THAT(fake.messageBoxes, IsEmpty());
    std::vector<std::string> lines;
    const std::string log = LogFile();
    // Only lines closed by CR LF are collected. For "ab\r\ncd\r\n" the ends are found at 2 and 6,
    // the search goes on from 4 and 8, and it stops there with two lines.
    for (std::size_t at = 0, end; (end = log.find("\r\n", at)) != std::string::npos; at = end + 2) {
      lines.push_back(log.substr(at, end - at));
    }
    // This has to be an ASSERT, which leaves the test: with fewer than two lines, the iterator
    // begin() + 2 below would lie past the end.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()), c.tail);
    EXPECT_EQ(StoredGvimPath(), kGvim);
  }
}

TEST_F(RunTest, AfterTheErrorBoxTheFinalStepSavesTheLogButNoPathAndTheExitCodeIsOne) {
  Configure("C:\\gone\\gvim.exe", "1");
  EXPECT_EQ(ProcessEntry(fake), 1);
  // The save is among the calls searched for so that its absence from the expected list is
  // checked: the run has no usable path to write.
  EXPECT_THAT(fake.CallsBeginningWith({"MessageBoxW", kSave, kLogCreate, "WriteFile"}),
              ElementsAre("MessageBoxW 0x0", StartsWith(kLogCreate), StartsWith("WriteFile")));
}

TEST_F(RunTest, ARunWithoutAUsablePathLeavesTheSettingsFileAsItWas) {
  struct {
    const char* name;
    std::function<void()> settings;
  } const cases[] = {
      {"a hand-written value with a typing error",
       [this] {
         Configure("C:\\vim\\vim73\\gvmi.exe", "1");
         // The extra section shows that content the launcher doesn't use survives as well.
         fake.written[std::string(kIniPath)] += "[Other]\r\nkey=kept\r\n";
       }},
      {"an empty value", [this] { Configure(""); }},
      {"no settings file: none is made", [] {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // RunWith is not used here, as it would configure and install a usable editor first, and the
    // last row needs a run without any settings file.
    FreshDouble();
    c.settings();
    const auto before = fake.written;
    EXPECT_EQ(ProcessEntry(fake), 1);
    EXPECT_EQ(fake.messageBoxes.size(), 1u);  // the error box
    EXPECT_EQ(fake.CountOf(kSave), 0u);
    // The first row has logging on and leaves a log, which is no change to the settings. Erasing a
    // log that isn't there does nothing. Comparing the whole map then also catches a settings file
    // made where there was none.
    fake.written.erase(std::string(kLogPath));
    EXPECT_EQ(fake.written, before);
  }
}

// Each row fixes how far the final step gets. The settings are saved before the log, so a refused
// save leaves no log, while a failing log comes after a finished save. The report is always the
// last call, and when two errors occur only the later one is reported.
TEST_F(RunTest, AnErrorEndsTheRunThroughTheFinalStepAndTheReport) {
  const std::string report = "MessageBoxW 0x2010";  // OK, stop sign, task-modal
  struct {
    const char* name;
    std::function<void()> script;
    std::vector<std::string> calls;  // of the start, the final step and the report
    std::string kind;
    std::string message;
  } const cases[] = {
      {"a registry value of another type, while the path is settled",
       [this] { BreakRegistry(); },
       {kSave, "log", "WriteFile", report},
       "ERegistryException",
       "''" + Cp932(" のデータ型が不正です")},
      {"a refused settings write: after the start, and no log",
       [this] {
         Configure(kGvim, "1");
         StartWith("a.txt");
         RefuseSettingsWrites();
       },
       {"ShellExecuteExA", kSave, report},
       "Exception",
       "C:\\tools\\Lumbra.ini" + Cp932(" に書き込めません")},
      {"an error of the final step takes the place of the earlier one",
       [this] {
         BreakRegistry();
         RefuseSettingsWrites();
       },
       {kSave, report},
       "Exception",
       "C:\\tools\\Lumbra.ini" + Cp932(" に書き込めません")},
      {"a log that cannot be created: after the settings were saved",
       [this] {
         Configure(kGvim, "1");
         StartWith("a.txt");
         fake.openErrors[std::string(kLogPath)] = 32;
       },
       {"ShellExecuteExA", kSave, "log", report},
       "EFCreateError",
       Cp932("ファイル ") + "C:\\tools\\Lumbra.log" + Cp932(" を作成できません")},
      {"a diff that one start cannot carry",
       [this] {
         Configure(kGvim, "1");
         std::string files = "-d";
         // Each name adds 96 characters, so 400 of them with "-d" make 38402, more than the 32767
         // that a Windows command line can hold. Plain files would be split over several starts,
         // but a diff needs all its files in one.
         for (int i = 0; i < 400; ++i) files += " C:\\f\\" + std::string(90, 'x');
         StartWith(files);
       },
       {kSave, "log", "WriteFile", report},
       "Exception",
       "gvim.exe" + Cp932(" に渡す引数が長すぎます")},
      {"a buffer of the window scan refused",
       [this] {
         Configure(kGvim, "1");
         AddWindow(11, "a - GVIM", 7);
         fake.failHeapAllocAt = 2;
       },
       {kSave, "log", "WriteFile", report},
       "EOutOfMemory",
       Cp932("メモリが不足しています")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RunWith(c.script), 1);
    std::vector<std::string> calls;
    for (const std::string& call : fake.CallsBeginningWith(
             {"ShellExecuteExA", kSave, kLogCreate, "WriteFile", "MessageBoxW"})) {
      // The start and the log's calls by name alone; the rest whole.
      const std::string name = call.substr(0, call.find(' '));
      // The log's creation is reduced to a word and the start and the write to their names, since
      // their arguments are not what a row is about. The save stays whole because its access mask
      // is what sets it apart from the read.
      calls.push_back(call.starts_with(kLogCreate)                       ? "log"
                      : name == "ShellExecuteExA" || name == "WriteFile" ? name
                                                                         : call);
    }
    EXPECT_EQ(calls, c.calls);
    ASSERT_EQ(fake.messageBoxes.size(), 1u);
    EXPECT_EQ(fake.messageBoxes[0].caption, Cp932("アプリケーション エラー"));
    // The eight digits of the place are copied from the report under test, so their value is not
    // checked; all the text around them must match exactly.
    EXPECT_EQ(ReportText(), c.kind + Cp932("がモジュール ") + "Lumbra.exe" + Cp932(" の ") +
                                PlaceDigits(ReportText()) + Cp932(" で発生しました。") + "\n" +
                                c.message + ".");
  }
}

TEST_F(RunTest, AnErrorWhileSettlingThePathLeavesTheConfiguredPathAndTheLogUpToIt) {
  BreakRegistry();
  EXPECT_EQ(ProcessEntry(fake), 1);
  // The dialog is searched for as well, so the single entry says two things: the registry key is
  // closed although reading its value failed, and the run doesn't go on to ask the user for a
  // path.
  EXPECT_EQ(fake.CallsNamed({"RegCloseKey", "GetOpenFileNameW"}),
            std::vector<std::string>{"RegCloseKey"});
  EXPECT_EQ(StoredGvimPath(), "C:\\gone\\gvim.exe");
  EXPECT_THAT(LogFile(), EndsWith(Cp932("exeが見つからない") + "\r\n"));
  EXPECT_EQ(fake.CountOf("ShellExecuteExA"), 0u);
}

TEST_F(RunTest, AnErrorBeforeAPathWasFoundWritesNoPathTheRunDoesNotHave) {
  struct {
    const char* name;
    std::optional<std::string> file;
    bool saved;  // the save runs, and finds the path it would write already there
  } const cases[] = {
      {"no settings file: none is made", std::nullopt, false},
      {"no key: none is added", "[Initialize]\r\n; mine\r\n", false},
      {"the path read: written back as it was",
       "[Initialize]\r\ngvim_fullpath=C:\\gone\\gvim.exe\r\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshDouble();
    if (c.file) fake.written[std::string(kIniPath)] = *c.file;
    fake.registry = {.type = 4, .data = std::string(4, '\0')};
    const auto before = fake.written;
    EXPECT_EQ(ProcessEntry(fake), 1);
    EXPECT_THAT(ReportText(), ::testing::HasSubstr(Cp932(" のデータ型が不正です")));
    // In the row with a stored path the file is opened for the save although its content stays the
    // same; in the other rows no path was ever read, so there is nothing to write back.
    EXPECT_EQ(fake.CountOf(kSave), c.saved ? 1u : 0u);
    EXPECT_EQ(fake.written, before);
  }
}

TEST_F(RunTest, ASettingsFileThatCannotBeReadEndsTheRunWithoutWritingIt) {
  Configure(kGvim, "1");
  fake.openErrors[std::string(kIniPath)] = 32;  // held open without sharing
  const auto before = fake.written;
  EXPECT_EQ(ProcessEntry(fake), 1);
  EXPECT_THAT(ReportText(), StartsWith("Exception" + Cp932("がモジュール ")));
  EXPECT_THAT(ReportText(), EndsWith("\nC:\\tools\\Lumbra.ini" + Cp932(" を読み込めません") + "."));
  // One open is all that may happen. The file asks for logging, but as it couldn't be read the
  // switch is unknown and no log is created; nor does the run look for an editor elsewhere or
  // write over settings it has not seen.
  EXPECT_EQ(fake.CallsBeginningWith(
                {"CreateFileW", "RegOpenKeyExA", "GetOpenFileNameW", "ShellExecuteExA"}),
            std::vector<std::string>{kRead});
  EXPECT_EQ(fake.written, before);  // neither the settings nor a log
}

TEST_F(RunTest, TheFilesBesideTheLauncherAreReachedByTheirUtf16Names) {
  for (const bool codePage932 : {true, false}) {
    SCOPED_TRACE(codePage932 ? "code page 932" : "code page 1252");
    FreshDouble();
    fake.codePage932 = codePage932;
    // A folder name that neither code page has.
    fake.ownPathW = u"C:\\Users\\한국\\Lumbra.exe";
    fake.ownPath = "C:\\Users\\??\\Lumbra.exe";  // as the ANSI call would give it
    // No editor path is stored, so the run has to take it from the registry and then add the key
    // to this file, which makes the save visible below.
    fake.written["C:\\Users\\한국\\Lumbra.ini"] = "[Initialize]\r\ndebug=1\r\n";
    fake.registry = {.data = std::string(kGvim)};
    Install(kGvim);
    StartWith("a.txt");
    EXPECT_EQ(ProcessEntry(fake), 0);
    EXPECT_THAT(fake.messageBoxes, IsEmpty());
    EXPECT_EQ(fake.written["C:\\Users\\한국\\Lumbra.ini"],
              "[Initialize]\r\ndebug=1\r\ngvim_fullpath=" + std::string(kGvim) + "\r\n");
    // The log's lines stay in the ANSI code page.
    EXPECT_THAT(fake.written["C:\\Users\\한국\\Lumbra.log"],
                StartsWith("ininame=C:\\Users\\??\\Lumbra.ini\r\nsGvim=c:\\\r\n"));
    EXPECT_EQ(fake.CountOf("GetModuleFileNameA"), 0u);
  }
}

// ---- An attached debugger. ----

TEST_F(RunTest, WithoutADebuggerTheFilterIsNeverAsked) {
  BreakRegistry();
  EXPECT_EQ(ProcessEntry(fake), 1);
  EXPECT_EQ(fake.CountOf("FilterLauncherError"), 0u);
  EXPECT_EQ(fake.CountOf("RaiseLauncherError"), 0u);
  EXPECT_EQ(fake.messageBoxes.size(), 1u);
}

// When the filter answers that the search goes on, the error is raised again for the debugger, and
// the launcher does no more itself: no save, no log and no report.
TEST_F(RunTest, ADebuggerThatLetsTheSearchGoOnTakesTheError) {
  BreakRegistry();
  fake.debuggerPresent = true;
  fake.filterAnswer = win::kExceptionContinueSearch;
  EXPECT_EQ(ProcessEntry(fake), 1);
  EXPECT_THAT(
      fake.CallsBeginningWith({"FilterLauncherError", "RaiseLauncherError", kSave, "MessageBoxW"}),
      ElementsAre("FilterLauncherError", "RaiseLauncherError"));
  // The settings have logging on, so a final step that ran would have created the log.
  EXPECT_EQ(fake.CountOf(kLogCreate), 0u);
}

// With any answer but the one that continues the search, the error is not raised again, and the
// run ends as it does without a debugger: the save first, then the report.
TEST_F(RunTest, ADebuggerWithAnotherAnswerLeavesTheReportToTheLauncher) {
  BreakRegistry();
  fake.debuggerPresent = true;
  fake.filterAnswer = 1;  // EXCEPTION_EXECUTE_HANDLER
  EXPECT_EQ(ProcessEntry(fake), 1);
  EXPECT_THAT(
      fake.CallsBeginningWith({"FilterLauncherError", "RaiseLauncherError", kSave, "MessageBoxW"}),
      ElementsAre("FilterLauncherError", kSave, "MessageBoxW 0x2010"));
}

TEST_F(RunTest, ADebuggerIsOfferedAnErrorOfTheFinalStepToo) {
  fake.debuggerPresent = true;
  fake.filterAnswer = win::kExceptionContinueSearch;
  // The path is usable here, so the run gets through its work and the error arises only when the
  // final step writes the settings. That error takes the same way through the filter as one from
  // the middle of the run.
  RefuseSettingsWrites();
  EXPECT_EQ(ProcessEntry(fake), 1);
  EXPECT_THAT(fake.CallsNamed({"FilterLauncherError", "RaiseLauncherError", "MessageBoxW"}),
              ElementsAre("FilterLauncherError", "RaiseLauncherError"));
}

TEST_F(RunTest, ANormalRunWithADebuggerAsksNoFilter) {
  fake.debuggerPresent = true;
  EXPECT_EQ(ProcessEntry(fake), 0);
  EXPECT_EQ(fake.CountOf("FilterLauncherError"), 0u);
  EXPECT_THAT(fake.messageBoxes, IsEmpty());
}

}  // namespace
}  // namespace lumbra::testing
