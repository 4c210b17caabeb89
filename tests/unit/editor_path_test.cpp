// Finding the editor: the usability test, the file association, the
// open-file dialog, the error box, and their order in a run.
#include "locate/editor_path.h"

#include <functional>

#include "diag/debug_log.h"
#include "launcher_test.h"
#include "run/run_launcher.h"

namespace lumbra::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// ---- The usability test. ----

using IsGvimPathTest = LauncherTest;

// Checks each source of the editor's path alone on a scripted platform double, then their order in
// whole runs of ProcessEntry. A run tests the configured path with IsGvimPath and, while no path
// passes, goes on to the association, the open-with entry, a running editor's window and the
// dialog; if the last fails too, it shows the error box and returns 1. A path found on the way is
// stored in the settings, whereas TheRun.GvimDir keeps the configured folder. The double's call
// list is the main evidence of order, so FreshDouble must begin each case of a loop, before
// anything is set up.
TEST_F(IsGvimPathTest, WantsAnExistingFileWhosePathHoldsGvimExe) {
  fake.files["C:\\vim\\gvim.exe"] = {};
  fake.files["C:\\VIM\\GVIM.EXE"] = {};
  // The text gvim.exe may stand anywhere in the path, so a folder of that name lets other.exe
  // pass; the next entry passes with a suffix after it.
  fake.files["C:\\gvim.exe.d\\other.exe"] = {};
  fake.files["C:\\vim\\gvim.exe.bak"] = {};
  fake.files["C:\\Windows\\notepad.exe"] = {};
  // The name fits and the search finds it, but the directory attribute rules it out.
  fake.files["C:\\dir\\gvim.exe"] = {.attributes = win::kFileAttributeDirectory};
  // The escape \x83 ends at G because G is no hexadecimal digit; a letter from A to F there would
  // be read as part of the escape.
  fake.files["C:\\\x83GVIM.EXE"] = {};  // 0x83 0x47: "G" as a second byte
  struct {
    const char* path;
    bool usable;
  } const cases[] = {
      {"", false},
      {"C:\\vim\\gvim.exe", true},
      {"C:\\missing\\gvim.exe", false},
      {"C:\\VIM\\GVIM.EXE", true},
      {"C:\\gvim.exe.d\\other.exe", true},
      {"C:\\vim\\gvim.exe.bak", true},
      {"C:\\Windows\\notepad.exe", false},
      {"C:\\dir\\gvim.exe", false},
      {"C:\\\x83GVIM.EXE", true},  // folded byte by byte, second bytes too
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(IsGvimPath(c.path), c.usable);
  }
}

TEST_F(IsGvimPathTest, ClosesTheSearchRightAfterFindingAndAsksNothingForEmpty) {
  Install(kGvim);
  fake.files["C:\\dir\\gvim.exe"] = {.attributes = win::kFileAttributeDirectory};
  // The empty path comes first because the call list grows through the test: it can be shown empty
  // only before the other two paths are looked up.
  EXPECT_FALSE(IsGvimPath(""));
  EXPECT_THAT(fake.Calls(), IsEmpty());
  EXPECT_TRUE(IsGvimPath(std::string(kGvim)));
  EXPECT_FALSE(IsGvimPath("C:\\dir\\gvim.exe"));
  // The search and its close are all: no file time is converted, so no time decides.
  EXPECT_THAT(fake.Calls(), ElementsAre("FindFirstFileA C:\\vim\\vim73\\gvim.exe", "FindClose",
                                        "FindFirstFileA C:\\dir\\gvim.exe", "FindClose"));
}

// ---- The file association. ----

