// Questions to an editor's server: the answer a question gets, and the
// question that asks which files the editor holds, with how its answer is read.
#include "launch/editor_server.h"

#include <optional>
#include <string>
#include <vector>

#include "launcher_test.h"

namespace lumbra::testing {
namespace {

using ::testing::HasSubstr;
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

TEST(DeliveryQuestionTest, QuotesEachNameAndAsksForTheEditorsState) {
  EXPECT_EQ(DeliveryQuestion({}),
            "join(map([], 'type(v:val)==1?bufexists(v:val):bufexists(v:val[0])||"
            "bufexists(v:val[1]==''''?resolve(v:val[0]):v:val[1])'), '') . '|' . "
            "(exists('*state') ? state('mS') : '?')");
  EXPECT_EQ(
      DeliveryQuestion({"C:\\a\\x.txt", "C:\\a\\it's.txt", "C:\\a\\s|C:\\a\\s\\", "C:\\l.lnk|"},
                       "_lumbra_1_2"),
      "(has_key(g:,'_lumbra_1_2')?repeat('0',0x00000004):"
      "join(map(['C:\\a\\x.txt','C:\\a\\it''s.txt',['C:\\a\\s','C:\\a\\s\\'],['C:\\l.lnk','']], "
      "'type(v:val)==1?bufexists(v:val):bufexists(v:val[0])||"
      "bufexists(v:val[1]==''''?resolve(v:val[0]):v:val[1])'), '')) . '|' . "
      "(exists('*state') ? state('mS') : '?')");
  // The count of a hand-over past one hexadecimal digit, in full.
  EXPECT_THAT(DeliveryQuestion(std::vector<std::string>(17, "C:\\a"), "_lumbra_1_2"),
              HasSubstr("repeat('0',0x00000011):"));
}

TEST(DeliveryQuestionTest, ReadsOnlyAnAnswerToTheQuestionAsked) {
  struct {
    const char* answer;
    std::size_t count;
    std::optional<std::string> held;
    bool idle;
  } const cases[] = {
      {"10|", 2, "10", true},
      {"11|S", 2, "11", false},
      {"|mS", 0, "", false},
      {"1|?", 1, "1", false},            // no state(): never idle
      {"1|", 2, std::nullopt, false},    // an answer about other names
      {"110|", 2, std::nullopt, false},  // about three names
      {"12|", 2, std::nullopt, false},
      {"11", 2, std::nullopt, false},
      {"E15: Invalid expression", 2, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    const std::optional<DeliveryState> state = ReadDeliveryAnswer(c.answer, c.count);
    ASSERT_EQ(state.has_value(), c.held.has_value());
    if (!state) continue;
    EXPECT_EQ(state->held, *c.held);
    EXPECT_EQ(state->idle, c.idle);
  }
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

// gvim's own client makes a server window of its own, untitled, above the
// running gvim's, and it goes when the client has handed its files over:
// a look-up that meets it going still finds the gvim below it, which the
// system's walk, ending at the window gone, leaves unseen.
TEST_F(EditorServerTest, AClientsWindowGoneDuringTheLookUpHidesNoServerBelowIt) {
  const WindowHandle client{0x60};
  const WindowHandle server{0x50};
  fake.windows.push_back({client, "", 901, true, false, true, "VIM_MESSAGES"});
  fake.windows.back().goneAfterFinds = 1;
  fake.windows.push_back({server, "GVIM", 900, true, false, true, "VIM_MESSAGES"});
  EXPECT_EQ(DefaultServer("GVIM"), server);
  // Once gone, it is no longer met.
  EXPECT_EQ(DefaultServer("GVIM"), server);
  EXPECT_EQ(DefaultServer("GVIM1"), win::kNoWindow);
}

}  // namespace
}  // namespace lumbra::testing
