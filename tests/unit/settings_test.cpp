// The settings file: what a run reads from it and writes back.
#include "locate/settings.h"

#include <functional>

#include "launcher_test.h"

namespace lumbra::testing {
namespace {

using ::testing::ElementsAre;
using SettingsTest = LauncherTest;

TEST_F(SettingsTest, ReadsThePathThenTheSwitchFromTheFileGiven) {
  LoadSettings(std::string(kIniPath));
  EXPECT_THAT(fake.Calls(),
              ElementsAre("GetPrivateProfileStringA Initialize gvim_fullpath C:\\tools\\Lumbra.ini",
                          "GetPrivateProfileStringA Initialize debug C:\\tools\\Lumbra.ini"));
}

TEST_F(SettingsTest, DefaultsApplyOnlyToWhatIsAbsent) {
  struct {
    const char* name;
    std::function<void(FakePlatform&)> file;
    const char* sGvim;
    const char* gvimDir;
    bool debug;
  } const cases[] = {
      {"no file", [](FakePlatform&) {}, "c:\\", "c:\\", false},
      {"section without keys",
       [](FakePlatform& f) { f.profiles[std::string(kIniPath)]["Initialize"]; }, "c:\\", "c:\\",
       false},
      {"other section only",
       [](FakePlatform& f) {
         f.profiles[std::string(kIniPath)]["Other"]["gvim_fullpath"] = "C:\\x\\gvim.exe";
       },
       "c:\\", "c:\\", false},
      {"empty path",
       [](FakePlatform& f) { f.profiles[std::string(kIniPath)]["Initialize"]["gvim_fullpath"]; },
       "", "", false},
      {"path and switch",
       [](FakePlatform& f) {
         auto& section = f.profiles[std::string(kIniPath)]["Initialize"];
         section["gvim_fullpath"] = "C:\\vim\\vim73\\gvim.exe";
         section["debug"] = "1";
       },
       "C:\\vim\\vim73\\gvim.exe", "C:\\vim\\vim73", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshDouble();
    c.file(fake);
    LoadSettings(std::string(kIniPath));
    EXPECT_EQ(S.sGvim, c.sGvim);
    EXPECT_EQ(S.GvimDir, c.gvimDir);
    EXPECT_EQ(S.DebugEnabled, c.debug);
  }
}

TEST_F(SettingsTest, ALongPathArrivesCutTo2047Bytes) {
  Configure(std::string(3000, 'p'));
  LoadSettings(std::string(kIniPath));
  EXPECT_EQ(S.sGvim, std::string(2047, 'p'));
}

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
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    EXPECT_EQ(DebugSwitchFromText(c.text), c.on);
  }
}

TEST_F(SettingsTest, SaveWritesThePathAlwaysAlsoWhenEmpty) {
  Configure("old", "1");
  for (const char* value : {"C:\\vim\\gvim.exe", "C:\\vim\\gvim.exe", ""}) {
    S.sGvim = value;
    SaveSettings(std::string(kIniPath));
    EXPECT_EQ(StoredGvimPath(), value);
  }
  EXPECT_THAT(fake.CallsNamed({"WritePrivateProfileStringA"}),
              ElementsAre("WritePrivateProfileStringA Initialize gvim_fullpath "
                          "C:\\tools\\Lumbra.ini =C:\\vim\\gvim.exe",
                          "WritePrivateProfileStringA Initialize gvim_fullpath "
                          "C:\\tools\\Lumbra.ini =C:\\vim\\gvim.exe",
                          "WritePrivateProfileStringA Initialize gvim_fullpath "
                          "C:\\tools\\Lumbra.ini ="));
  EXPECT_EQ(fake.profiles[std::string(kIniPath)]["Initialize"]["debug"], "1");
}

TEST_F(SettingsTest, RefusedWriteRaisesAnErrorNamingTheFile) {
  fake.profileWritesFail = true;
  S.sGvim = std::string(kGvim);
  EXPECT_THAT([] { SaveSettings("D:\\ro\\Lumbra.ini"); },
              Raises("Exception", "D:\\ro\\Lumbra.ini" + Cp932(" に書き込めません")));
}

}  // namespace
}  // namespace lumbra::testing
