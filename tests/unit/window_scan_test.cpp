// The window scan: which windows it recognises, the calls it makes for each,
// what it brings to the front, and how a refused buffer ends it.
#include "activate/window_scan.h"

#include <algorithm>
#include <functional>
#include <new>
#include <stdexcept>

#include "common/waits.h"
#include "launcher_test.h"

namespace lumbra::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Drives the window scan against a scripted platform double: a test fills fake.windows and
// fake.processes, calls ScanWindows, then compares the recorded calls, the log lines and the
// result. Two tables first pin down the decisions the scan rests on, the role of a window and its
// show command. The later tests follow a main window through being shown during the enumeration
// and raised after it, back to front. ScanWindows answers true once an editor window is met, even
// if nothing is raised. Table tests call FreshDouble before each case's setup, so that no calls
// carry over.
TEST(ClassifyWindow, WantsATitleAndTheExactImageNameAndADashAndGVIMForAMainWindow) {
  // Dash and GVIM may stand in either order and need not touch. A title that lacks one of them,
  // such as "GVIM1 (x)" or "-", still makes an editor window as long as it is not empty and the
  // image name matches. The search goes by bytes: in the last row \x83 and G form one double-byte
  // character, and that G still begins a match.
  struct {
    const char* title;
    const char* image;
    WindowRole role;
  } const cases[] = {
      {"", "gvim.exe", WindowRole::kOther},
      {"a.txt - GVIM", "", WindowRole::kOther},
      {"a.txt - GVIM", "vim.exe", WindowRole::kOther},
      {"a.txt - GVIM", "GVIM.EXE", WindowRole::kOther},
      {"a.txt - GVIM", "Gvim.exe", WindowRole::kOther},
      {"a.txt - GVIM", "gvim.exe ", WindowRole::kOther},
      {"a.txt - GVIM", "gvim.exe", WindowRole::kMainWindow},
      {"GVIM-", "gvim.exe", WindowRole::kMainWindow},
      {"-GVIM", "gvim.exe", WindowRole::kMainWindow},
      {"GVIM1 (x)", "gvim.exe", WindowRole::kEditorWindow},
      {"a.txt - gvim", "gvim.exe", WindowRole::kEditorWindow},
      {"a.txt - GVim", "gvim.exe", WindowRole::kEditorWindow},
      {"-", "gvim.exe", WindowRole::kEditorWindow},
      {"\x83GVIM - \x83\x81\x83\x82", "gvim.exe", WindowRole::kMainWindow},  // G as a second byte
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.title) + " / " + c.image);
    EXPECT_EQ(ClassifyWindow(c.title, c.image), c.role);
  }
}

// Being minimised is decided before visibility, so both iconic rows give the restore. In the
// recorded calls of the later tests the three commands appear as numbers: 9 for the restore, 4 for
// showing without activation, 5 for the plain show.
TEST(ShowCommandFor, RestoresAMinimisedWindowShowsAHiddenOneNormallyLeavesAVisibleOneAsItIs) {
  struct {
    bool iconic;
    bool visible;
    int show;
  } const cases[] = {
      {true, true, win::kSwRestore},  // back as it was, maximised or not
      {true, false, win::kSwRestore},
      {false, false, win::kSwShowNoActivate},  // normal, and not activated behind the raise
      {false, true, win::kSwShow},             // a maximised window stays maximised
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "iconic " << c.iconic << ", visible " << c.visible);
    EXPECT_EQ(ShowCommandFor(c.iconic, c.visible), c.show);
  }
}

class WindowScanTest : public LauncherTest {
 protected:
  // The calls of the windows' steps, without the loading of the name queries.
  std::vector<std::string> StepCalls() const {
    // The calls come back in the order they were made, so one list checks both presence and
    // sequence. A platform call that is not named here goes unnoticed by the tests that use this
    // list; a new step in the scan needs its name added.
    return fake.CallsNamed({"HeapAlloc", "HeapFree", "GetWindowTextA", "GetWindowThreadProcessId",
                            "OpenProcess", "CloseHandle", "GetModuleBaseNameA", "GetClassNameA",
                            "QueryFullProcessImageNameA", "IsIconic", "IsWindowVisible",
                            "ShowWindowAsync", "SetForegroundWindow", "SendMessageTimeoutA",
                            "SetWindowPos"});
  }
};

