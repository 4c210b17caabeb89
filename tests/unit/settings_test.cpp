// The settings file: what a run reads from it and writes back, byte for byte.
#include "locate/settings.h"

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "launcher_test.h"
#include "locate/settings_file.h"

namespace lumbra::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::Not;
using ::testing::StartsWith;
using SettingsTest = LauncherTest;

// The settings file as a test writes it.
void WriteSettings(FakePlatform& f, std::string bytes) { f.written[std::string(kIniPath)] = bytes; }

// The exact list of calls is part of the check: one open by the UTF-16 name, then reads, then the
// close, with no further open for the second key.
TEST_F(SettingsTest, ReadsTheWholeFileOnceByItsUtf16NameSharedWithOthers) {
  Configure(kGvim, "1");
  LoadSettings(std::u16string(kIniPathW));
  EXPECT_THAT(fake.Calls(), ElementsAre("CreateFileW C:\\tools\\Lumbra.ini 0x80000000 0x7 0x3 0x80",
                                        "ReadFile", "ReadFile", "CloseHandle file"));
  EXPECT_EQ(TheRun.sGvim, kGvim);
  // GvimPathRead is an optional that keeps the path as the file gave it, so a path read can be
  // told from the default in sGvim.
  EXPECT_EQ(TheRun.GvimPathRead, std::string(kGvim));
  EXPECT_TRUE(TheRun.DebugEnabled);
}

