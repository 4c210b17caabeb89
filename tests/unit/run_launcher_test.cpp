// The run: its steps in order, the final step on every way out, the exit
// code, and the report of an error that ends the run.
#include "launch/run_launcher.h"

#include "launcher_test.h"

namespace lumbra::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::IsEmpty;
using ::testing::StartsWith;

const char kRead1[] = "GetPrivateProfileStringA Initialize gvim_fullpath C:\\tools\\Lumbra.ini";
const char kRead2[] = "GetPrivateProfileStringA Initialize debug C:\\tools\\Lumbra.ini";
const std::string kSave =
    "WritePrivateProfileStringA Initialize gvim_fullpath C:\\tools\\Lumbra.ini =" +
    std::string(kGvim);

class RunTest : public LauncherTest {
 protected:
  void SetUp() override {
    LauncherTest::SetUp();
    Configure(kGvim);
    Install(kGvim);
  }
  // The registry holds a number where the editor's command line belongs.
  void BreakRegistry() {
    Configure("C:\\gone\\gvim.exe", "1");
    fake.registry = {.type = 4, .data = std::string(4, '\0')};
  }
  std::string ReportText() const { return fake.messageBoxes.at(0).text; }
};

TEST_F(RunTest, WithArgumentsStartsTheEditorThenSavesTheSettings) {
  StartWith("a.txt");
  EXPECT_EQ(ProcessEntry(fake), 0);
  EXPECT_THAT(fake.Calls(),
              ElementsAre("GetModuleFileNameA", kRead1, kRead2,
                          "FindFirstFileA C:\\vim\\vim73\\gvim.exe", "FindClose",
                          "FileTimeToLocalFileTime", "FileTimeToDosDateTime", "GetCommandLineA",
                          "ShellExecuteA open C:\\vim\\vim73\\gvim.exe --remote-tab-silent  "
                          "\"a.txt\" 1",
                          kSave));
}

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
    FakePlatform local;
    local.profiles = fake.profiles;
    local.files = fake.files;
    local.windows = c.windows;
    local.processes[7] = {"gvim.exe", "", false};
    S = RunState{};
    S.GvimWindowFound = true;  // cleared by the run before the scan
    EXPECT_EQ(ProcessEntry(local), 0);
    std::vector<std::string> expected = {"GetCommandLineA", "EnumWindows 0"};
    if (c.started) expected.push_back("ShellExecuteA open C:\\vim\\vim73\\gvim.exe (null) 1");
    expected.push_back(kSave);
    EXPECT_EQ(local.CallsNamed({"GetCommandLineA", "EnumWindows", "ShellExecuteA",
                                "WritePrivateProfileStringA"}),
              expected);
    local.ExpectBalanced();
  }
}

TEST_F(RunTest, ArgumentsMeanNoScanEvenWithAnEditorRunning) {
  StartWith("a.txt");
  AddWindow(11, "a - GVIM", 7);
  EXPECT_EQ(ProcessEntry(fake), 0);
  EXPECT_EQ(fake.CountOf("EnumWindows"), 0u);
  EXPECT_EQ(fake.shellExecutes.size(), 1u);
}

TEST_F(RunTest, AfterTheErrorBoxTheFinalStepRunsAndTheExitCodeIsZero) {
  Configure("C:\\gone\\gvim.exe", "1");
  EXPECT_EQ(ProcessEntry(fake), 0);
  EXPECT_THAT(
      fake.CallsNamed({"MessageBoxA", "WritePrivateProfileStringA", "CreateFileA", "WriteFile"}),
      ElementsAre("MessageBoxA 0x0",
                  "WritePrivateProfileStringA Initialize gvim_fullpath "
                  "C:\\tools\\Lumbra.ini =",
                  StartsWith("CreateFileA C:\\tools\\Lumbra.log"), StartsWith("WriteFile")));
}

TEST_F(RunTest, AnErrorWhileSettlingThePathPassesTheFinalStepThenIsReported) {
  BreakRegistry();
  EXPECT_EQ(ProcessEntry(fake), 1);
  EXPECT_THAT(
      fake.CallsNamed({"RegCloseKey", "GetOpenFileNameA", "WritePrivateProfileStringA",
                       "CreateFileA", "WriteFile", "MessageBoxA"}),
      ElementsAre("RegCloseKey",
                  "WritePrivateProfileStringA Initialize gvim_fullpath "
                  "C:\\tools\\Lumbra.ini =C:\\gone\\gvim.exe",
                  StartsWith("CreateFileA"), StartsWith("WriteFile"), "MessageBoxA 0x2010"));
  EXPECT_THAT(LogFile(), EndsWith(Cp932("exeが見つからない") + "\r\n"));
  EXPECT_THAT(ReportText(), StartsWith("ERegistryException" + Cp932("がモジュール ") +
                                       "Lumbra.exe" + Cp932(" の ")));
  EXPECT_THAT(ReportText(), EndsWith("\n''" + Cp932(" のデータ型が不正です") + "."));
  EXPECT_EQ(fake.messageBoxes.at(0).caption, Cp932("アプリケーション エラー"));
  EXPECT_EQ(fake.messageBoxes.at(0).type, win::kMbOk | win::kMbIconStop | win::kMbTaskModal);
  EXPECT_EQ(fake.CountOf("ShellExecuteA"), 0u);
}

