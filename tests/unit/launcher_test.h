// The fixture the launcher's unit tests share: a fresh run state on the
// recording double, and the setups that most tests need.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "fake_platform.h"
#include "launch/run_state.h"

namespace lumbra::testing {

// The bytes of a UTF-8 text in code page 932, converted at run time, so
// that the expected texts do not depend on how the sources spell them.
std::string Cp932(std::string_view utf8);

inline constexpr std::string_view kIniPath = "C:\\tools\\Lumbra.ini";
inline constexpr std::string_view kLogPath = "C:\\tools\\Lumbra.log";
inline constexpr std::string_view kGvim = "C:\\vim\\vim73\\gvim.exe";

class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    S = RunState{};
    UsePlatform(fake);
  }
  void TearDown() override { fake.ExpectBalanced(); }

  // The settings file beside the launcher holds `gvimPath`, and `debug` when given.
  void Configure(std::string_view gvimPath, std::optional<std::string_view> debug = {}) {
    auto& section = fake.profiles[std::string(kIniPath)]["Initialize"];
    section["gvim_fullpath"] = gvimPath;
    if (debug) section["debug"] = *debug;
  }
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
    S.DebugEnabled = true;
    S.DebugLog.emplace();
  }
  std::string LogFile() { return fake.written[std::string(kLogPath)]; }

  FakePlatform fake;
};

}  // namespace lumbra::testing