TEST_F(WindowScanTest, AMainWindowIsShownBetweenItsTwoLogLinesAndRaisedAfterTheScan) {
  StartLogging();
  AddWindow(11, "a.txt - GVIM", 7);
  EXPECT_TRUE(ScanWindows());
  EXPECT_THAT(StepCalls(), ElementsAre("HeapAlloc 2000", "HeapAlloc 2000", "GetWindowTextA 11 2000",
                                       "GetWindowThreadProcessId 11", "OpenProcess 0x410 0 7",
                                       "GetModuleBaseNameA 2000", "CloseHandle process",
                                       "GetClassNameA 11 2000", "IsIconic 11", "IsWindowVisible 11",
                                       "ShowWindowAsync 11 5", "SetWindowPos 11 0 0x4013",
                                       "SetForegroundWindow 11", "HeapFree", "HeapFree"));
  EXPECT_EQ(LogLinesAt("ShowWindowAsync"), 1u);
  EXPECT_EQ(LogLinesAt("SetWindowPos"), 2u);
  EXPECT_THAT(*TheRun.DebugLog, ElementsAre(Cp932("---gvim全部:") + "a.txt - GVIM",
                                            Cp932("フィルタ後:") + "a.txt - GVIM"));
  EXPECT_THAT(fake.CallsNamed({"EnumWindows"}), ElementsAre("EnumWindows"));
  EXPECT_THAT(fake.visitorAnswers, ElementsAre(true));
}

TEST_F(WindowScanTest, AServerWindowIsNeverAMainWindowWhateverItsTitle) {
  // gvim --servername GVIM-WORK: its hidden server window is titled
  // "GVIM-WORK", its main window "a.txt - GVIM-WORK".
  StartLogging();
  AddWindow(11, "GVIM-WORK", 7);
  fake.windows.back().className = "VIM_MESSAGES";
  fake.windows.back().visible = false;
  AddWindow(12, "GVIM1", 7);  // no dash: its class is not asked for
  AddWindow(13, "a.txt - GVIM-WORK", 7);
  fake.windows.back().className = "Vim";
  EXPECT_TRUE(ScanWindows());
  EXPECT_THAT(fake.CallsNamed({"GetClassNameA", "ShowWindowAsync", "SetForegroundWindow"}),
              ElementsAre("GetClassNameA 11 2000", "GetClassNameA 13 2000", "ShowWindowAsync 13 5",
                          "SetForegroundWindow 13"));
  EXPECT_THAT(*TheRun.DebugLog,
              ElementsAre(Cp932("---gvim全部:") + "GVIM-WORK", Cp932("---gvim全部:") + "GVIM1",
                          Cp932("---gvim全部:") + "a.txt - GVIM-WORK",
                          Cp932("フィルタ後:") + "a.txt - GVIM-WORK"));

  // An editor met only by its server window runs: nothing is raised.
  FreshDouble();
  AddWindow(11, "GVIM-WORK", 7);
  fake.windows.back().className = "VIM_MESSAGES";
  EXPECT_TRUE(ScanWindows());
  EXPECT_EQ(fake.CountOf("ShowWindowAsync"), 0u);
  EXPECT_EQ(fake.CountOf("SetWindowPos"), 0u);
  EXPECT_EQ(fake.CountOf("SetForegroundWindow"), 0u);
}

TEST_F(WindowScanTest, AnEditorWindowIsLoggedAndCountedButNotShown) {
  StartLogging();
  AddWindow(11, "GVIM1", 7);
  EXPECT_TRUE(ScanWindows());
  EXPECT_EQ(fake.CountOf("ShowWindowAsync"), 0u);
  EXPECT_EQ(fake.CountOf("SetForegroundWindow"), 0u);
  EXPECT_THAT(*TheRun.DebugLog, ElementsAre(Cp932("---gvim全部:") + "GVIM1"));
}