TEST(GvimPathFromCommand, CutsAfterTheFirstGvimExeAndDropsQuotes) {
  // The command is cut after the first gvim.exe in any letter case, then loses its quotes, inner
  // ones too. So "C:\gvim.exe files\gvim.exe" gives C:\gvim.exe, a path that the usability test
  // must then judge. A command without gvim.exe comes back unchanged, quotes and "%1" included,
  // and fails that test later.
  struct {
    const char* command;
    const char* path;
  } const cases[] = {
      {"\"C:\\Program Files\\Vim\\vim73\\gvim.exe\" \"%1\"",
       "C:\\Program Files\\Vim\\vim73\\gvim.exe"},
      {"C:\\vim\\vim73\\gvim.exe \"%1\"", "C:\\vim\\vim73\\gvim.exe"},
      {"\"D:\\Tools\\Vim\\GVIM.EXE\" \"%1\"", "D:\\Tools\\Vim\\GVIM.EXE"},
      {"C:\\\"Program Files\"\\Vim\\gvim.exe \"%1\"", "C:\\Program Files\\Vim\\gvim.exe"},
      {"\"C:\\gvim.exe files\\gvim.exe\" \"%1\"", "C:\\gvim.exe"},
      {"\"C:\\Program Files\\Vim\\vim73\\vim.exe\" \"%1\"",
       "\"C:\\Program Files\\Vim\\vim73\\vim.exe\" \"%1\""},
      {"gvim.exe", "gvim.exe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(GvimPathFromCommand(c.command), c.path);
  }
}

using RegistryTest = LauncherTest;

// The calls as the double records them. The two keys differ in one word, open for the association
// and edit for the open-with entry, and the resolution tests below use them to tell which was
// read.
const char kOpenCall[] = "RegOpenKeyExA HKCR Applications\\gvim.exe\\shell\\open\\command 0x20019";
const char kEditCall[] = "RegOpenKeyExA HKCR Applications\\gvim.exe\\shell\\edit\\command 0x20019";

// A plain text value is not expanded, so %VIM% stays in the path. The lengths are given to
// std::string because a bare literal would end at its first zero byte.
TEST_F(RegistryTest, TakesTextValuesAsStoredAndClosesTheKey) {
  struct {
    std::uint32_t type;
    std::string data;
    const char* path;
  } const cases[] = {
      {win::kRegSz, std::string("\"C:\\vim\\gvim.exe\" \"%1\"\0", 24), "C:\\vim\\gvim.exe"},
      {win::kRegSz, std::string("%VIM%\\gvim.exe \"%1\"\0", 20), "%VIM%\\gvim.exe"},
      {win::kRegSz, "C:\\vim\\vim.exe", "C:\\vim\\vim.exe"},  // no terminating zero
      {win::kRegSz, std::string("C:\\a\\gvim.exe\0junk\0", 19), "C:\\a\\gvim.exe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    FreshDouble();
    fake.registry = {.type = c.type, .data = c.data};
    EXPECT_EQ(GvimPathFromRegistry(), c.path);
    // The first query passes no buffer and learns the size, the second reads that many bytes: 14
    // for C:\vim\vim.exe, which is stored without a closing zero.
    EXPECT_THAT(fake.Calls(),
                ElementsAre(kOpenCall, "RegQueryValueExA '' null",
                            "RegQueryValueExA '' " + std::to_string(c.data.size()), "RegCloseKey"));
  }
}

TEST_F(RegistryTest, ExpandsAnExpandableValueAfterClosingTheKeyThenTrimsIt) {
  const std::string installed = "\"%ProgramFiles%\\Vim\\vim91\\gvim.exe\" \"%1\"";
  // The stored text does not contain gvim.exe, so cutting before the expansion would find nothing
  // to cut at. Expanded, it reads "C:\Vim\gvim.exe" "%1" and is cut and unquoted as usual.
  const std::string quoted = "%EDITOR% \"%1\"";  // the quotes come with the variable
  struct {
    const char* name;
    std::string stored;
    bool fails;
    const char* path;
    // The calls after the key is closed: one for the size and one for the text. The size counts
    // the closing zero: the installer's command expands to 42 characters, hence 43, and the other
    // to 22, hence 23.
    std::vector<std::string> expansion;
  } const cases[] = {
      {"as the installer writes it",
       installed,
       false,
       "C:\\Program Files\\Vim\\vim91\\gvim.exe",
       {"ExpandEnvironmentStringsA " + installed + " null",
        "ExpandEnvironmentStringsA " + installed + " 43"}},
      {"a variable holding the quoted path",
       quoted,
       false,
       "C:\\Vim\\gvim.exe",
       {"ExpandEnvironmentStringsA " + quoted + " null",
        "ExpandEnvironmentStringsA " + quoted + " 23"}},
      {"an expansion that fails gives no path",
       installed,
       true,
       "",
       {"ExpandEnvironmentStringsA " + installed + " null"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshDouble();
    fake.registry = {.type = win::kRegExpandSz, .data = c.stored + '\0'};
    fake.environment = {{"ProgramFiles", "C:\\Program Files"}, {"EDITOR", "\"C:\\Vim\\gvim.exe\""}};
    // A failed size call ends the expansion: the result is empty, not the raw text with its
    // variable, and no second call follows.
    fake.expansionFails = c.fails;
    EXPECT_EQ(GvimPathFromRegistry(), c.path);
    std::vector<std::string> calls = {kOpenCall, "RegQueryValueExA '' null",
                                      "RegQueryValueExA '' " + std::to_string(c.stored.size() + 1),
                                      "RegCloseKey"};
    // Appended after RegCloseKey, which pins the order: the key is not held open during the
    // expansion.
    calls.insert(calls.end(), c.expansion.begin(), c.expansion.end());
    EXPECT_EQ(fake.Calls(), calls);
  }
}

// A key that cannot be opened, whether missing or refused, counts as no path and leaves nothing to
// close. Once it is open, it is closed on each of the other ways out, and a size of 0 saves the
// second query.
TEST_F(RegistryTest, GivesEmptyTextWhenThereIsNothingToRead) {
  struct {
    const char* name;
    FakeRegistryValue value;
    std::vector<std::string> calls;
  } const cases[] = {
      {"key missing", {.openResult = 2}, {kOpenCall}},
      {"access refused", {.openResult = 5}, {kOpenCall}},
      {"no default value",
       {.present = false},
       {kOpenCall, "RegQueryValueExA '' null", "RegCloseKey"}},
      {"size 0", {.data = ""}, {kOpenCall, "RegQueryValueExA '' null", "RegCloseKey"}},
      {"only a zero byte",
       {.data = std::string(1, '\0')},
       {kOpenCall, "RegQueryValueExA '' null", "RegQueryValueExA '' 1", "RegCloseKey"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshDouble();
    fake.registry = c.value;
    EXPECT_EQ(GvimPathFromRegistry(), "");
    EXPECT_EQ(fake.Calls(), c.calls);
  }
}

// Unlike a missing value, one that is not text is an error for the association. The count of 1
// shows that the key is closed on the way out of the exception, and not twice.
TEST_F(RegistryTest, ValueOfAnotherTypeRaisesAndTheKeyIsClosed) {
  for (const std::uint32_t type : {3u /*BINARY*/, 4u /*DWORD*/, 7u /*MULTI_SZ*/}) {
    SCOPED_TRACE(type);
    FreshDouble();
    fake.registry = {.type = type, .data = std::string("\x01\0\0\0", 4)};
    EXPECT_THAT(GvimPathFromRegistry,
                Raises("ERegistryException", "''" + Cp932(" のデータ型が不正です")));
    EXPECT_EQ(fake.CountOf("RegCloseKey"), 1u);
  }
}

// The failure comes after the key was opened, so the close must still be the last call before the
// exception leaves.
TEST_F(RegistryTest, UnreadableDataRaisesAndTheKeyIsClosed) {
  fake.registry = {.data = "C:\\vim\\gvim.exe", .dataReadFails = true};
  EXPECT_THAT(GvimPathFromRegistry,
              Raises("ERegistryException", "''" + Cp932(" の取得に失敗しました")));
  EXPECT_EQ(fake.Calls().back(), "RegCloseKey");
}

// The same reading as for the association, with the opposite answer to trouble: a wrong type or
// unreadable data gives an empty path here, where GvimPathFromRegistry raises. A run can therefore
// go on to its next source.
TEST_F(RegistryTest, TheOpenWithEntryIsReadLikeTheAssociationAndAFailureIsOnlyNoPath) {
  const std::string installed = "\"C:\\Program Files\\Vim\\vim91\\gvim.exe\" \"%1\"";
  struct {
    const char* name;
    FakeRegistryValue value;
    const char* path;
  } const cases[] = {
      {"as Vim's installer writes it",
       {.data = installed + '\0'},
       "C:\\Program Files\\Vim\\vim91\\gvim.exe"},
      {"expandable",
       {.type = win::kRegExpandSz, .data = "%VIM%\\gvim.exe \"%1\""},
       "C:\\Vim\\gvim.exe"},
      {"no key", {.openResult = 2}, ""},
      {"a value of another type", {.type = 4, .data = std::string(4, '\0')}, ""},
      {"data that cannot be read", {.data = installed, .dataReadFails = true}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshDouble();
    fake.editEntry = c.value;
    // Needed by the expandable case alone, whose value also lacks a closing zero.
    fake.environment = {{"VIM", "C:\\Vim"}};
    EXPECT_EQ(GvimPathFromEditEntry(), c.path);
    EXPECT_EQ(fake.Calls().front(), kEditCall);
    EXPECT_EQ(fake.CountOf("RegOpenKeyExA"), 1u);  // the association's key is not read
  }
}

// ---- The open-file dialog. ----

using DialogTest = LauncherTest;

TEST_F(DialogTest, IsSetUpForGvimExe) {
  AskGvimPath("C:\\vim\\vim73");
  // Stops the test if no dialog was opened, since the next line dereferences the settings.
  ASSERT_TRUE(fake.dialogSettings);
  const OpenFileName& d = *fake.dialogSettings;
  EXPECT_EQ(d.initialDir, u"C:\\vim\\vim73");
  // The filter is a list of zero-ended texts, so its length must be given: 10 characters of label
  // and a zero, then 6 of pattern with its leading space and a zero, 18 in total.
  EXPECT_EQ(d.filter, std::u16string(u"gvim *.exe\0 *.exe\0", 18));
  EXPECT_EQ(d.filterIndex, 1u);
  EXPECT_EQ(d.title, u"gvim.exe を指定して下さい");
  EXPECT_EQ(d.file, u"gvim.exe");
  EXPECT_EQ(d.maxFile, 260u);
  // Compared as a whole, so a flag added fails here as well as one dropped.
  EXPECT_EQ(d.flags, win::kOfnHideReadOnly | win::kOfnEnableSizing | win::kOfnExplorer |
                         win::kOfnNoChangeDir);
}

TEST_F(DialogTest, ReadsRightAndAnswersInTheAnsiCodePageWhateverItIs) {
  // Under code page 1252: the title from the launcher's code page 932, the
  // folder from the system's; the answer back in the system's.
  fake.codePage932 = false;
  // Byte 0xE4 is ä in code page 1252. The dialog works in UTF-16, so the path is converted on its
  // way back and must come out as the same byte, or the file would not be found under it.
  fake.dialogAnswer = "C:\\Programme\\Vim\\gvim\xE4.exe";
  const DialogAnswer answer = AskGvimPath("C:\\M\xFCller");
  ASSERT_TRUE(fake.dialogSettings);
  EXPECT_EQ(fake.dialogSettings->title, u"gvim.exe を指定して下さい");
  EXPECT_EQ(fake.dialogSettings->initialDir, u"C:\\Müller");
  EXPECT_EQ(answer.path, "C:\\Programme\\Vim\\gvim\xE4.exe");
}

TEST_F(DialogTest, GivesNoStartingFolderWhenGvimDirIsEmpty) {
  AskGvimPath("");
  ASSERT_TRUE(fake.dialogSettings);
  // An empty folder is left out altogether rather than passed on as empty text.
  EXPECT_FALSE(fake.dialogSettings->initialDir.has_value());
}

TEST_F(DialogTest, LoadsComdlgByItsFullPathAndFreesItOnEveryWayOut) {
  using Outcome = DialogAnswer::Outcome;
  // The calls of a dialog that opens. The library's path is built from the system folder, so the
  // load does not depend on the search order for a bare name.
  const std::vector<std::string> shown = {"GetSystemDirectoryA",
                                          "LoadLibraryA C:\\windows\\system32\\comdlg32.dll",
                                          "GetProcAddress GetOpenFileNameW", "GetOpenFileNameW"};
  // The dialog returns the same for a cancel and a failure; this second entry tells them apart,
  // and it must be asked while the library is still loaded, so these calls stand before the
  // release.
  const std::vector<std::string> noAnswer = {"GetProcAddress CommDlgExtendedError",
                                             "CommDlgExtendedError"};
  const std::string freed = "FreeLibrary C:\\windows\\system32\\comdlg32.dll";
  struct {
    const char* name;
    std::function<void(FakePlatform&)> script;
    Outcome outcome;
    const char* path;
    // Given in parts that the loop joins into one list. Without the library there is nothing to
    // free, so that case ends at the load; a missing entry still frees it.
    std::vector<std::vector<std::string>> calls;
  } const cases[] = {
      {"chosen",
       [](FakePlatform& f) { f.dialogAnswer = "D:\\vim\\gvim.exe"; },
       Outcome::kChosen,
       "D:\\vim\\gvim.exe",
       {shown, {freed}}},
      {"cancelled",
       [](FakePlatform& f) { f.dialogAnswer.reset(); },
       Outcome::kCancelled,
       "",
       {shown, noAnswer, {freed}}},
      {"failed (a path too long for its buffer)",
       [](FakePlatform& f) { f.dialogError = 0x3003; },  // FNERR_BUFFERTOOSMALL
       Outcome::kFailed,
       "",
       {shown, noAnswer, {freed}}},
      {"no entry",
       [](FakePlatform& f) { f.libraries[std::string(kComdlgPath)].clear(); },
       Outcome::kFailed,
       "",
       {{"GetSystemDirectoryA", "LoadLibraryA C:\\windows\\system32\\comdlg32.dll",
         "GetProcAddress GetOpenFileNameW", freed}}},
      {"no library",
       [](FakePlatform& f) { f.libraries.erase(std::string(kComdlgPath)); },
       Outcome::kFailed,
       "",
       {{"GetSystemDirectoryA", "LoadLibraryA C:\\windows\\system32\\comdlg32.dll"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Also brings back the library and its entries, which two of the scripts take away.
    FreshDouble();
    c.script(fake);
    const DialogAnswer answer = AskGvimPath("");
    EXPECT_EQ(answer.outcome, c.outcome);
    EXPECT_EQ(answer.path, c.path);
    std::vector<std::string> calls;
    for (const auto& part : c.calls) calls.insert(calls.end(), part.begin(), part.end());
    EXPECT_EQ(fake.Calls(), calls);
  }
}

// ---- The error box. ----

using ErrorBoxTest = LauncherTest;

TEST_F(ErrorBoxTest, NamesTheRejectedPathInTwoLines) {
  // The rejected path is put into the second line as it stands, without a check of its own; an
  // empty one leaves just the words after it, leading space included.
  ShowGvimPathError("C:\\Windows\\notepad.exe");
  ShowGvimPathError("");
  ASSERT_EQ(fake.messageBoxes.size(), 2u);
  const std::string first = "gvim.exe" + Cp932("の場所が特定できませんでした。") + "\r\n";
  EXPECT_EQ(fake.messageBoxes[0].text, first + "C:\\Windows\\notepad.exe" + Cp932(" は不正"));
  EXPECT_EQ(fake.messageBoxes[1].text, first + Cp932(" は不正"));
  for (const MessageBoxCall& box : fake.messageBoxes) {
    EXPECT_EQ(box.caption, Cp932("エラー"));
    EXPECT_EQ(box.type, win::kMbOk);
  }
}

TEST_F(ErrorBoxTest, ReadsRightUnderAnotherCodePage) {
  fake.codePage932 = false;
  ShowGvimPathError("C:\\Programme\\gvim\xE4.exe");
  ASSERT_EQ(fake.messageBoxes.size(), 1u);
  // The two sources of text need different conversions: the fixed words come from code page 932,
  // the path from the system's page, here 1252. One conversion for the joined text would garble
  // one of them.
  EXPECT_EQ(fake.messageBoxes[0].wideText,
            u"gvim.exeの場所が特定できませんでした。\r\nC:\\Programme\\gvimä.exe は不正");
  EXPECT_EQ(fake.messageBoxes[0].wideCaption, u"エラー");
}

// ---- The resolution in a run. ----

class ResolutionTest : public LauncherTest {
 protected:
  // The command line set here is part of the double, so the tests that call FreshDouble in a loop
  // must call StartWith again.
  void SetUp() override {
    LauncherTest::SetUp();
    StartWith("a.txt");
  }
  // No test installs this file, so configuring it sends a run to its fallbacks. Its folder differs
  // from those of the other sources, which shows where GvimDir came from.
  const std::string kConfigured = "C:\\old\\vim73\\gvim.exe";
};

// The registry offers another path, so using it would show in the start. The configured spelling,
// upper case and all, is what reaches the start.
TEST_F(ResolutionTest, AUsableConfiguredPathIsKeptWithoutRegistryOrDialog) {
  Configure("C:\\VIM\\GVIM.EXE");
  Install("C:\\VIM\\GVIM.EXE");
  fake.registry = {.data = "C:\\vim\\vim73\\gvim.exe"};
  EXPECT_EQ(ProcessEntry(fake), 0);
  EXPECT_EQ(fake.CountOf("RegOpenKeyExA"), 0u);
  EXPECT_EQ(fake.CountOf("LoadLibraryA"), 0u);
  EXPECT_EQ(TheRun.sGvim, "C:\\VIM\\GVIM.EXE");
  EXPECT_EQ(fake.shellExecutes.at(0).file, "C:\\VIM\\GVIM.EXE");
}

TEST_F(ResolutionTest, TriesSettingsThenRegistryThenDialogAndLogsBeforeEachFallback) {
  Configure(kConfigured, "1");
  // Names vim.exe, so the command comes back uncut and is looked up with its quotes and "%1", as
  // the expected calls show; finding no such file, the run moves on.
  fake.registry = {.data = "\"C:\\reg\\vim.exe\" \"%1\""};
  fake.dialogAnswer = "D:\\picked\\gvim.exe";
  Install("D:\\picked\\gvim.exe");
  EXPECT_EQ(ProcessEntry(fake), 0);
  // No file search follows the open-with key, because it gives an empty path and that is refused
  // without asking the system. The settings are replaced last, after the editor was started, by
  // moving a finished temporary file over them.
  EXPECT_THAT(
      fake.CallsNamed({"FindFirstFileA", "RegOpenKeyExA", "GetOpenFileNameW", "ShellExecuteExA",
                       "MoveFileExW"}),
      ElementsAre("FindFirstFileA C:\\old\\vim73\\gvim.exe", kOpenCall,
                  "FindFirstFileA \"C:\\reg\\vim.exe\" \"%1\"", kEditCall, "GetOpenFileNameW",
                  "FindFirstFileA D:\\picked\\gvim.exe",
                  "ShellExecuteExA open D:\\picked\\gvim.exe --remote-tab-silent  \"a.txt\" 1",
                  "MoveFileExW \\\\?\\C:\\tools\\Lumbra.ini.00001234.tmp "
                  "\\\\?\\C:\\tools\\Lumbra.ini 0x9"));
  EXPECT_EQ(StoredGvimPath(), "D:\\picked\\gvim.exe");
  // The log's two opening lines plus the first fallback's make 3; the registry's line is the
  // fourth. Each must be collected before the step it announces, not after.
  EXPECT_EQ(LogLinesAt("RegOpenKeyExA"), 3u);     // after "exeが見つからない"
  EXPECT_EQ(LogLinesAt("GetOpenFileNameW"), 4u);  // after "レジストリが見つからない"
  // The dialog starts in the configured folder; the registry's path changes nothing there.
  EXPECT_EQ(fake.dialogSettings->initialDir, u"C:\\old\\vim73");
  EXPECT_EQ(TheRun.GvimDir, "C:\\old\\vim73");
}

TEST_F(ResolutionTest, TheRegistryPathIsUsedAndStoredAndGvimDirStays) {
  Configure(kConfigured);
  fake.registry = {.data = std::string("\"C:\\Program Files\\Vim\\gvim.exe\" \"%1\"\0", 37)};
  Install("C:\\Program Files\\Vim\\gvim.exe");
  EXPECT_EQ(ProcessEntry(fake), 0);
  EXPECT_EQ(fake.CountOf("GetOpenFileNameW"), 0u);
  EXPECT_EQ(StoredGvimPath(), "C:\\Program Files\\Vim\\gvim.exe");
  // The path in use now lies in another folder, but GvimDir is not derived from it again.
  EXPECT_EQ(TheRun.GvimDir, "C:\\old\\vim73");
}

TEST_F(ResolutionTest, TheOpenWithEntryFollowsAnAssociationThatGivesNoUsablePath) {
  const std::string vim91 = "C:\\Program Files\\Vim\\vim91\\gvim.exe";
  const FakeRegistryValue openWith = {.data = "\"" + vim91 + "\" \"%1\""};
  // One expected log serves the three cases: which of the two keys gave the path is not recorded.
  const std::vector<std::string> logged = {
      "ininame=C:\\tools\\Lumbra.ini", "sGvim=C:\\old\\vim73\\gvim.exe", Cp932("exeが見つからない"),
      Cp932("起動引数あり:") + " \"a.txt\"", Cp932("受け渡し未確認")};
  struct {
    const char* name;
    FakeRegistryValue association;
    std::size_t keysOpened;
    std::string used;
  } const cases[] = {
      {"no association", {.openResult = 2}, 2, vim91},
      {"an association naming vim.exe", {.data = "C:\\vim\\vim.exe \"%1\""}, 2, vim91},
      {"a usable association: the entry is not read",
       {.data = "C:\\vim\\vim73\\gvim.exe"},
       1,
       "C:\\vim\\vim73\\gvim.exe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshDouble();
    StartWith("a.txt");
    Configure(kConfigured, "1");
    fake.registry = c.association;
    fake.editEntry = openWith;
    // Both editors exist, so the one started is decided by the order of the keys and not by which
    // file happens to be there. In the vim.exe case the association gives a path that fails the
    // test, which counts like no path.
    Install(vim91);
    Install(kGvim);
    EXPECT_EQ(ProcessEntry(fake), 0);
    EXPECT_EQ(fake.CountOf("RegOpenKeyExA"), c.keysOpened);
    EXPECT_EQ(fake.CountOf("GetOpenFileNameW"), 0u);
    EXPECT_EQ(fake.shellExecutes.at(0).file, c.used);
    EXPECT_EQ(StoredGvimPath(), c.used);
    // "レジストリが見つからない" comes only once both keys gave nothing.
    EXPECT_EQ(LogFile(), LogContent(logged));
  }
}

// The association ends the run when its value has a wrong type, but the same trouble in this
// second key is passed over: the dialog opens, its answer is used and stored, and the user sees no
// message.
TEST_F(ResolutionTest, AnOpenWithEntryThatCannotBeReadLeadsToTheDialog) {
  for (const FakeRegistryValue& entry :
       {FakeRegistryValue{.type = 4, .data = std::string(4, '\0')},
        FakeRegistryValue{.data = "C:\\vim\\gvim.exe", .dataReadFails = true}}) {
    SCOPED_TRACE(entry.type);
    FreshDouble();
    StartWith("a.txt");
    Configure(kConfigured, "1");
    fake.editEntry = entry;
    Install("D:\\picked\\gvim.exe");
    fake.dialogAnswer = "D:\\picked\\gvim.exe";
    EXPECT_EQ(ProcessEntry(fake), 0);
    EXPECT_THAT(fake.messageBoxes, IsEmpty());      // no report, no error box
    EXPECT_EQ(LogLinesAt(kEditCall), 3u);           // after "exeが見つからない"
    EXPECT_EQ(LogLinesAt("GetOpenFileNameW"), 4u);  // after "レジストリが見つからない"
    EXPECT_EQ(StoredGvimPath(), "D:\\picked\\gvim.exe");
  }
}

TEST_F(ResolutionTest, ARelativeConfiguredPathNamesAFileInTheLaunchersFolder) {
  struct {
    const char* configured;
    const char* file;
  } const cases[] = {
      {"gvim.exe", "C:\\tools\\gvim.exe"},
      {"vim\\gvim.exe", "C:\\tools\\vim\\gvim.exe"},
      {"..\\Vim\\gvim.exe", "C:\\tools\\..\\Vim\\gvim.exe"},
  };
  for (const auto& c : cases) {
    // With and without files the editor is started from the same full path; no window is open, so
    // the run without files has none to raise.
    for (const char* arguments : {"a.txt", ""}) {
      SCOPED_TRACE(std::string(c.configured) + " with arguments \"" + arguments + "\"");
      FreshDouble();
      StartWith(arguments);
      Configure(c.configured, "1");
      Install(c.file);
      EXPECT_EQ(ProcessEntry(fake), 0);
      // A single lookup, under the launcher's folder: the path as written is not tried first, and
      // "..\" is handed on without being resolved.
      EXPECT_EQ(fake.CallsNamed({"FindFirstFileA"}),
                std::vector<std::string>{"FindFirstFileA " + std::string(c.file)});
      EXPECT_EQ(fake.CountOf("RegOpenKeyExA"), 0u);
      ASSERT_EQ(fake.shellExecutes.size(), 1u);
      EXPECT_EQ(fake.shellExecutes[0].file, c.file);
      // The log and the settings keep the path as the user wrote it.
      EXPECT_THAT(LogFile(),
                  ::testing::HasSubstr("\r\nsGvim=" + std::string(c.configured) + "\r\n"));
      // The full path serves the lookup and the start alone. Storing it would tie the settings to
      // the folder the launcher is in now.
      EXPECT_EQ(StoredGvimPath(), c.configured);
    }
  }
}

TEST_F(ResolutionTest, APathAtADrivesRootIsTakenOnTheLaunchersDrive) {
  fake.ownPath = "E:\\apps\\Lumbra.exe";
  // Written directly, since the launcher's settings lie beside it on E: and not where Configure
  // puts them.
  fake.written["E:\\apps\\Lumbra.ini"] = "[Initialize]\r\ngvim_fullpath=\\Tools\\Vim\\gvim.exe\r\n";
  StartWith("a.txt");
  Install("E:\\Tools\\Vim\\gvim.exe");
  Install("C:\\Tools\\Vim\\gvim.exe");  // on the current folder's drive: not this one
  EXPECT_EQ(ProcessEntry(fake), 0);
  EXPECT_EQ(fake.CallsNamed({"FindFirstFileA"}),
            std::vector<std::string>{"FindFirstFileA E:\\Tools\\Vim\\gvim.exe"});
  ASSERT_EQ(fake.shellExecutes.size(), 1u);
  EXPECT_EQ(fake.shellExecutes[0].file, "E:\\Tools\\Vim\\gvim.exe");
  // Unlike the stored setting, the folder is taken from the completed path, drive included.
  EXPECT_EQ(TheRun.GvimDir, "E:\\Tools\\Vim");
  // Kept as the user wrote it.
  EXPECT_EQ(fake.written["E:\\apps\\Lumbra.ini"],
            "[Initialize]\r\ngvim_fullpath=\\Tools\\Vim\\gvim.exe\r\n");
}

TEST_F(ResolutionTest, ForAnUnusableRelativePathTheDialogStartsWhereItsFileWasLookedFor) {
  struct {
    const char* configured;
    const char16_t* folder;
  } const cases[] = {
      {"gvim.exe", u"C:\\tools"},
      {"vim\\gvim.exe", u"C:\\tools\\vim"},
      {"c:gvim.exe", u"c:"},  // a drive's current folder is the system's to find
  };
  // Nothing is installed, so each case reaches the dialog. The folder comes from the completed
  // path: vim\gvim.exe becomes C:\tools\vim\gvim.exe and gives C:\tools\vim. The return value is
  // left unchecked because the starting folder is the point here.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.configured);
    FreshDouble();
    StartWith("a.txt");
    Configure(c.configured);
    ProcessEntry(fake);
    ASSERT_TRUE(fake.dialogSettings);
    EXPECT_EQ(fake.dialogSettings->initialDir, c.folder);
  }
}

TEST_F(ResolutionTest, EachSourceReplacesThePathAlsoWithEmptyText) {
  // The registry gives nothing: the empty text is tested, not the configured
  // path again; the dialog is cancelled: the box names the empty text.
  Configure(kConfigured);
  fake.dialogAnswer.reset();
  EXPECT_EQ(ProcessEntry(fake), 1);
  // The one lookup is the configured path's. A second would mean that it was tested again after
  // the registry had given nothing, as empty text needs no lookup.
  EXPECT_EQ(fake.CountOf("FindFirstFileA"), 1u);
  ASSERT_EQ(fake.messageBoxes.size(), 1u);
  EXPECT_THAT(fake.messageBoxes[0].text, ::testing::EndsWith("\r\n" + Cp932(" は不正")));
}

// The visitor answers true to go on to the next window and false to stop. In the first case 11
// belongs to notepad.exe and 12 has no main window's title, so both are passed; 13 ends the search
// and 14 is not visited.
TEST_F(ResolutionTest, ARunningEditorsPathComesAfterTheRegistryAndBeforeTheDialog) {
  const std::string kRunning = "C:\\vim\\gvim.exe";  // AddWindow's image path
  struct {
    const char* name;
    std::function<void()> desktop;
    std::vector<bool> answers;  // the path search's visitor
    bool found;
  } const cases[] = {
      {"an editor's main window",
       [this] {
         AddWindow(11, "memo - GVIM", 6, "notepad.exe");
         AddWindow(12, "GVIM", 7);
         AddWindow(13, "a.txt - GVIM", 7);
         AddWindow(14, "b.txt - GVIM", 8);
       },
       {true, true, false},
       true},
      {"the first main window's path cannot be read: the next one's",
       [this] {
         AddWindow(11, "a.txt - GVIM", 7);
         // The process still counts as gvim by its base name, but without an image path it cannot
         // serve, so the search goes on instead of giving up.
         fake.processes[7].imagePath = "";
         fake.processes[7].baseName = "gvim.exe";
         AddWindow(12, "b.txt - GVIM", 8);
       },
       {true, false},
       true},
      {"only the editor's server window, titled like a main window",
       [this] {
         AddWindow(11, "GVIM-WORK", 7);
         // The title alone would pass; the window class is what rules it out.
         fake.windows.back().className = "VIM_MESSAGES";
       },
       {true},
       false},
      {"a running editor whose file is gone",
       [this] {
         AddWindow(11, "a.txt - GVIM", 7);
         // The search stops at this window because it has a path, and the usability test rejects
         // that path afterwards. This works because the script runs after Install.
         fake.files.clear();
       },
       {false},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshDouble();
    StartWith("a.txt");
    Configure(kConfigured, "1");
    Install(kRunning);
    // A cancelled dialog makes the cases without a running editor end in the error box and exit
    // code 1, so the outcome shows which source was used.
    fake.dialogAnswer = std::nullopt;
    c.desktop();
    EXPECT_EQ(ProcessEntry(fake), c.found ? 0 : 1);
    EXPECT_EQ(fake.visitorAnswers, c.answers);
    EXPECT_EQ(fake.CountOf("GetOpenFileNameW"), c.found ? 0u : 1u);
    // The window was looked at for its path alone; with a file to open, the editor is started and
    // no window is raised by the launcher.
    EXPECT_EQ(fake.CountOf("ShowWindowAsync"), 0u);
    const std::string head = "ininame=C:\\tools\\Lumbra.ini\r\nsGvim=" + kConfigured + "\r\n" +
                             Cp932("exeが見つからない") + "\r\n" +
                             Cp932("レジストリが見つからない") + "\r\n";
    if (c.found) {
      EXPECT_EQ(fake.shellExecutes.at(0).file, kRunning);
      EXPECT_EQ(StoredGvimPath(), kRunning);
      // This source does log its path, unlike the registry keys, and does so after the line saying
      // that the registry gave nothing.
      EXPECT_EQ(LogFile(), head + Cp932("実行中のgvim=") + kRunning + "\r\n" +
                               Cp932("起動引数あり: \"a.txt\"") + "\r\n" + Cp932("受け渡し未確認") +
                               "\r\n");
    } else {
      EXPECT_EQ(fake.messageBoxes.size(), 1u);  // the error box
      EXPECT_EQ(StoredGvimPath(), kConfigured);
      EXPECT_EQ(LogFile(), head);
    }
  }
}

// The windows are gone through twice, first for the path and then for a window to raise. As that
// window is minimised, it is shown before it is brought to the front. The path is stored although
// no editor was started.
TEST_F(ResolutionTest, ARunWithoutFilesRaisesTheRunningEditorWhosePathWasFound) {
  StartWith("");
  Configure(kConfigured);
  Install("C:\\vim\\gvim.exe");
  AddWindow(11, "a.txt - GVIM", 7);
  fake.windows.back().iconic = true;
  EXPECT_EQ(ProcessEntry(fake), 0);
  EXPECT_EQ(fake.CountOf("GetOpenFileNameW"), 0u);
  EXPECT_EQ(fake.CountOf("ShellExecuteExA"), 0u);
  EXPECT_THAT(
      fake.CallsNamed({"EnumWindows", "ShowWindowAsync", "SetForegroundWindow"}),
      ElementsAre("EnumWindows", "EnumWindows", "ShowWindowAsync 11 9", "SetForegroundWindow 11"));
  EXPECT_EQ(StoredGvimPath(), "C:\\vim\\gvim.exe");
}

TEST_F(ResolutionTest, WhenAllFailTheBoxIsShownAndTheConfiguredPathStays) {
  Configure(kConfigured, "1");
  fake.dialogAnswer = "C:\\Windows\\notepad.exe";
  // The file exists, so it is its name that the usability test rejects: the dialog's answer gets
  // the same check as the other sources.
  Install("C:\\Windows\\notepad.exe");
  EXPECT_EQ(ProcessEntry(fake), 1);
  ASSERT_EQ(fake.messageBoxes.size(), 1u);
  EXPECT_EQ(fake.messageBoxes[0].text, "gvim.exe" + Cp932("の場所が特定できませんでした。") +
                                           "\r\nC:\\Windows\\notepad.exe" + Cp932(" は不正"));
  EXPECT_EQ(fake.messageBoxes[0].caption, Cp932("エラー"));
  EXPECT_EQ(fake.messageBoxes[0].type, win::kMbOk);
  // The rejected choice must not reach the settings, or the next run would begin with it.
  EXPECT_EQ(StoredGvimPath(), kConfigured);
  EXPECT_EQ(fake.CountOf("ShellExecuteExA"), 0u);
  // Windows are looked through for a running editor's path, none raised.
  EXPECT_EQ(fake.CountOf("EnumWindows"), 1u);
  EXPECT_EQ(fake.CountOf("ShowWindowAsync"), 0u);
  EXPECT_EQ(LogFile(), "ininame=C:\\tools\\Lumbra.ini\r\nsGvim=C:\\old\\vim73\\gvim.exe\r\n" +
                           Cp932("exeが見つからない") + "\r\n" + Cp932("レジストリが見つからない") +
                           "\r\n");
}

}  // namespace
}  // namespace lumbra::testing
