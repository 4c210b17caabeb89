// The holder's hand-over of a batch of runs: the order of their files, the
// starts they take, the spacing from the hand-over before, what a dead
// holder's start delivered already, and each run's answer by its files.
#include "burst/hand_over.h"

#include <optional>
#include <string>
#include <vector>

#include "burst/gathering.h"
#include "common/errors.h"
#include "common/texts.h"
#include "gather_test.h"
#include "run/run_launcher.h"

namespace lumbra::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using HandOverTest = GatherTest;

TEST_F(HandOverTest, RunsThatJoinWhileTheHolderWaitsGoInOneStartInTheOrderTheyWereStarted) {
  Configure(kGvim, "1");
  StartWith("self.txt");
  std::vector<std::size_t> peers;
  // They join while this run waits for its turn; one was started before it,
  // and two in the same moment, which go in the order they arrived.
  AtWait(1, [&] {
    peers.push_back(Peer({601, 1300}, std::vector<std::string>{"late.txt"}));
    peers.push_back(Peer({602, 900}, std::vector<std::string>{"early.txt", "early2.txt"}));
    peers.push_back(Peer({603, 1100}, std::vector<std::string>{"mid.txt"}));
    peers.push_back(Peer({604, 1100}, std::vector<std::string>{"mid2.txt"}));
  });
  EXPECT_EQ(ProcessEntry(fake), 0);
  EXPECT_THAT(StartParameters(),
              ElementsAre("--remote-tab-silent  \"early.txt\" \"early2.txt\" \"self.txt\" "
                          "\"mid.txt\" \"mid2.txt\" \"late.txt\""));
  for (const std::size_t peer : peers) EXPECT_EQ(Queue().TakeAnswer(peer), kAnswerDone);
  // One log, the holder's, naming every file handed over.
  EXPECT_THAT(LogFile(), HasSubstr(Cp932("起動引数あり:") +
                                   " \"early.txt\" \"early2.txt\" \"self.txt\" \"mid.txt\" "
                                   "\"mid2.txt\" \"late.txt\"\r\n"));
  // The hand-over is noted with the last-made run it carried, by which a
  // later run of the selection knows it.
  EXPECT_EQ(Queue().Look().lastHandOver->handedBy, 1300u);
}

TEST_F(HandOverTest, ARunThatJoinsDuringAHandOverIsServedAfterItSpacedFromIt) {
  StartWith("first.txt");
  std::size_t late = 0;
  // It joins while the editor takes the first hand-over.
  AtWait(2, [&] { late = Peer({601, 1200}, std::vector<std::string>{"second.txt"}); });
  EXPECT_EQ(ProcessEntry(fake), 0);
  EXPECT_THAT(StartParameters(), ElementsAre("--remote-tab-silent  \"first.txt\"",
                                             "--remote-tab-silent  \"second.txt\""));
  EXPECT_EQ(Queue().TakeAnswer(late), kAnswerDone);
  // The second follows the first, which made the editor, at once: it waits
  // out the whole bound for the one file, once.
  const auto calls = fake.CallsBeginningWith({"ShellExecuteExA", "Sleep"});
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[1], "Sleep 350");
}

