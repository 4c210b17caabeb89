// Questions to an editor's server: the answer a question gets.
#include "launch/editor_server.h"

#include "launcher_test.h"

namespace lumbra::testing {
namespace {

using ServerLineTest = LauncherTest;

TEST_F(ServerLineTest, TheAnswerToAQuestionIsTheLastThatCameNotALateOneToAnEarlierQuestion) {
  const WindowHandle server{0x50};
  fake.windows.push_back({server, "GVIM", 900, true, false, true, "VIM_MESSAGES"});
  fake.serverAnswer = [](WindowHandle, const std::string& expression) {
    return std::optional<std::string>("to " + expression);
  };
  fake.lateAnswers = {"to the question before"};
  ServerLine line;
  const ServerReply reply = line.Ask(server, "this one");
  EXPECT_EQ(reply.kind, ServerReply::Kind::kAnswered);
  EXPECT_EQ(reply.text, "to this one");
}

using EditorServerTest = LauncherTest;

// The server found to be the configured gvim's own is taken for it again
// while the same process owns it; a window whose owner changed is checked
// anew, and a server of another executable is not gvim's own.
TEST_F(EditorServerTest, AServerIsCheckedAgainOnlyWhenItsOwnerChanged) {
  const std::string gvim = "C:\\vim\\gvim.exe";
  const WindowHandle server{0x50};
  fake.written[gvim] = "";
  fake.written["C:\\other\\gvim.exe"] = "";
  fake.windows.push_back({server, "GVIM", 900, true, false, true, "VIM_MESSAGES"});
  fake.processes[900] = {"gvim.exe", gvim};
  fake.processes[901] = {"gvim.exe", "C:\\other\\gvim.exe"};
  KnownServer known;
  EXPECT_EQ(EditorServer(gvim, known), server);
  EXPECT_EQ(EditorServer(gvim, known), server);
  EXPECT_EQ(fake.CountOf("QueryFullProcessImageNameW"), 1u);
  fake.windows[0].processId = 901;
  EXPECT_EQ(EditorServer(gvim, known), win::kNoWindow);
  EXPECT_EQ(fake.CountOf("QueryFullProcessImageNameW"), 2u);
  fake.windows[0].processId = 900;
  EXPECT_EQ(EditorServer(gvim, known), server);
}

}  // namespace
}  // namespace lumbra::testing
