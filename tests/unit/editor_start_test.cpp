// Starting the editor: the calls a start makes, how its result is read, the
// wait for the started editor, and the starts that hand over more arguments
// than one command line can carry.
#include "launch/editor_start.h"

#include "launch/command_line.h"
#include "launch/delivery.h"
#include "launcher_test.h"

namespace lumbra::testing {
namespace {

using ::testing::ElementsAre;

using StartGvimTest = LauncherTest;

TEST_F(StartGvimTest, StartsTheEditorThenWaitsForItAndClosesItsHandle) {
  EXPECT_TRUE(AwaitEditor(BeginGvim(std::string(kGvim), Word("--remote-tab-silent  \"a\""))));
  EXPECT_TRUE(StartGvim(std::string(kGvim)));
  EXPECT_THAT(
      fake.Calls(),
      ElementsAre("ShellExecuteExA open C:\\vim\\vim73\\gvim.exe --remote-tab-silent  \"a\" 1",
                  "WaitForInputIdle 10000", "GetProcessId", "FindWindowExA 0 VIM_MESSAGES",
                  "WaitForSingleObject process 20", "GetExitCodeProcess", "CloseHandle process",
                  "ShellExecuteExA open C:\\vim\\vim73\\gvim.exe (null) 1",  // null, not empty
                  "WaitForInputIdle 10000", "GetProcessId", "FindWindowExA 0 VIM_MESSAGES",
                  "WaitForSingleObject process 20", "GetExitCodeProcess", "CloseHandle process"));
  EXPECT_EQ(fake.shellExecutes.at(0).show, win::kSwShowNormal);
}

TEST_F(StartGvimTest, StartedOnlyWhenTheCallSucceedsAbove32AndWaitsOnlyForAHandle) {
  struct {
    std::intptr_t result;  // hInstApp
    bool givesProcess;
    bool started;
    std::vector<std::string> after;      // the calls after the start
    std::optional<bool> succeeded = {};  // the call's own result; unset: as the system has it
  } const cases[] = {
      {42,
       true,
       true,
       {"WaitForInputIdle 10000", "GetProcessId", "FindWindowExA 0 VIM_MESSAGES",
        "WaitForSingleObject process 20", "GetExitCodeProcess", "CloseHandle process"}},
      {33, false, true, {}},  // a program the system gives no handle of: no wait
      {32, true, false, {}},  // SE_ERR_DLLNOTFOUND
      {2, true, false, {}},   // file not found
      {0, true, false, {}},   // out of memory
      // A call that failed started nothing, whatever it left in hInstApp.
      {42, true, false, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    FreshDouble();
    fake.shellExecuteResult = c.result;
    fake.shellExecuteSucceeded = c.succeeded;
    fake.startGivesProcess = c.givesProcess;
    EXPECT_EQ(static_cast<bool>(StartGvim(std::string(kGvim))), c.started);
    std::vector<std::string> calls = fake.Calls();
    calls.erase(calls.begin());
    EXPECT_EQ(calls, c.after);
  }
}

// The wait for input is only a courtesy to the caller: running out of time leaves the start a
// success, and the handle is still closed last.
TEST_F(StartGvimTest, AWaitThatRunsOutIsNoFailure) {
  fake.inputIdleResult = 0x102;  // WAIT_TIMEOUT
  EXPECT_TRUE(StartGvim(std::string(kGvim)));
  EXPECT_EQ(fake.Calls().back(), "CloseHandle process");
}

TEST_F(StartGvimTest, AnEditorReadyForInputIsAwaitedUntilItEndsOrHasNamedItsServer) {
  // Another editor's server, and the started one's, not yet named and then
  // named; the started process is 7000.
  const FakeWindow otherServer{.handle = WindowHandle{1},
                               .title = "GVIM",
                               .processId = 6000,
                               .visible = false,
                               .className = "VIM_MESSAGES"};
  const FakeWindow unnamed{.handle = WindowHandle{2},
                           .title = "",
                           .processId = 7000,
                           .visible = false,
                           .className = "VIM_MESSAGES"};
  FakeWindow named = unnamed;
  named.handle = WindowHandle{3};
  named.title = "GVIM1";
  named.existsAfterWaits = 3;
  const FakeWindow mainWindow{
      .handle = WindowHandle{4}, .title = "a.txt - GVIM", .processId = 7000};
  struct {
    const char* name;
    std::vector<FakeWindow> windows;
    int runsForWaits;
    std::uint32_t inputIdle;
    std::size_t waits;  // for the process to end, of 20 ms each
  } const cases[] = {
      {"a client: it hands over to the running editor and ends", {otherServer}, 2, 0, 3},
      {"the editor: until its server is named", {otherServer, unnamed, named}, 1 << 30, 0, 3},
      {"a main window is no server", {mainWindow}, 1 << 30, 0, 500},
      {"never named: at most the bound", {unnamed}, 1 << 30, 0, 500},
      {"not ready for input within its bound: no more waits", {}, 1 << 30, 0x102, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshDouble();
    fake.windows = c.windows;
    fake.processRunsForWaits = c.runsForWaits;
    fake.inputIdleResult = c.inputIdle;
    EXPECT_TRUE(AwaitEditor(BeginGvim(std::string(kGvim), Word("--remote-tab-silent  \"a\""))));
    EXPECT_EQ(fake.CountOf("WaitForSingleObject"), c.waits);
    EXPECT_EQ(fake.Calls().back(), "CloseHandle process");
  }
}

TEST_F(StartGvimTest, AnEditorThatEndsWithinTheWaitIsAskedItsExitCode) {
  struct {
    const char* name;
    std::uint32_t inputIdle;
    int runsForWaits;
    std::optional<std::uint32_t> exitCode;
    bool done;
    std::vector<std::string> after;  // the calls after the start
  } const cases[] = {
      {"ended with 3",
       0,
       0,
       3,
       false,
       {"WaitForInputIdle 10000", "GetProcessId", "FindWindowExA 0 VIM_MESSAGES",
        "WaitForSingleObject process 20", "GetExitCodeProcess", "CloseHandle process"}},
      {"ended with 0",
       0,
       0,
       0,
       true,
       {"WaitForInputIdle 10000", "GetProcessId", "FindWindowExA 0 VIM_MESSAGES",
        "WaitForSingleObject process 20", "GetExitCodeProcess", "CloseHandle process"}},
      // WAIT_FAILED: never ready for input; it may have ended already.
      {"not ready, ended with 3",
       0xFFFFFFFFu,
       0,
       3,
       false,
       {"WaitForInputIdle 10000", "WaitForSingleObject process 0", "GetExitCodeProcess",
        "CloseHandle process"}},
      // 1: gvim's code when it stops at an error in its arguments.
      {"not ready, ended with 1",
       0xFFFFFFFFu,
       0,
       1,
       false,
       {"WaitForInputIdle 10000", "WaitForSingleObject process 0", "GetExitCodeProcess",
        "CloseHandle process"}},
      {"not ready, still running",
       0xFFFFFFFFu,
       1,
       3,
       true,
       {"WaitForInputIdle 10000", "WaitForSingleObject process 0", "CloseHandle process"}},
      {"not ready within its bound",
       0x102,
       0,
       3,
       true,
       {"WaitForInputIdle 10000", "CloseHandle process"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshDouble();
    fake.inputIdleResult = c.inputIdle;
    fake.processRunsForWaits = c.runsForWaits;
    fake.startedExitCode = c.exitCode;
    const StartOutcome outcome = StartGvim(std::string(kGvim));
    EXPECT_TRUE(outcome.started);
    EXPECT_EQ(static_cast<bool>(outcome), c.done);
    EXPECT_EQ(outcome.failedExitCode, c.done ? std::nullopt : c.exitCode);
    std::vector<std::string> calls = fake.Calls();
    calls.erase(calls.begin());
    EXPECT_EQ(calls, c.after);
  }
}

TEST_F(StartGvimTest, UnicodeParametersGoThroughTheWideStartWithThePathConverted) {
  EXPECT_TRUE(AwaitEditor(
      BeginGvim("C:\\\x83\x81\\gvim.exe", Word(u"--remote-tab-silent  \"café 😀.txt\""))));
  ASSERT_EQ(fake.shellExecutes.size(), 1u);
  EXPECT_TRUE(fake.shellExecutes[0].wide);
  EXPECT_EQ(fake.shellExecutes[0].wideFile, u"C:\\メ\\gvim.exe");
  EXPECT_EQ(fake.shellExecutes[0].wideParameters, u"--remote-tab-silent  \"café 😀.txt\"");
  EXPECT_THAT(fake.CallsNamed({"WaitForInputIdle", "CloseHandle"}),
              ElementsAre("WaitForInputIdle 10000", "CloseHandle process"));
}

// ---- More arguments than one start can carry. ----

class ManyArgumentsTest : public LauncherTest {
 protected:
  // `count` arguments of `length` bytes each, numbered.
  static std::vector<std::string> Files(std::size_t count, std::size_t length) {
    std::vector<std::string> files;
    for (std::size_t i = 0; i < count; ++i) {
      // The number makes each argument different, so a lost, doubled or misplaced one shows in a
      // comparison.
      std::string name = "C:\\f\\" + std::to_string(i);
      // `length` must be no less than the name's size, or the subtraction wraps round. For number
      // 12 the name has 7 bytes, and 93 x's bring it to 100.
      files.push_back(name + std::string(length - name.size(), 'x'));
    }
    return files;
  }
  // What the starts carried, split back into arguments; checks each
  // start's command line length and its option.
  std::vector<std::string> Carried() {
    std::vector<std::string> carried;
    for (const ShellExecuteCall& call : fake.shellExecutes) {
      const std::string parameters = call.parameters.value_or("");
      // The limit counts UTF-16 code units, so the bytes are converted before they are measured.
      const std::size_t units =
          fake.MultiByteToWideChar(win::kCpAcp, call.file + parameters).value().size();
      // The 4 stands for what the joined text leaves out: two quotes round the path, the space
      // after it and the closing zero.
      EXPECT_LE(units + 4, 32767u);
      std::vector<std::string> words = SplitCommandLine(parameters);
      EXPECT_EQ(words.at(0), "--remote-tab-silent");
      // Skips the option, which each start repeats, so that what is left can be compared with the
      // list handed in.
      carried.insert(carried.end(), words.begin() + 1, words.end());
    }
    return carried;
  }
};

TEST_F(ManyArgumentsTest, OneStartCarriesWhatFitsToTheLastCodeUnit) {
  // 2 quotes + path + space + 20 option bytes + the arguments + the zero.
  const std::string gvim(kGvim);
  const std::size_t room = 32767 - 4 - gvim.size() - 20;
  for (const std::size_t over : {0u, 1u}) {
    SCOPED_TRACE(over == 0 ? "fills it exactly" : "one unit more");
    FreshDouble();
    std::vector<std::string> files = Files(room / 103, 100);
    const std::size_t left = room - files.size() * 103;
    ASSERT_GE(left, 4u);
    files.push_back(std::string(left - 3 + over, 'y'));
    HandOverRecord record;
    EXPECT_TRUE(DeliverFiles(gvim, Words(files.begin(), files.end()), record));
    EXPECT_EQ(fake.shellExecutes.size(), 1u + over);
    EXPECT_EQ(Carried(), files);
  }
}

TEST_F(ManyArgumentsTest, MoreGoInSeveralStartsInOrderEachWaitedForNoneCut) {
  for (const std::size_t count : {330u, 650u, 930u}) {
    SCOPED_TRACE(count);
    FreshDouble();
    const std::vector<std::string> files = Files(count, 100);
    HandOverRecord record;
    EXPECT_TRUE(DeliverFiles(std::string(kGvim), Words(files.begin(), files.end()), record));
    const std::size_t perStart = (32767 - 4 - kGvim.size() - 20) / 103;
    EXPECT_EQ(fake.shellExecutes.size(), (count + perStart - 1) / perStart);
    EXPECT_EQ(Carried(), files);
    EXPECT_EQ(fake.CountOf("WaitForInputIdle"), fake.shellExecutes.size());
  }
}

TEST_F(ManyArgumentsTest, StopsAtTheFirstStartThatFails) {
  const std::vector<std::string> files = Files(930, 100);
  fake.shellExecuteResult = 2;
  HandOverRecord record;
  EXPECT_FALSE(DeliverFiles(std::string(kGvim), Words(files.begin(), files.end()), record));
  EXPECT_EQ(fake.shellExecutes.size(), 1u);
}

TEST_F(ManyArgumentsTest, ARunOfMoreFilesThanTabsStartsTheEditorWithTheFirstTenOnly) {
  // The others follow by keys once the editor's server runs; this one has
  // none, so they go in a start of their own.
  const std::vector<std::string> files = Files(25, 100);
  EXPECT_TRUE(DeliverArguments(std::string(kGvim), Words(files.begin(), files.end())));
  ASSERT_EQ(fake.shellExecutes.size(), 2u);
  EXPECT_EQ(SplitCommandLine(fake.shellExecutes[0].parameters.value()).size(), 11u);
  EXPECT_EQ(Carried(), files);
}

TEST_F(ManyArgumentsTest, CountsUtf16CodeUnitsNotBytes) {
  // 320 Japanese names of 100 characters, 200 bytes each: 64,000 bytes, but
  // 33,000 code units; two starts, not three.
  std::vector<std::string> files;
  for (int i = 0; i < 320; ++i) {
    std::string name;
    for (int k = 0; k < 100; ++k) name += "\x83\x81";
    files.push_back(name);
  }
  EXPECT_TRUE(DeliverArguments(std::string(kGvim), Words(files.begin(), files.end())));
  EXPECT_EQ(fake.shellExecutes.size(), 2u);
  EXPECT_EQ(Carried(), files);
}

TEST_F(ManyArgumentsTest, ADiffThatOneStartCannotCarryIsAnError) {
  std::vector<std::string> files = Files(400, 100);
  files.insert(files.begin() + 200, "-d");
  EXPECT_THAT([&] { DeliverArguments(std::string(kGvim), Words(files.begin(), files.end())); },
              Raises("Exception", "gvim.exe" + Cp932(" に渡す引数が長すぎます")));
  EXPECT_EQ(fake.shellExecutes.size(), 0u);
}

}  // namespace
}  // namespace lumbra::testing