TEST_F(HandOverTest, AHandOverRightAfterAnotherWaitsUntilGvimHasRetitledItsWindowWithinABound) {
  struct {
    const char* name;
    std::size_t retitledAtSleep;  // 0: never
    std::uint32_t waited;         // milliseconds between the hand-overs
  } const cases[] = {
      {"retitled soon: the spacing still holds", 3, 100},
      {"retitled later", 8, 160},
      // 100 ms and 250 ms for the one file of the first hand-over.
      {"never retitled", 0, 360},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshRow();
    StartWith("first.txt");
    // A gvim runs: its server window, named, and its main window.
    fake.windows.push_back({WindowHandle(0x50), "GVIM", 900, true, false, true, "VIM_MESSAGES"});
    fake.windows.push_back({WindowHandle(0x51), "a.txt - GVIM", 900, true, true, true, "Vim"});
    fake.meanwhile = [&, joined = false]() mutable {
      if (!joined && fake.CountOf("ShellExecuteExA") == 1) {
        joined = true;
        Peer({601, 1200}, std::vector<std::string>{"second.txt"});
      }
      if (c.retitledAtSleep && fake.CountOf("Sleep") == c.retitledAtSleep) {
        fake.windows[1].title = "first.txt - GVIM";
      }
    };
    EXPECT_EQ(ProcessEntry(fake), 0);
    ASSERT_EQ(fake.shellExecutes.size(), 2u);
    std::uint32_t waited = 0;
    bool between = false;
    for (const std::string& call : fake.CallsBeginningWith({"ShellExecuteExA", "Sleep "})) {
      if (call.starts_with("ShellExecuteExA")) {
        between = !between;
      } else if (between) {
        waited += static_cast<std::uint32_t>(std::stoul(call.substr(6)));
      }
    }
    EXPECT_EQ(waited, c.waited);
  }
}

TEST_F(HandOverTest, ArgumentsTooLongForOneStartAreSplitAndEachRunAnsweredByItsOwnStarts) {
  StartWith("self.txt");
  const std::string big(20000, 'x');
  std::size_t first = 0, second = 0;
  AtWait(1, [&] {
    first = Peer({601, 1100}, std::vector<std::string>{big + "1"});
    second = Peer({602, 1200}, std::vector<std::string>{big + "2"});
  });
  fake.failStartAt = 2;
  EXPECT_EQ(ProcessEntry(fake), 0);
  // The first start carries this run's file and the first peer's; the
  // second, which fails, the other peer's; each argument whole.
  EXPECT_THAT(StartParameters(), ElementsAre("--remote-tab-silent  \"self.txt\" \"" + big + "1\"",
                                             "--remote-tab-silent  \"" + big + "2\""));
  EXPECT_EQ(Queue().TakeAnswer(first), kAnswerDone);
  EXPECT_EQ(Queue().TakeAnswer(second), AnswerOf(RunOutcome::kStartFailed));
}

TEST_F(HandOverTest, WhatTheDeadHoldersStartDeliveredIsNotHandedOverTwice) {
  StartWith("mine.txt");
  const RunId dead{600, 900};
  Peer(dead, std::vector<std::string>{"holders.txt"});
  // A run of several files, of which the dead holder's start delivered the
  // two after a pattern, which is never asked about.
  const std::size_t started =
      Peer({601, 950}, std::vector<std::string>{"*.c", "started.txt", "also.txt", "late.txt"});
  Peer({602, 980}, std::vector<std::string>{"taken.txt"});
  Queue().TakeWaiting(dead);
  Queue().MarkHanded({started});
  fake.processes[dead.pid].ended = true;
  // The running gvim took what the dead holder's start carried; it holds
  // every file handed to it since.
  fake.windows.push_back({WindowHandle(0x50), "GVIM", 900, true, false, true, "VIM_MESSAGES"});
  fake.serverAnswer = [this](WindowHandle, const std::string& expression) {
    std::string answer;
    for (const char* file : {"holders", "started", "also", "late", "taken", "mine"}) {
      const std::string name = std::string("'C:\\work\\") + file + ".txt'";
      if (expression.find(name) == std::string::npos) continue;
      const bool held = std::string(file) == "holders" || std::string(file) == "started" ||
                        std::string(file) == "also" || !fake.shellExecutes.empty();
      answer += held ? '1' : '0';
    }
    return std::optional(answer + "|");
  };
  EXPECT_EQ(ProcessEntry(fake), 0);
  EXPECT_THAT(StartParameters(),
              ElementsAre("--remote-tab-silent  \"*.c\" \"late.txt\" \"taken.txt\" \"mine.txt\""));
  EXPECT_EQ(Queue().TakeAnswer(started), kAnswerDone);
}