TEST_F(WindowScanTest, WindowsThatAreNoEditorsLeaveNoTrace) {
  StartLogging();
  AddWindow(11, "", 7);                      // an untitled editor window
  AddWindow(12, "a - GVIM", 8, "GVIM.EXE");  // letter case differs
  AddWindow(13, "a - GVIM", 9, "notepad.exe");
  AddWindow(14, "a - GVIM", 0);  // gone: no process
  AddWindow(15, "a - GVIM", 10);
  fake.processes[10].openRefused = true;
  EXPECT_FALSE(ScanWindows());
  EXPECT_EQ(fake.CountOf("ShowWindowAsync"), 0u);
  EXPECT_THAT(*TheRun.DebugLog, IsEmpty());
  EXPECT_THAT(fake.visitorAnswers, ElementsAre(true, true, true, true, true));
  // The untitled window's process is opened and named all the same.
  EXPECT_EQ(fake.CountOf("OpenProcess 0x410 0 7"), 1u);
  // A refused open gives no handle to close and asks no name.
  EXPECT_EQ(fake.CountOf("CloseHandle"), 3u);
}

TEST_F(WindowScanTest, TheHandleIsClosedOnceAlsoWhenNoNameComes) {
  AddWindow(11, "a - GVIM", 7);
  // The fields are the base name, the full image path and whether opening is refused. With both
  // names empty the first query yields nothing and the second is tried on the same handle, so the
  // close has to wait until after both.
  fake.processes[7] = {"", "", false};
  EXPECT_FALSE(ScanWindows());
  EXPECT_THAT(StepCalls(), ElementsAre("HeapAlloc 2000", "HeapAlloc 2000", "GetWindowTextA 11 2000",
                                       "GetWindowThreadProcessId 11", "OpenProcess 0x410 0 7",
                                       "GetModuleBaseNameA 2000", "QueryFullProcessImageNameA 2000",
                                       "CloseHandle process", "HeapFree", "HeapFree"));
}

TEST_F(WindowScanTest, SeveralWindowsAreTreatedInTheirOrder) {
  StartLogging();
  AddWindow(11, "a.txt - GVIM", 7);
  AddWindow(12, "memo - GVIM", 8, "notepad.exe");
  AddWindow(13, "GVIM1", 7);
  AddWindow(14, "b.txt (C:\\) - GVIM", 9);
  ScanWindows();
  EXPECT_THAT(fake.CallsNamed({"ShowWindowAsync", "SetForegroundWindow", "SetWindowPos"}),
              ElementsAre("ShowWindowAsync 11 5", "ShowWindowAsync 14 5", "SetWindowPos 14 0 0x13",
                          "SetWindowPos 11 0 0x4013", "SetForegroundWindow 11"));
  EXPECT_THAT(
      *TheRun.DebugLog,
      ElementsAre(Cp932("---gvim全部:") + "a.txt - GVIM", Cp932("フィルタ後:") + "a.txt - GVIM",
                  Cp932("---gvim全部:") + "GVIM1", Cp932("---gvim全部:") + "b.txt (C:\\) - GVIM",
                  Cp932("フィルタ後:") + "b.txt (C:\\) - GVIM"));
}

TEST_F(WindowScanTest, EachMainWindowIsShownByItsOwnState) {
  AddWindow(11, "a - GVIM", 7);
  AddWindow(12, "b - GVIM", 7);
  AddWindow(13, "c - GVIM", 7);
  // Each window differs from the defaults in at most one flag, so the commands 9, 4 and 5 can be
  // traced to the minimised, the hidden and the untouched window. Both states are asked for even
  // when the first answer already decides.
  fake.windows[0].iconic = true;
  fake.windows[1].visible = false;
  ScanWindows();
  EXPECT_THAT(fake.CallsNamed({"IsIconic", "IsWindowVisible", "ShowWindowAsync"}),
              ElementsAre("IsIconic 11", "IsWindowVisible 11", "ShowWindowAsync 11 9",
                          "IsIconic 12", "IsWindowVisible 12", "ShowWindowAsync 12 4",
                          "IsIconic 13", "IsWindowVisible 13", "ShowWindowAsync 13 5"));
}

