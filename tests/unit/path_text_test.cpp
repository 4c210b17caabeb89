// Path text: the settings and log paths from the launcher's own path, the
// folder the open-file dialog starts in, and relative editor paths.
#include "common/path_text.h"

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

using DirectoryPartTest = LauncherTest;

TEST_F(DirectoryPartTest, IsTheFolderTheDialogStartsIn) {
  struct {
    const char* path;
    const char* under932;
    const char* under1252;
  } const cases[] = {
      {"C:\\vim\\vim73\\gvim.exe", "C:\\vim\\vim73", "C:\\vim\\vim73"},
      {"c:\\", "c:\\", "c:\\"},
      {"c:\\gvim.exe", "c:\\", "c:\\"},
      {"c:gvim.exe", "c:", "c:"},
      {"\\\\server\\share\\gvim.exe", "\\\\server\\share", "\\\\server\\share"},
      {"\\\\server", "\\\\", "\\\\"},
      {"\\gvim.exe", "\\", "\\"},
      {"gvim.exe", "", ""},
      {"", "", ""},
      // 0x95 0x5C: a double-byte character whose second byte is a backslash.
      {"C:\\\x95\\\\gvim.exe", "C:\\\x95\\", "C:\\\x95\\\\"},
      {"C:\\dir\\\x95\\", "C:\\dir", "C:\\dir\\\x95"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    fake.codePage932 = true;
    EXPECT_EQ(DirectoryPart(c.path), c.under932);
    fake.codePage932 = false;
    EXPECT_EQ(DirectoryPart(c.path), c.under1252);
  }
}

using RelativePathTest = LauncherTest;

TEST_F(RelativePathTest, APathWithoutRootOrDriveIsTakenInTheFolderGivenOneAtARootOnItsDrive) {
  struct {
    const char* path;
    const char* resolved;
  } const cases[] = {
      {"gvim.exe", "C:\\tools\\gvim.exe"},
      {"vim\\gvim.exe", "C:\\tools\\vim\\gvim.exe"},
      {".\\gvim.exe", "C:\\tools\\.\\gvim.exe"},
      {"..\\Vim\\gvim.exe", "C:\\tools\\..\\Vim\\gvim.exe"},
      {"\x83\x5C\\gvim.exe", "C:\\tools\\\x83\x5C\\gvim.exe"},  // a folder named with 0x5C second
      {"C:\\vim\\gvim.exe", "C:\\vim\\gvim.exe"},
      {"c:gvim.exe", "c:gvim.exe"},              // the drive's own current folder
      {"1:gvim.exe", "1:gvim.exe"},              // the system reads any byte before ":" as a drive
      {"\\vim\\gvim.exe", "C:\\vim\\gvim.exe"},  // the root of the folder's drive
      {"\\\\server\\share\\gvim.exe", "\\\\server\\share\\gvim.exe"},
      {"/vim/gvim.exe", "C:/vim/gvim.exe"},
      {"c:\\", "c:\\"},
      {"", ""},  // nothing to resolve: stays unusable
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ResolvePath("C:\\tools\\", c.path), c.resolved);
    EXPECT_EQ(IsRelativePath(c.path) || IsDriveRootPath(c.path), c.resolved != std::string(c.path));
  }
}

TEST_F(RelativePathTest, APathAtARootIsTakenOnTheDriveOrShareOfTheFolder) {
  struct {
    const char* folder;
    const char* resolved;
  } const cases[] = {
      {"E:\\apps\\", "E:\\Tools\\gvim.exe"},
      {"\\\\server\\share\\apps\\", "\\\\server\\share\\Tools\\gvim.exe"},
      {"\\\\server\\share\\", "\\\\server\\share\\Tools\\gvim.exe"},
      // 0x83 0x5C: a share's name, its second byte no separator
      {"\\\\server\\\x83\x5C\\apps\\", "\\\\server\\\x83\x5C\\Tools\\gvim.exe"},
      {"", "\\Tools\\gvim.exe"},  // no folder known: as it is
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(ResolvePath(c.folder, "\\Tools\\gvim.exe"), c.resolved);
  }
}

TEST_F(RelativePathTest, TheLaunchersFolderEndsAtItsLastBackslash) {
  struct {
    const char* path;
    const char* folder;
  } const cases[] = {
      {"C:\\tools\\Lumbra.exe", "C:\\tools\\"},
      {"C:\\Lumbra.exe", "C:\\"},
      {"\\\\server\\share\\Lumbra.exe", "\\\\server\\share\\"},
      {"C:\\tools\\\x83\x5C.exe", "C:\\tools\\"},  // 0x83 0x5C: a name, not a folder
      {"Lumbra.exe", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(FolderOf(c.path), c.folder);
  }
}

}  // namespace
}  // namespace lumbra::testing
