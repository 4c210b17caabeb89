// The title of the running editor's main window, by which a hand-over right
// after another sees that the editor has taken the one before.
#include "launch/editor_title.h"

#include <optional>
#include <string>
#include <vector>

#include "launcher_test.h"

namespace lumbra::testing {
namespace {

using EditorTitleTest = LauncherTest;

FakeWindow Server(std::uintptr_t handle, std::string name, std::uint32_t processId) {
  return {WindowHandle(handle), std::move(name), processId, false, false, true, "VIM_MESSAGES"};
}

FakeWindow Main(std::uintptr_t handle, std::string title, std::uint32_t processId) {
  return {WindowHandle(handle), std::move(title), processId, false, true, true, "Vim"};
}

// The editor is the one that its clients would send to, by the default
// server's name (GVIM, else the first GVIM with a digit); its title is its
// own main window's, not that of another editor above it.
TEST_F(EditorTitleTest, IsTheMainWindowsOfTheDefaultServersProcess) {
  struct {
    const char* name;
    std::vector<FakeWindow> windows;
    std::optional<std::string> title;
    int failHeapAllocAt = 0;
  } const cases[] = {
      {"no editor runs", {}, std::nullopt},
      {"one editor", {Server(0x50, "GVIM", 900), Main(0x51, "a.txt - GVIM", 900)}, "a.txt - GVIM"},
      {"another editor's windows above it",
       {Main(0x61, "b.txt - GVIM1", 901), Server(0x60, "GVIM1", 901), Server(0x50, "GVIM", 900),
        Main(0x51, "a.txt - GVIM", 900)},
       "a.txt - GVIM"},
      {"only a server of the name with a digit",
       {Server(0x60, "GVIM1", 901), Main(0x61, "b.txt - GVIM1", 901)},
       "b.txt - GVIM1"},
      {"only a server of another name",
       {Server(0x50, "OTHER", 900), Main(0x51, "a.txt", 900)},
       std::nullopt},
      {"an editor that has no main window yet", {Server(0x50, "GVIM", 900)}, std::nullopt},
      {"no buffer for the names",
       {Server(0x50, "GVIM", 900), Main(0x51, "a.txt - GVIM", 900)},
       std::nullopt,
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshDouble();
    fake.windows = c.windows;
    fake.failHeapAllocAt = c.failHeapAllocAt;
    EXPECT_EQ(ServerTitle(), c.title);
  }
}

}  // namespace
}  // namespace lumbra::testing