TEST_F(WindowScanTest, TheMainWindowsAreStackedFromTheBackThenTheFirstIsMadeTheForegroundWindow) {
  // Each move but the last is made at once, to a window that has just
  // answered, so that the editors make them in order; one foreground request
  // only, which a launcher that gave the foreground away could not make again.
  const std::string kAwait =
      " 0x0 0x0 0x0 0x2 500";               // WM_NULL, no parameters, not if hung, the bound
  const std::string kStack = " 0 0x13";     // on top; no size, move or activation
  const std::string kPosted = " 0 0x4013";  // the same, posted
  struct {
    const char* name;
    std::vector<FakeWindow> windows;
    std::vector<std::string> calls;
  } const cases[] = {
      {"two editors, a window of the first without a dash",
       {{WindowHandle(11), "GVIM1", 7},
        {WindowHandle(12), "a - GVIM", 7},
        {WindowHandle(13), "b - GVIM", 8}},
       {"SendMessageTimeoutA 13" + kAwait, "SetWindowPos 13" + kStack, "SetWindowPos 12" + kPosted,
        "SetForegroundWindow 12", "SendMessageTimeoutA 12" + kAwait,
        "SendMessageTimeoutA 12" + kAwait}},
      {"one main window",
       {{WindowHandle(11), "a - GVIM", 7}},
       {"SetWindowPos 11" + kPosted, "SetForegroundWindow 11"}},
      {"no main window: nothing is raised",
       {{WindowHandle(11), "GVIM1", 7}, {WindowHandle(12), "a - GVIM", 9}},
       {}},
      {"an editor that does not answer ends the waits",
       {{WindowHandle(11), "a - GVIM", 7},
        {WindowHandle(12), "b - GVIM", 8},
        {WindowHandle(13), "c - GVIM", 8, false, true, false},
        {WindowHandle(14), "d - GVIM", 7}},
       {"SendMessageTimeoutA 14" + kAwait, "SetWindowPos 14" + kStack,
        "SendMessageTimeoutA 13" + kAwait, "SetWindowPos 13" + kPosted, "SetWindowPos 12" + kPosted,
        "SetWindowPos 11" + kPosted, "SetForegroundWindow 11"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshDouble();
    fake.windows = c.windows;
    fake.processes[7] = {"gvim.exe", "", false};
    fake.processes[8] = {"gvim.exe", "", false};
    fake.processes[9] = {"notepad.exe", "", false};
    EXPECT_TRUE(ScanWindows());
    EXPECT_EQ(fake.CallsNamed({"SetWindowPos", "SendMessageTimeoutA", "SetForegroundWindow"}),
              c.calls);
  }
}

TEST_F(WindowScanTest, ARestoreBehindTheFirstMainWindowIsAwaitedBeforeTheNextWindow) {
  // A restore activates its window when the window handles it; one that came
  // after the raise would take the front from the first window.
  const std::string kAwait = " 0x0 0x0 0x0 0x2 500";
  struct {
    const char* name;
    std::vector<FakeWindow> windows;
    std::vector<std::string> steps;  // the windows' steps, before the raise
    long raiseWaits;
    std::size_t restacks;  // a moment after the raise, over a window manager's placement
  } const cases[] = {
      {"restored windows behind a visible one",
       {{WindowHandle(11), "a - GVIM", 7},
        {WindowHandle(12), "b - GVIM", 8, true},
        {WindowHandle(13), "c - GVIM", 8, false, false},
        {WindowHandle(14), "d - GVIM", 9, true}},
       {"ShowWindowAsync 11 5", "ShowWindowAsync 12 9", "SendMessageTimeoutA 12" + kAwait,
        "ShowWindowAsync 13 4", "ShowWindowAsync 14 9", "SendMessageTimeoutA 14" + kAwait},
       8,
       1},
      {"the first window's own restore is not awaited",
       {{WindowHandle(11), "a - GVIM", 7, true}, {WindowHandle(12), "b - GVIM", 8}},
       {"ShowWindowAsync 11 9", "ShowWindowAsync 12 5"},
       3,
       0},
      {"an editor that does not answer ends the waits, the raise's too",
       {{WindowHandle(11), "a - GVIM", 7},
        {WindowHandle(12), "b - GVIM", 8, true, true, false},
        {WindowHandle(13), "c - GVIM", 9, true}},
       {"ShowWindowAsync 11 5", "ShowWindowAsync 12 9", "SendMessageTimeoutA 12" + kAwait,
        "ShowWindowAsync 13 9"},
       0,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshDouble();
    fake.windows = c.windows;
    for (std::uint32_t id : {7, 8, 9}) fake.processes[id] = {"gvim.exe", "", false};
    EXPECT_TRUE(ScanWindows());
    std::vector<std::string> calls =
        fake.CallsNamed({"ShowWindowAsync", "SendMessageTimeoutA", "SetWindowPos"});
    const long sends = std::count_if(calls.begin(), calls.end(), [](const std::string& call) {
      return call.starts_with("Send");
    });
    calls.resize(c.steps.size());
    EXPECT_EQ(calls, c.steps);
    const long stepSends =
        std::count_if(c.steps.begin(), c.steps.end(),
                      [](const std::string& call) { return call.starts_with("Send"); });
    EXPECT_EQ(sends - stepSends, c.raiseWaits);
    EXPECT_EQ(fake.CountOf("Sleep 250"), c.restacks);
    EXPECT_EQ(fake.CountOf("SetWindowPos"), c.windows.size() * (1 + c.restacks));
    EXPECT_EQ(fake.CountOf("SetForegroundWindow 11"), 1 + c.restacks);
    EXPECT_EQ(fake.CountOf("SetForegroundWindow"), 1 + c.restacks);
  }
}

TEST_F(WindowScanTest, MainWindowsLeftOutOfTheirOrderAreStackedAgainABoundedNumberOfTimes) {
  // Under a window manager, an editor raised late can take its place above
  // the next one back while that one is being raised: the raise is lost. Or
  // the window manager restacks one a moment after its move was handled.
  const std::string kAwait = " 0x0 0x0 0x0 0x2 500";
  struct {
    const char* name;
    int lostRaises;      // of the first window
    int lateRaises;      // of the window at the back
    bool lastAnswers;    // the window at the back answers
    std::size_t stacks;  // rounds of moves, the first included
    std::size_t reads;   // of the z-order, after the scan's enumeration
    std::vector<WindowHandle> order;
  } const cases[] = {
      {"in order at once, and a moment later",
       0,
       0,
       true,
       1,
       2,
       {WindowHandle(11), WindowHandle(12), WindowHandle(13)}},
      {"one raise lost", 1, 0, true, 2, 3, {WindowHandle(11), WindowHandle(12), WindowHandle(13)}},
      {"one raise made a moment later",
       0,
       1,
       true,
       2,
       4,
       {WindowHandle(11), WindowHandle(12), WindowHandle(13)}},
      {"every raise lost: the restacks end",
       9,
       0,
       true,
       1 + kRestacksOutOfOrder,
       1 + kRestacksOutOfOrder,
       {WindowHandle(12), WindowHandle(13), WindowHandle(11)}},
      {"an editor that does not answer: the order is not read",
       1,
       0,
       false,
       1,
       0,
       {WindowHandle(12), WindowHandle(11), WindowHandle(13)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshDouble();
    AddWindow(11, "a - GVIM", 7);
    AddWindow(12, "b - GVIM", 8);
    AddWindow(13, "c - GVIM", 8);
    fake.windows[0].lostRaises = c.lostRaises;
    fake.windows[2].lateRaises = c.lateRaises;
    fake.windows[2].answers = c.lastAnswers;
    EXPECT_TRUE(ScanWindows());
    EXPECT_EQ(fake.CountOf("SetWindowPos"), 3 * c.stacks);
    EXPECT_EQ(fake.CountOf("EnumWindows"), 1 + c.reads);
    // Each read comes once the first window has answered.
    const std::vector<std::string> calls = fake.CallsNamed({"EnumWindows", "SendMessageTimeoutA"});
    for (std::size_t i = 1; i < calls.size(); ++i) {
      if (calls[i] == "EnumWindows") {
        EXPECT_EQ(calls[i - 1], "SendMessageTimeoutA 11" + kAwait);
      }
    }
    std::vector<WindowHandle> order;
    for (const FakeWindow& window : fake.windows) order.push_back(window.handle);
    EXPECT_EQ(order, c.order);
    EXPECT_EQ(fake.CountOf("SetForegroundWindow"), 1u);
  }
}

TEST_F(WindowScanTest, WithTheSwitchOffTheEffectsStayAndNoLineIsAdded) {
  AddWindow(11, "a.txt - GVIM", 7);
  EXPECT_TRUE(ScanWindows());
  EXPECT_EQ(fake.CountOf("ShowWindowAsync 11 5"), 1u);
  EXPECT_FALSE(TheRun.DebugLog);
}

TEST_F(WindowScanTest, OnlyTheFirst1999BytesOfATitleCount) {
  StartLogging();
  const std::string shown = "GVIM" + std::string(1995, 'a');
  AddWindow(11, shown + "-", 7);  // the dash lies beyond the cut
  ScanWindows();
  EXPECT_EQ(fake.CountOf("ShowWindowAsync"), 0u);
  EXPECT_THAT(*TheRun.DebugLog, ElementsAre(Cp932("---gvim全部:") + shown));
}

TEST_F(WindowScanTest, EachScanLoadsPsapiAtItsFirstNameQueryAndFreesItWithItsBuffersOnReturn) {
  for (std::uintptr_t w = 11; w < 15; ++w) AddWindow(w, "a - GVIM", 7);
  const auto kept = [&] {
    return fake.CallsNamed(
        {"LoadLibraryA", "GetProcAddress", "FreeLibrary", "HeapAlloc", "HeapFree"});
  };
  // Four windows share one pair of buffers and one loaded library, whose two entries are looked up
  // once. The library is released before the buffers.
  const std::vector<std::string> oneScan = {"HeapAlloc 2000",
                                            "HeapAlloc 2000",
                                            "LoadLibraryA C:\\windows\\system32\\PSAPI.dll",
                                            "GetProcAddress GetModuleBaseNameA",
                                            "GetProcAddress QueryFullProcessImageNameA",
                                            "FreeLibrary C:\\windows\\system32\\PSAPI.dll",
                                            "HeapFree",
                                            "HeapFree"};
  ScanWindows();
  EXPECT_EQ(kept(), oneScan);
  EXPECT_EQ(fake.CountOf("GetModuleBaseNameA"), 4u);
  // Loaded at the first name query, not before; freed after the last.
  const std::vector<std::string> calls = fake.Calls();
  // Gives the index of the first call with exactly this text, or the size of the list if there is
  // none. The comparison with oneScan above has already shown that the load and the free are
  // there.
  const auto at = [&](std::string_view call) {
    return std::find(calls.begin(), calls.end(), call) - calls.begin();
  };
  EXPECT_LT(at("OpenProcess 0x410 0 7"), at("LoadLibraryA C:\\windows\\system32\\PSAPI.dll"));
  // The library is held until the raise is over, not just to the end of the enumeration.
  EXPECT_LT(at("SetForegroundWindow 11"), at("FreeLibrary C:\\windows\\system32\\PSAPI.dll"));

  // The next scan, and the search for a running editor's path, load their own.
  FreshDouble();
  for (std::uintptr_t w = 11; w < 15; ++w) AddWindow(w, "a - GVIM", 7);
  ScanWindows();
  EXPECT_FALSE(RunningGvimPath().empty());
  // The path search makes the same sequence as a scan, so two copies in a row show that nothing is
  // kept from one to the other.
  std::vector<std::string> twoScans = oneScan;
  twoScans.insert(twoScans.end(), oneScan.begin(), oneScan.end());
  EXPECT_EQ(kept(), twoScans);
}

// The fallback takes what follows the last backslash, or the whole path if there is none, and
// compares it exactly: "C:\\gvim.exe\\vim.exe" yields vim.exe and fails, and capitals fail as they
// do for a name from PSAPI.
TEST_F(WindowScanTest, WithoutANameFromPsapiTheImagePathsBaseNameIsCompared) {
  struct {
    const char* name;
    std::function<void(FakePlatform&)> script;
    const char* imagePath;
    bool found;
  } const cases[] = {
      {"PSAPI absent", [](FakePlatform& f) { f.libraries.erase(std::string(kPsapiPath)); },
       "C:\\Program Files\\Vim\\vim91\\gvim.exe", true},
      {"entry absent", [](FakePlatform& f) { f.libraries[std::string(kPsapiPath)].clear(); },
       "C:\\vim\\gvim.exe", true},
      {"no name given", [](FakePlatform& f) { f.processes[7].baseName = ""; }, "C:\\vim\\gvim.exe",
       true},
      {"capitals", [](FakePlatform& f) { f.libraries.erase(std::string(kPsapiPath)); },
       "C:\\VIM\\GVIM.EXE", false},
      {"gvim.exe as a folder", [](FakePlatform& f) { f.libraries.erase(std::string(kPsapiPath)); },
       "C:\\gvim.exe\\vim.exe", false},
      {"no backslash", [](FakePlatform& f) { f.libraries.erase(std::string(kPsapiPath)); },
       "gvim.exe", true},
      {"fallback absent too",
       [](FakePlatform& f) {
         // Both sources have to go: PSAPI and the entries of kernel32.dll, where the full path
         // query is found. Without any name the window is not taken for an editor.
         f.libraries.erase(std::string(kPsapiPath));
         f.loadedModules["kernel32.dll"].clear();
       },
       "C:\\vim\\gvim.exe", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshDouble();
    fake.windows.push_back({WindowHandle(11), "a - GVIM", 7});
    fake.processes[7] = {"gvim.exe", c.imagePath, false};
    // Runs after the process entry is filled in, because one of the scripts blanks its base name.
    c.script(fake);
    EXPECT_EQ(ScanWindows(), c.found);
    EXPECT_EQ(fake.CountOf("ShowWindowAsync 11 5"), c.found ? 1u : 0u);
    // The handle is released once in each case, whichever query gave the name and even if neither
    // did.
    EXPECT_EQ(fake.CountOf("CloseHandle process"), 1u);
  }
}

// ---- A buffer that cannot be had. ----

TEST_F(WindowScanTest, ARefusedBufferEndsTheScanWithEverythingReleased) {
  // Both buffers are obtained at the first window. A refusal there makes the visitor answer false,
  // so of the three windows only one is visited and answers holds a single entry.
  struct {
    int failingAlloc;
    std::vector<bool> answers;
    std::size_t frees;
  } const cases[] = {
      {1, {false}, 0},  // the title buffer, made at the first window
      {2, {false}, 1},  // the name buffer: the title buffer is freed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failingAlloc);
    FreshDouble();
    fake.windows = {{WindowHandle(11), "a - GVIM", 7},
                    {WindowHandle(12), "b - GVIM", 7},
                    {WindowHandle(13), "c - GVIM", 7}};
    fake.processes[7] = {"gvim.exe", "", false};
    // Counts allocations from 1 and has to be set after FreshDouble, which starts the case anew.
    fake.failHeapAllocAt = c.failingAlloc;
    // ScanWindows is passed uncalled, so that the matcher can make the call itself and catch the
    // error.
    EXPECT_THAT(ScanWindows, Raises("EOutOfMemory", Cp932("メモリが不足しています")));
    // The visitor answered, so the error left after EnumWindows returned.
    EXPECT_EQ(fake.visitorAnswers, c.answers);
    EXPECT_EQ(fake.CountOf("HeapFree"), c.frees);
    // No title is read unless both buffers are there.
    EXPECT_EQ(fake.CountOf("GetWindowTextA"), 0u);
  }
}

}  // namespace
}  // namespace lumbra::testing
