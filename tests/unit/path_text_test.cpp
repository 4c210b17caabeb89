// Path text: the settings and log paths from the launcher's own path, and
// the folder the open-file dialog starts in.
#include "launch/path_text.h"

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

}  // namespace
}  // namespace lumbra::testing
