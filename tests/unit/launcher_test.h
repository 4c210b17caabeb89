// The fixture the launcher's unit tests share. It owns what they share: a
// fresh run state and a fresh recording double for each test, and afterwards
// a strict platform that fails any call, so that no test reaches a double
// that is gone. It also holds the setups that most tests need.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "common/errors.h"
#include "common/run_state.h"
#include "tests/doubles/fake_platform.h"

namespace lumbra::testing {

// The bytes of a UTF-8 text in code page 932, converted at run time, so
// that the expected texts do not depend on how the sources spell them.
std::string Cp932(std::string_view utf8);

// A UTF-16 text as the bytes of a file in `encoding`, with its mark.
inline std::string Utf16File(std::u16string_view text, bool bigEndian) {
  std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (const char16_t unit : text) {
    const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
    bytes += bigEndian ? high : low;
    bytes += bigEndian ? low : high;
  }
  return bytes;
}

// The platform between tests: any call to it fails the test that made it.
Platform& StrictPlatform();

// Matches a call (a callable) that raises an error of `kind` with `message`.
inline auto Raises(std::string kind, std::string message) {
  return ::testing::Throws<Exception>(::testing::AllOf(
      ::testing::Property("kind", &Exception::Kind, ::testing::StrEq(kind)),
      ::testing::ResultOf(
          "message", [](const Exception& e) { return e.Text().Bytes(); }, message)));
}

inline constexpr std::string_view kIniPath = "C:\\tools\\Lumbra.ini";
inline constexpr std::u16string_view kIniPathW = u"C:\\tools\\Lumbra.ini";
inline constexpr std::string_view kLogPath = "C:\\tools\\Lumbra.log";
inline constexpr std::string_view kGvim = "C:\\vim\\vim73\\gvim.exe";

class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override { FreshDouble(); }
  void TearDown() override {
    fake.ExpectBalanced();
    UsePlatform(StrictPlatform());
  }

  // Starts again on a new double and a new run state: for each row of a
  // table of cases. The double of the row before must be balanced.
  void FreshDouble() {
    fake.ExpectBalanced();
    fake = FakePlatform();
    fake.mark = [] { return TheRun.DebugLog ? TheRun.DebugLog->size() : 0; };
    TheRun = RunState{};
    UsePlatform(fake);
  }
  // The number of debug log lines collected when the first call that begins
  // with `prefix` was made.
  std::size_t LogLinesAt(std::string_view prefix) const { return fake.MarkAt(prefix); }

  // The settings file beside the launcher holds `gvimPath`, and `debug` when given.
  void Configure(std::string_view gvimPath, std::optional<std::string_view> debug = {}) {
    std::string& file = fake.written[std::string(kIniPath)];
    file = "[Initialize]\r\ngvim_fullpath=" + std::string(gvimPath) + "\r\n";
    if (debug) file += "debug=" + std::string(*debug) + "\r\n";
  }
  // The settings file may be read but not written.
  void RefuseSettingsWrites() { fake.readOnly.insert(std::string(kIniPath)); }
  // An editor executable exists at `path`.
  void Install(std::string_view path) { fake.files[std::string(path)] = FakeFile{}; }
  // The launcher was started with `arguments` after its own quoted path.
  void StartWith(std::string_view arguments) {
    fake.commandLine = "\"C:\\tools\\Lumbra.exe\" " + std::string(arguments);
  }
  // A top-level window; its process is an editor when `image` is "gvim.exe".
  void AddWindow(std::uintptr_t handle, std::string title, std::uint32_t processId,
                 std::string image = "gvim.exe") {
    fake.windows.push_back({WindowHandle(handle), std::move(title), processId});
    fake.processes[processId] = {image, "C:\\vim\\" + image, false};
  }
  // Debug logging as a run has it after reading a switch that is on.
  void StartLogging() {
    TheRun.DebugEnabled = true;
    TheRun.DebugLog.emplace();
  }
  std::string LogFile() {
    const auto found = fake.written.find(std::string(kLogPath));
    return found == fake.written.end() ? "" : found->second;
  }
  // The value of the settings file's line "gvim_fullpath=", as a test wrote
  // the file and the launcher left it; "(none)" when it has no such line.
  std::string StoredGvimPath() {
    const auto found = fake.written.find(std::string(kIniPath));
    if (found == fake.written.end()) return "(no file)";
    const std::string& file = found->second;
    const std::string key = "gvim_fullpath=";
    std::size_t at = file.starts_with(key) ? 0 : file.find("\n" + key);
    if (at == std::string::npos) return "(none)";
    at = file.find('=', at) + 1;
    return file.substr(at, file.find_first_of("\r\n", at) - at);
  }

  FakePlatform fake;
};

}  // namespace lumbra::testing