TEST_F(HandOverTest, AnEditorThatEndsAtOnceWithAnErrorFailsEveryRunItsStartCarried) {
  Configure(kGvim, "1");
  StartWith("self.txt");
  std::size_t peer = 0;
  AtWait(1, [&] { peer = Peer({601, 1100}, std::vector<std::string>{"a.txt"}); });
  fake.processRunsForWaits = 0;
  fake.startedExitCode = 3;
  EXPECT_EQ(ProcessEntry(fake), 1);
  EXPECT_EQ(fake.shellExecutes.size(), 1u);
  EXPECT_EQ(Queue().TakeAnswer(peer), AnswerOf(RunOutcome::kStartFailed));
  EXPECT_THAT(LogFile(), HasSubstr(Cp932("gvim.exe の終了コード=3") + "\r\n"));
}

TEST_F(HandOverTest, AHolderThatFailsAfterAStartAnswersDoneOnlyTheRunsWhoseFilesAllWent) {
  StartWith("self.txt");
  const std::string big(20000, 'x');
  std::size_t carried = 0, split = 0, after = 0;
  // They join before the start; an error ends the holder while it waits
  // for the editor, before the start of the split run's last file and the
  // scan for the run without files.
  fake.meanwhile = [&] {
    if (!carried) {
      carried = Peer({601, 1100}, std::vector<std::string>{"a.txt"});
      split = Peer({602, 1150}, std::vector<std::string>{big + "1", big + "2"});
      after = Peer({603, 1200}, std::nullopt);
    } else if (!fake.shellExecutes.empty()) {
      fake.meanwhile = nullptr;
      throw EOutOfMemory(Wording(text::kOutOfMemory));
    }
  };
  EXPECT_EQ(ProcessEntry(fake), 1);
  EXPECT_EQ(fake.shellExecutes.size(), 1u);
  EXPECT_EQ(fake.messageBoxes.size(), 1u);
  EXPECT_EQ(Queue().TakeAnswer(carried), kAnswerDone);
  EXPECT_EQ(Queue().TakeAnswer(split), AnswerOf(RunOutcome::kHolderFailed));
  EXPECT_EQ(Queue().TakeAnswer(after), AnswerOf(RunOutcome::kHolderFailed));
}

TEST_F(HandOverTest, RunsWithoutFilesGatherIntoOneScanAndOneStartAfterTheFiles) {
  StartWith("");
  std::vector<std::size_t> peers;
  AtWait(1, [&] {
    peers.push_back(Peer({601, 1100}, std::nullopt));
    peers.push_back(Peer({602, 1200}, std::vector<std::string>{"a.txt"}));
    peers.push_back(Peer({603, 1300}, std::nullopt));
  });
  EXPECT_EQ(ProcessEntry(fake), 0);
  EXPECT_EQ(fake.CountOf("EnumWindows"), 1u);
  EXPECT_THAT(StartParameters(), ElementsAre("--remote-tab-silent  \"a.txt\"", "(none)"));
  for (const std::size_t peer : peers) EXPECT_EQ(Queue().TakeAnswer(peer), kAnswerDone);
}

TEST_F(HandOverTest, AWideRunMakesTheWholeHandOverWide) {
  StartWith("self.txt");
  AtWait(1, [&] {
    fake.processes[601].creation = 1100;
    Queue().Arrive({601, 1100}, Words{Word(u"한국.txt")});
  });
  EXPECT_EQ(ProcessEntry(fake), 0);
  ASSERT_EQ(fake.shellExecutes.size(), 1u);
  EXPECT_EQ(fake.shellExecutes[0].wideParameters,
            u"--remote-tab-silent  \"self.txt\" \"한국.txt\"");
}

}  // namespace
}  // namespace lumbra::testing
