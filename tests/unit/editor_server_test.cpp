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

}  // namespace
}  // namespace lumbra::testing