TEST_F(RunTest, ARefusedSettingsWriteComesAfterTheStartAndStopsTheLog) {
  Configure(kGvim, "1");
  StartWith("a.txt");
  fake.profileWritesFail = true;
  EXPECT_EQ(ProcessEntry(fake), 1);
  EXPECT_THAT(fake.CallsNamed(
                  {"ShellExecuteA", "WritePrivateProfileStringA", "CreateFileA", "MessageBoxA"}),
              ElementsAre(StartsWith("ShellExecuteA"), StartsWith("WritePrivateProfileStringA"),
                          "MessageBoxA 0x2010"));
  EXPECT_THAT(ReportText(), StartsWith("Exception" + Cp932("がモジュール ")));
  EXPECT_THAT(ReportText(), EndsWith("\nC:\\tools\\Lumbra.ini" + Cp932(" に書き込めません") + "."));
}

TEST_F(RunTest, AnErrorOfTheFinalStepTakesThePlaceOfTheEarlierOne) {
  BreakRegistry();
  fake.profileWritesFail = true;
  EXPECT_EQ(ProcessEntry(fake), 1);
  ASSERT_EQ(fake.messageBoxes.size(), 1u);
  EXPECT_THAT(ReportText(), StartsWith("Exception" + Cp932("がモジュール ")));
  EXPECT_THAT(ReportText(), EndsWith(Cp932(" に書き込めません") + "."));
  EXPECT_EQ(fake.CountOf("CreateFileA"), 0u);
}

TEST_F(RunTest, ALogThatCannotBeCreatedIsReportedAfterTheSettingsWereSaved) {
  Configure(kGvim, "1");
  StartWith("a.txt");
  fake.createFileRefused = true;
  EXPECT_EQ(ProcessEntry(fake), 1);
  EXPECT_THAT(fake.CallsNamed({"WritePrivateProfileStringA", "CreateFileA", "MessageBoxA"}),
              ElementsAre(kSave, StartsWith("CreateFileA"), "MessageBoxA 0x2010"));
  EXPECT_THAT(ReportText(), StartsWith("EFCreateError" + Cp932("がモジュール ")));
  EXPECT_THAT(ReportText(), EndsWith(Cp932("ファイル ") + "C:\\tools\\Lumbra.log" +
                                     Cp932(" を作成できません") + "."));
}

// ---- An attached debugger. ----

TEST_F(RunTest, WithoutADebuggerTheFilterIsNeverAsked) {
  BreakRegistry();
  EXPECT_EQ(ProcessEntry(fake), 1);
  EXPECT_EQ(fake.CountOf("UnhandledExceptionFilter"), 0u);
  EXPECT_EQ(fake.CountOf("RaiseException"), 0u);
  EXPECT_EQ(fake.messageBoxes.size(), 1u);
}

TEST_F(RunTest, ADebuggerThatLetsTheSearchGoOnTakesTheError) {
  BreakRegistry();
  fake.debuggerPresent = true;
  fake.filterAnswer = win::kExceptionContinueSearch;
  EXPECT_EQ(ProcessEntry(fake), 1);
  EXPECT_THAT(fake.CallsNamed({"UnhandledExceptionFilter", "RaiseException",
                               "WritePrivateProfileStringA", "MessageBoxA"}),
              ElementsAre("UnhandledExceptionFilter", "RaiseException"));
  EXPECT_EQ(fake.CountOf("CreateFileA"), 0u);
}

TEST_F(RunTest, ADebuggerWithAnotherAnswerLeavesTheReportToTheLauncher) {
  BreakRegistry();
  fake.debuggerPresent = true;
  fake.filterAnswer = 1;  // EXCEPTION_EXECUTE_HANDLER
  EXPECT_EQ(ProcessEntry(fake), 1);
  EXPECT_THAT(fake.CallsNamed({"UnhandledExceptionFilter", "RaiseException",
                               "WritePrivateProfileStringA", "MessageBoxA"}),
              ElementsAre("UnhandledExceptionFilter", StartsWith("WritePrivateProfileStringA"),
                          "MessageBoxA 0x2010"));
}

TEST_F(RunTest, ADebuggerIsOfferedAnErrorOfTheFinalStepToo) {
  fake.debuggerPresent = true;
  fake.filterAnswer = win::kExceptionContinueSearch;
  fake.profileWritesFail = true;
  EXPECT_EQ(ProcessEntry(fake), 1);
  EXPECT_THAT(fake.CallsNamed({"UnhandledExceptionFilter", "RaiseException", "MessageBoxA"}),
              ElementsAre("UnhandledExceptionFilter", "RaiseException"));
}

TEST_F(RunTest, ANormalRunWithADebuggerAsksNoFilter) {
  fake.debuggerPresent = true;
  EXPECT_EQ(ProcessEntry(fake), 0);
  EXPECT_EQ(fake.CountOf("UnhandledExceptionFilter"), 0u);
  EXPECT_THAT(fake.messageBoxes, IsEmpty());
}

}  // namespace
}  // namespace lumbra::testing