// A key that is present with an empty value is not absent: "gvim_fullpath=" gives an empty path,
// while a key without "=" gives the default "c:\\".
TEST_F(SettingsTest, DefaultsApplyOnlyToWhatIsAbsent) {
  struct {
    const char* name;
    // nullopt leaves the file out altogether; an empty string makes a file of no bytes.
    std::optional<std::string> file;
    const char* sGvim;
    // The folder is the path up to its last backslash, as "C:\\vim\\vim73" from
    // "C:\\vim\\vim73\\gvim.exe"; the default "c:\\" stays as it is.
    const char* gvimDir;
    bool debug;
  } const cases[] = {
      {"no file", std::nullopt, "c:\\", "c:\\", false},
      {"an empty file", "", "c:\\", "c:\\", false},
      {"section without keys", "[Initialize]\r\n", "c:\\", "c:\\", false},
      {"other section only", "[Other]\r\ngvim_fullpath=C:\\x\\gvim.exe\r\n", "c:\\", "c:\\", false},
      {"a key without \"=\"", "[Initialize]\r\ngvim_fullpath\r\n", "c:\\", "c:\\", false},
      {"empty path", "[Initialize]\r\ngvim_fullpath=\r\n", "", "", false},
      {"path and switch", "[Initialize]\r\ngvim_fullpath=C:\\vim\\vim73\\gvim.exe\r\ndebug=1\r\n",
       "C:\\vim\\vim73\\gvim.exe", "C:\\vim\\vim73", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fake holds no files, so it has to come before WriteSettings, or the file would be gone
    // again.
    FreshDouble();
    if (c.file) WriteSettings(fake, *c.file);
    LoadSettings(std::u16string(kIniPathW));
    EXPECT_EQ(TheRun.sGvim, c.sGvim);
    EXPECT_EQ(TheRun.GvimDir, c.gvimDir);
    EXPECT_EQ(TheRun.DebugEnabled, c.debug);
    // Works as a test for "the path was read" because no row writes "c:\\" itself as the value.
    // The row with an empty path counts as read.
    EXPECT_EQ(TheRun.GvimPathRead.has_value(), TheRun.sGvim != "c:\\");
  }
}

TEST_F(SettingsTest, ALongPathArrivesCutTo2047BytesAndNeverInsideACharacter) {
  // Well over the limit, so the 2047 bytes expected below come from the cut and not from the
  // length of the input.
  Configure(std::string(3000, 'p'));
  LoadSettings(std::u16string(kIniPathW));
  EXPECT_EQ(TheRun.sGvim, std::string(2047, 'p'));

  // Byte 2047 would be the first of a double-byte character: it goes whole.
  FreshDouble();
  const std::string kanji = Cp932("表");
  // 2046 + 2 + 1 = 2049 bytes. A plain cut at 2047 would keep the lead byte without its trail
  // byte, so the result stops one byte short of the limit.
  Configure(std::string(2046, 'p') + kanji + "x");
  LoadSettings(std::u16string(kIniPathW));
  EXPECT_EQ(TheRun.sGvim, std::string(2046, 'p'));
}

TEST_F(SettingsTest, AFolderInPlaceOfTheFileReadsAsNoFile) {
  // The folder is put in files, not in written, where the fake keeps contents. Loading takes the
  // defaults here, while saving to such a path raises an error, as
  // AFailedWriteLeavesTheFileAsItWasAndNoFileBesideIt shows.
  fake.files[std::string(kIniPath)] = {win::kFileAttributeDirectory};
  LoadSettings(std::u16string(kIniPathW));
  EXPECT_EQ(TheRun.sGvim, "c:\\");
  EXPECT_FALSE(TheRun.GvimPathRead);
}

TEST_F(SettingsTest, AFileThatExistsButCannotBeReadEndsTheRunNamingIt) {
  // The two ways fail at different steps: the open itself, or a read after an open that worked.
  // Both must end in the same message, and neither may pass for a missing file, which would
  // quietly give the defaults.
  for (const bool atOpen : {true, false}) {
    SCOPED_TRACE(atOpen ? "held open without sharing" : "a read refused");
    FreshDouble();
    Configure(kGvim, "1");
    if (atOpen) {
      fake.openErrors[std::string(kIniPath)] = 32;  // ERROR_SHARING_VIOLATION
    } else {
      fake.readFails = true;
    }
    // The text after the path says that it cannot be read. It is compared in code page 932, the
    // form in which the exception carries it.
    EXPECT_THAT([] { LoadSettings(std::u16string(kIniPathW)); },
                Raises("Exception", "C:\\tools\\Lumbra.ini" + Cp932(" を読み込めません")));
    // The file has the switch on, so a false here shows that nothing was taken from a file that
    // failed to load.
    EXPECT_FALSE(TheRun.DebugEnabled);
  }
}

TEST_F(SettingsTest, UnicodeFilesAreReadInTheirEncodingAndGiveAnsiValues) {
  // TheRun holds paths in the active ANSI code page whatever the file's encoding, so four of the
  // files below must give these same bytes.
  const std::string path932 = Cp932("C:\\表示\\ソフト\\gvim.exe");
  struct {
    const char* name;
    // The code page decides the bytes of the result, not how the file is decoded: the é of a UTF-8
    // file becomes the one byte 0xE9 under 1252, and the Hangul character, which 932 lacks,
    // becomes "?".
    bool codePage932;
    std::string file;
    std::string sGvim;
  } const cases[] = {
      {"UTF-8 without a mark", true,
       "[Initialize]\r\ngvim_fullpath=C:\\表示\\ソフト\\gvim.exe\r\ndebug=1\r\n", path932},
      {"UTF-8 with its mark", true,
       "\xEF\xBB\xBF[Initialize]\r\ngvim_fullpath=C:\\表示\\ソフト\\gvim.exe\r\ndebug=1\r\n",
       path932},
      {"UTF-16 little-endian", true,
       Utf16File(u"[Initialize]\r\ngvim_fullpath=C:\\表示\\ソフト\\gvim.exe\r\ndebug=1\r\n", false),
       path932},
      {"UTF-16 big-endian", true,
       Utf16File(u"[Initialize]\r\ngvim_fullpath=C:\\表示\\ソフト\\gvim.exe\r\ndebug=1\r\n", true),
       path932},
      {"UTF-8 under code page 1252", false,
       "[Initialize]\r\ngvim_fullpath=C:\\José\\gvim.exe\r\ndebug=1\r\n", "C:\\Jos\xE9\\gvim.exe"},
      {"a character the code page lacks", true,
       "[Initialize]\r\ngvim_fullpath=C:\\한\\gvim.exe\r\ndebug=1\r\n", "C:\\?\\gvim.exe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshDouble();
    fake.codePage932 = c.codePage932;
    WriteSettings(fake, c.file);
    LoadSettings(std::u16string(kIniPathW));
    EXPECT_EQ(TheRun.sGvim, c.sGvim);
    // The debug line comes after the path in each file, so this shows that the scan went on
    // correctly past the characters that are not ASCII.
    EXPECT_TRUE(TheRun.DebugEnabled);
  }
}

TEST_F(SettingsTest, SaveLeavesAFileThatAlreadyHoldsThePathUntouchedButRefusesAReadOnlyOne) {
  // As written by hand: quotes, blanks and LF stay, since the value reads the same.
  const std::string file = "[Initialize]\n gvim_fullpath = \"" + std::string(kGvim) + "\"\n";
  WriteSettings(fake, file);
  // The same path as in the file once its quotes and blanks are off, so there is nothing to
  // change.
  TheRun.sGvim = std::string(kGvim);
  SaveSettings(std::u16string(kIniPathW));
  // The file is opened for reading and writing at once, before it is known whether a write is
  // needed. That is how a file that may not be written is noticed even when its value is already
  // right.
  EXPECT_THAT(fake.Calls(), ElementsAre("CreateFileW C:\\tools\\Lumbra.ini 0xC0000000 0x7 0x3 0x80",
                                        "ReadFile", "ReadFile", "CloseHandle file"));
  EXPECT_EQ(fake.written[std::string(kIniPath)], file);

  RefuseSettingsWrites();
  // The value still matches, yet the save fails: the error comes from the access asked for at the
  // open, not from a write.
  EXPECT_THAT([] { SaveSettings(std::u16string(kIniPathW)); },
              Raises("Exception", "C:\\tools\\Lumbra.ini" + Cp932(" に書き込めません")));
}

TEST_F(SettingsTest, SaveWritesANewFileWholeThenPutsItInPlace) {
  // The debug line is there to show that a save which changes the path carries the other keys
  // over.
  Configure("old", "1");
  TheRun.sGvim = std::string(kGvim);
  SaveSettings(std::u16string(kIniPathW));
  // What the file is comes from its handle; the new one goes where the
  // file itself lies, once it has the old one's descriptor.
  EXPECT_THAT(
      fake.Calls(),
      ElementsAre("CreateFileW C:\\tools\\Lumbra.ini 0xC0000000 0x7 0x3 0x80", "ReadFile",
                  "ReadFile", "GetFileInformationByHandle", "GetModuleHandleA kernel32.dll",
                  "GetProcAddress GetFinalPathNameByHandleW", "GetFinalPathNameByHandleW",
                  "CloseHandle file", "FindFirstFileW \\\\?\\C:\\tools\\Lumbra.ini.*.tmp",
                  "GetFileSecurityW \\\\?\\C:\\tools\\Lumbra.ini 0x7",
                  "CreateFileW \\\\?\\C:\\tools\\Lumbra.ini.00001234.tmp 0x40000000 0x0 0x2 0x80",
                  "WriteFile 60", "FlushFileBuffers", "CloseHandle file",
                  "GetFileSecurityW \\\\?\\C:\\tools\\Lumbra.ini.00001234.tmp 0x7",
                  "MoveFileExW \\\\?\\C:\\tools\\Lumbra.ini.00001234.tmp "
                  "\\\\?\\C:\\tools\\Lumbra.ini 0x9"));
  EXPECT_EQ(fake.written[std::string(kIniPath)],
            "[Initialize]\r\ngvim_fullpath=" + std::string(kGvim) + "\r\ndebug=1\r\n");
  // The move took the temporary file's name away; a second entry would be a file left behind.
  EXPECT_EQ(fake.written.size(), 1u);
}

TEST_F(SettingsTest, SaveCreatesAMissingFileAndKeepsTheAttributesOfOne) {
  // An empty path is still written as a key, so the next load reads it as empty and does not fall
  // back to the default.
  TheRun.sGvim = "";
  SaveSettings(std::u16string(kIniPathW));
  EXPECT_EQ(fake.written[std::string(kIniPath)], "[Initialize]\r\ngvim_fullpath=\r\n");
  // With no old file there is no handle to ask for a final path, so the new file is named from the
  // path as given, without the "\\\\?\\" prefix.
  EXPECT_EQ(fake.CountOf("CreateFileW C:\\tools\\Lumbra.ini.00001234.tmp 0x40000000 0x0 0x2 0x80"),
            1u);
  EXPECT_EQ(fake.CountOf("GetFileSecurityW"), 0u);  // a new file takes its folder's

  FreshDouble();
  Configure("old");
  fake.attributes[std::string(kIniPath)] = win::kFileAttributeHidden | win::kFileAttributeArchive;
  TheRun.sGvim = std::string(kGvim);
  SaveSettings(std::u16string(kIniPathW));
  // The attributes go in at creation: hidden, 0x2, with archive, 0x20, makes the 0x22 at the end,
  // where a file without special attributes has 0x80.
  EXPECT_EQ(
      fake.CountOf("CreateFileW \\\\?\\C:\\tools\\Lumbra.ini.00001234.tmp 0x40000000 0x0 0x2 0x22"),
      1u);
}

// What the file is stays: its names, its links, its descriptor and its
// attributes. Where a new file could not be all that, it is written in place.
TEST_F(SettingsTest, TheWriteKeepsWhatTheFileIs) {
  const std::string ini(kIniPath);
  const std::string other = "C:\\other\\Lumbra.ini";
  const std::string newFile = "[Initialize]\r\ngvim_fullpath=" + std::string(kGvim) + "\r\n";
  struct {
    const char* name;
    // Runs after Configure("old"), since the link rows move the bytes written under ini to the
    // other name.
    std::function<void(FakePlatform&)> setUp;
    bool replaced;  // else written in place
    std::function<void(FakePlatform&)> check;
  } const cases[] = {
      {"a file of one name with the descriptor its folder gives: replaced",
       [](FakePlatform&) {},
       true,
       {}},
      {"a descriptor of its own (an access list or an owner given)",
       [&](FakePlatform& f) { f.security[ini] = "mine"; },
       false,
       {}},
      {"a second name of another copy's file: both names see the new value",
       [&](FakePlatform& f) {
         // The bytes move to the other name and ini becomes a link to it, so the fake keeps one
         // content for both names. Replacing ini would split them, and the other copy would go on
         // seeing the old value.
         f.written[other] = f.written[ini];
         f.written.erase(ini);
         f.hardLinks[ini] = other;
       },
       false, [&](FakePlatform& f) { EXPECT_EQ(f.hardLinks[ini], other); }},
      {"the first name of a file that has another",
       [&](FakePlatform& f) { f.hardLinks[other] = ini; }, false,
       [&](FakePlatform& f) { EXPECT_EQ(f.hardLinks[other], ini); }},
      {"a symbolic link: its target replaced, the link kept",
       [&](FakePlatform& f) {
         // Same layout as the hard link, but a symbolic link has a target that can be replaced by
         // itself.
         f.written[other] = f.written[ini];
         f.written.erase(ini);
         f.symbolicLinks[ini] = other;
       },
       true,
       [&](FakePlatform& f) {
         EXPECT_EQ(f.symbolicLinks[ini], other);
         // The temporary file is made beside the target, not beside the link: its folder comes
         // from the final path of the open handle. Moving onto the link's own name would put a
         // plain file in its place.
         EXPECT_EQ(f.CountOf("MoveFileExW \\\\?\\C:\\other\\Lumbra.ini.00001234.tmp "
                             "\\\\?\\C:\\other\\Lumbra.ini"),
                   1u);
       }},
      {"a descriptor that cannot be read",
       [](FakePlatform& f) { f.securityUnreadable = true; },
       false,
       {}},
      {"an attribute a new file cannot take (compressed)",
       [&](FakePlatform& f) { f.attributes[ini] = 0x800 | win::kFileAttributeArchive; },
       false,
       {}},
      {"a folder that takes no new file",
       [](FakePlatform& f) { f.openErrors["C:\\tools\\Lumbra.ini.00001234.tmp"] = 5; },
       false,
       {}},
      {"a system without final paths: replaced by the path it was given",
       [](FakePlatform& f) { f.loadedModules["kernel32.dll"].erase("GetFinalPathNameByHandleW"); },
       true,
       [](FakePlatform& f) {
         // Both names lack the "\\\\?\\" prefix here, which otherwise comes with the final path.
         EXPECT_EQ(
             f.CountOf("MoveFileExW C:\\tools\\Lumbra.ini.00001234.tmp C:\\tools\\Lumbra.ini"), 1u);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshDouble();
    Configure("old");
    c.setUp(fake);
    // Where the bytes lie: under the other name only when ini is itself the link. In the row where
    // the other name links to ini, they stay under ini.
    const std::string stored =
        fake.hardLinks.contains(ini) || fake.symbolicLinks.contains(ini) ? other : ini;
    // A file without an entry of its own has the descriptor its folder gives. Looked up afresh on
    // each call, so the same lambda serves before and after the save.
    const auto descriptor = [&] {
      const auto it = fake.security.find(stored);
      return it != fake.security.end() ? it->second : fake.inheritedSecurity;
    };
    const std::string before = descriptor();
    TheRun.sGvim = std::string(kGvim);
    SaveSettings(std::u16string(kIniPathW));
    // The two calls tell the routes apart: a replacement ends in one move, a write in place in one
    // SetEndOfFile, and no row may show both.
    EXPECT_EQ(fake.CountOf("MoveFileExW"), c.replaced ? 1u : 0u);
    EXPECT_EQ(fake.CountOf("SetEndOfFile"), c.replaced ? 0u : 1u);
    // The file the name leads to holds the new value and keeps its
    // descriptor, and nothing is left beside it.
    EXPECT_EQ(fake.written[stored], newFile);
    EXPECT_EQ(descriptor(), before);
    for (const auto& [path, content] : fake.written) EXPECT_THAT(path, Not(EndsWith(".tmp")));
    // Rows with nothing more to check leave this empty, and calling an empty std::function would
    // throw.
    if (c.check) c.check(fake);
  }
}

// In place, the new bytes go in whole before the end is set: a shorter
// value leaves no old bytes after it, and a write that fails midway leaves
// the file no shorter than it was.
TEST_F(SettingsTest, AWriteInPlaceSetsTheEndOnlyAfterTheNewBytes) {
  const std::string ini(kIniPath);
  // 3 + 200 + 9 = 212 characters, far longer than the new path, so the new file is shorter than
  // the old and old bytes would show after it if the end were not set.
  const std::string longOld = "C:\\" + std::string(200, 'o') + "\\gvim.exe";
  const std::string newFile = "[Initialize]\r\ngvim_fullpath=" + std::string(kGvim) + "\r\n";
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "the write fails midway" : "the write succeeds");
    FreshDouble();
    Configure(longOld);
    const std::string before = fake.written[ini];
    // A second name for the file rules out a replacement and so forces the write in place.
    fake.hardLinks["C:\\other\\Lumbra.ini"] = ini;
    if (fails) fake.writeOutcome = WriteOutcome::kShort;
    TheRun.sGvim = std::string(kGvim);
    if (!fails) {
      SaveSettings(std::u16string(kIniPathW));
      EXPECT_EQ(fake.written[ini], newFile);
      continue;
    }
    EXPECT_THAT([] { SaveSettings(std::u16string(kIniPathW)); },
                Raises("Exception", "C:\\tools\\Lumbra.ini" + Cp932(" に書き込めません")));
    // The short write stops one byte before the end. Of the 51 new bytes, 50 are in, and from
    // there on the old file's bytes remain up to its full 242. Had the end been set first, that
    // tail would be lost.
    EXPECT_EQ(fake.written[ini],
              newFile.substr(0, newFile.size() - 1) + before.substr(newFile.size() - 1));
  }
}

// A run that ended between making its new file and putting it in place
// left that file behind; the next run that writes removes it.
TEST_F(SettingsTest, AWriteRemovesTheTemporaryFilesOfRunsThatEndedMidway) {
  Configure("old");
  // The middle part of a temporary name is the process id in upper-case hex, at most eight digits.
  // Names of any other form are left alone, however old they are.
  const std::map<std::string, std::uint64_t> planted = {
      {"C:\\tools\\Lumbra.ini.999.tmp", 500},   // older than this run
      {"C:\\tools\\Lumbra.ini.ABC.tmp", 2000},  // newer, of a process that has ended
      {"C:\\tools\\Lumbra.ini.ABD.tmp", 2000},  // newer, of a process that runs
      {"C:\\tools\\Lumbra.ini.abc.tmp", 500},   // not a name this program makes
      {"C:\\tools\\Lumbra.ini.123456789.tmp", 500}, {"C:\\tools\\Lumbra.ini..tmp", 500},
  };
  for (const auto& [path, time] : planted) {
    fake.written[path] = "partial";
    fake.lastWriteTimes[path] = time;
  }
  // Divides the planted times: 500 is before this run began and 2000 after. An older file goes
  // without a look at its process; a newer one goes only if its process no longer runs.
  fake.ownCreation = 1000;
  // Only 0xABD runs, so of the two newer files ABC goes and ABD stays.
  fake.otherProcesses = {{0xABD, u"Lumbra.exe"}};
  TheRun.sGvim = std::string(kGvim);
  SaveSettings(std::u16string(kIniPathW));
  std::vector<std::string> left;
  for (const auto& [path, content] : fake.written) left.push_back(path);
  // Only 999 and ABC are gone. The expected list is in byte order of the paths, in which capitals
  // come before small letters.
  EXPECT_THAT(left, ElementsAre("C:\\tools\\Lumbra.ini", "C:\\tools\\Lumbra.ini..tmp",
                                "C:\\tools\\Lumbra.ini.123456789.tmp",
                                "C:\\tools\\Lumbra.ini.ABD.tmp", "C:\\tools\\Lumbra.ini.abc.tmp"));
}

TEST_F(SettingsTest, SaveKeepsTheEncodingTheFileWasReadIn) {
  // The path is given in ANSI form for each row, so the save has to convert it to the file's
  // encoding before the edit.
  const std::string path932 = Cp932("D:\\ソフト\\gvim.exe");
  struct {
    const char* name;
    std::string before;
    // Besides the value, the mark, the comment line and the kind of line end must survive. A file
    // of only a mark keeps that mark and gets its first section in UTF-16, not in ANSI.
    std::string after;
  } const cases[] = {
      {"ANSI", Cp932("[Initialize]\r\n; 表示\r\ngvim_fullpath=old\r\n"),
       Cp932("[Initialize]\r\n; 表示\r\ngvim_fullpath=D:\\ソフト\\gvim.exe\r\n")},
      {"UTF-8 without a mark", "[Initialize]\n; 表示\ngvim_fullpath=old\n",
       "[Initialize]\n; 表示\ngvim_fullpath=D:\\ソフト\\gvim.exe\n"},
      {"UTF-8 with its mark", "\xEF\xBB\xBF[Initialize]\r\ngvim_fullpath=old\r\n",
       "\xEF\xBB\xBF[Initialize]\r\ngvim_fullpath=D:\\ソフト\\gvim.exe\r\n"},
      {"UTF-16 little-endian, the key added", Utf16File(u"[Initialize]\r\n; 表示\r\n", false),
       Utf16File(u"[Initialize]\r\n; 表示\r\ngvim_fullpath=D:\\ソフト\\gvim.exe\r\n", false)},
      {"UTF-16 big-endian, the section added", Utf16File(u"; 表示", true),
       Utf16File(u"; 表示\r\n[Initialize]\r\ngvim_fullpath=D:\\ソフト\\gvim.exe\r\n", true)},
      {"UTF-16 with only its mark", Utf16File(u"", false),
       Utf16File(u"[Initialize]\r\ngvim_fullpath=D:\\ソフト\\gvim.exe\r\n", false)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshDouble();
    WriteSettings(fake, c.before);
    TheRun.sGvim = path932;
    SaveSettings(std::u16string(kIniPathW));
    EXPECT_EQ(fake.written[std::string(kIniPath)], c.after);
    // Read back, it gives the path written.
    LoadSettings(std::u16string(kIniPathW));
    // Closes the circle: ANSI to the file's encoding on saving and back again on loading gives the
    // same bytes.
    EXPECT_EQ(TheRun.sGvim, path932);
  }
}

TEST_F(SettingsTest, AFolderThatTakesNoNewFileHasItsFileWrittenInPlace) {
  Configure("old", "1");
  // The key is the plain path, yet the refused call uses the "\\\\?\\" form; the fake matches
  // both.
  fake.openErrors["C:\\tools\\Lumbra.ini.00001234.tmp"] = 5;
  TheRun.sGvim = std::string(kGvim);
  SaveSettings(std::u16string(kIniPathW));
  // After the refusal, the file is opened a second time, now for writing only, and gets its bytes,
  // then its end, then the flush. No MoveFileExW may appear, as there is nothing to move.
  EXPECT_THAT(fake.CallsBeginningWith(
                  {"CreateFileW", "WriteFile", "SetEndOfFile", "FlushFileBuffers", "MoveFileExW"}),
              ElementsAre(StartsWith("CreateFileW C:\\tools\\Lumbra.ini 0xC0000000"),
                          StartsWith("CreateFileW \\\\?\\C:\\tools\\Lumbra.ini.00001234.tmp"),
                          "CreateFileW C:\\tools\\Lumbra.ini 0x40000000 0x1 0x3 0x80",
                          "WriteFile 60", "SetEndOfFile", "FlushFileBuffers"));
  EXPECT_EQ(fake.written[std::string(kIniPath)],
            "[Initialize]\r\ngvim_fullpath=" + std::string(kGvim) + "\r\ndebug=1\r\n");

  // Only a file that exists: none is made in such a folder.
  FreshDouble();
  fake.openErrors["C:\\tools\\Lumbra.ini.00001234.tmp"] = 5;
  TheRun.sGvim = std::string(kGvim);
  // With no file to write into, the refusal of the temporary file is final, and the save reports
  // it instead of making the file directly under its own name.
  EXPECT_THAT([] { SaveSettings(std::u16string(kIniPathW)); },
              Raises("Exception", "C:\\tools\\Lumbra.ini" + Cp932(" に書き込めません")));
  EXPECT_FALSE(fake.written.contains(std::string(kIniPath)));
}

TEST_F(SettingsTest, AFailedWriteLeavesTheFileAsItWasAndNoFileBesideIt) {
  struct {
    const char* name;
    // Applied after Configure, so each fault meets a file that already holds a path different from
    // the one to save. Error 112 for the temporary file ends the save, while error 5 leads on to a
    // write in place, which is why that row also makes the file read-only.
    std::function<void(FakePlatform&)> fault;
  } const cases[] = {
      {"the file may not be written",
       [](FakePlatform& f) { f.readOnly.insert(std::string(kIniPath)); }},
      {"held open without sharing",
       [](FakePlatform& f) { f.openErrors[std::string(kIniPath)] = 32; }},
      {"no room for a new file beside it",
       [](FakePlatform& f) { f.openErrors["C:\\tools\\Lumbra.ini.00001234.tmp"] = 112; }},
      {"no new file beside it, and the file may not be written",
       [](FakePlatform& f) {
         f.openErrors["C:\\tools\\Lumbra.ini.00001234.tmp"] = 5;
         f.readOnly.insert(std::string(kIniPath));
       }},
      {"a short write", [](FakePlatform& f) { f.writeOutcome = WriteOutcome::kShort; }},
      {"the replacement refused", [](FakePlatform& f) { f.moveFails = true; }},
      {"a folder in its place",
       [](FakePlatform& f) {
         // Clearing the contents leaves the folder as the one thing at that path.
         f.written.clear();
         f.files[std::string(kIniPath)] = {win::kFileAttributeDirectory};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshDouble();
    Configure("old", "1");
    c.fault(fake);
    // Taken after the fault, since one of the faults changes the contents itself.
    const auto before = fake.written;
    TheRun.sGvim = std::string(kGvim);
    EXPECT_THAT([] { SaveSettings(u"C:\\tools\\Lumbra.ini"); },
                Raises("Exception", "C:\\tools\\Lumbra.ini" + Cp932(" に書き込めません")));
    // Compares all paths and contents at once, so a changed file and a leftover temporary file
    // would both fail here.
    EXPECT_EQ(fake.written, before);
  }
}

// Decimal takes a sign and must fit a signed 32-bit integer: -2147483648 is on, 2147483648 is off.
// Hex starts with 0x, $ or x in either case, takes no sign, and may have eight digits after its
// leading zeros, so 0xFFFFFFFF is on and 0x100000000 off. Spaces may come before the number, but
// not a tab, and nothing may follow it. Text that breaks these rules is off, not an error.
TEST(DebugSwitch, IsOnForANumberOtherThanZero) {
  struct {
    const char* text;
    bool on;
  } const cases[] = {
      {"", false},
      {"1", true},
      {"2", true},
      {"-1", true},
      {"+7", true},
      {"012", true},
      {"0", false},
      {"00", false},
      {"-0", false},
      {"0x1F", true},
      {"$1f", true},
      {"x1", true},
      {"X1", true},
      {"0X1f", true},
      {"0xFFFFFFFF", true},
      {"0x0", false},
      {"$0", false},
      {"0x", false},
      {"$", false},
      {"x", false},
      {"0X", false},
      {"true", false},
      {"yes", false},
      {"on", false},
      {"1.0", false},
      {"-$10", false},
      {"+0x10", false},
      {"$-1", false},
      {"2147483648", false},
      {"0x100000000", false},
      {"-2147483648", true},
      {"2147483647", true},
      {"-2147483649", false},
      {"99999999999999999999", false},
      {"00000000000000000001", true},
      {"  1", true},
      {"   0x1F", true},
      {" $10", true},
      {"1 ", false},
      {"\t1", false},
      {"  ", false},
      {"+", false},
      {"-", false},
      {"- 1", false},
      {"1e3", false},
      {"0x1G", false},
      {"0x000000001", true},        // leading zeros do not count
      {"0x0000000FFFFFFFF", true},  // eight digits after the zeros
      {"0x00123456789", false},     // nine digits after the zeros
      {"$123456789", false},
  };
  for (const auto& c : cases) {
    // The quotes make blanks visible in a failure message, as some rows differ only in those.
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    EXPECT_EQ(DebugSwitchFromText(c.text), c.on);
  }
}

}  // namespace
}  // namespace lumbra::testing
