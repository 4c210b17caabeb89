// The runs of a burst gather: who holds it, what is handed over in which
// order and in how many starts, what each run is answered, and the takeover
// from a holder that ended. The other runs are played on the queue itself,
// as other processes, while the run under test waits.
#include "run/gathering.h"

#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "common/errors.h"
#include "common/texts.h"
#include "common/waits.h"
#include "gather_test.h"
#include "launch/burst_queue.h"
#include "run/run_launcher.h"

namespace lumbra::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

TEST_F(GatherTest, ALoneRunHoldsItsBurstHandsOverAtOnceAndLetsTheBurstGo) {
  StartWith("a.txt");
  EXPECT_EQ(ProcessEntry(fake), 0);
  EXPECT_THAT(StartParameters(), ElementsAre("--remote-tab-silent  \"a.txt\""));
  // Neither the gathering nor the spacing costs it a pause.
  EXPECT_EQ(fake.CountOf("Sleep"), 0u);
  EXPECT_EQ(Queue().Holder(), RunId{});
  EXPECT_EQ(Queue().Look().waiting, 0u);
  // Its own slot is free again, as every other.
  for (const SlotHead& slot : Block().slots) {
    EXPECT_EQ(slot.state, static_cast<std::uint32_t>(SlotState::kFree));
  }
}

TEST_F(GatherTest, RunsThatJoinWhileTheHolderWaitsGoInOneStartInTheOrderTheyWereStarted) {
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

TEST_F(GatherTest, ARunOfTheSameSelectionStillOnItsWayIsWaitedForAndGoesFirstIfStartedFirst) {
  StartWith("self.txt");
  // Started just before this run, it has not joined yet; another copy of
  // the launcher started long before is no run of this selection.
  fake.otherProcesses = {{601, u"LUMBRA.EXE"}, {602, u"Lumbra.exe"}, {603, u"notepad.exe"}};
  fake.processes[601].creation = 990;
  fake.processes[602].creation = 1000 + 2 * kSiblingCreationSpan;
  std::size_t sibling = 0;
  fake.meanwhile = [&] {
    if (fake.CountOf("Sleep") == 3 && !sibling) {
      sibling = Peer({601, 990}, std::vector<std::string>{"sibling.txt"});
    }
  };
  EXPECT_EQ(ProcessEntry(fake), 0);
  EXPECT_THAT(StartParameters(), ElementsAre("--remote-tab-silent  \"sibling.txt\" \"self.txt\""));
  EXPECT_EQ(Queue().TakeAnswer(sibling), kAnswerDone);
}

// A launcher whose file name the code page lacks knows its own runs by that
// name as the process list gives it: a run of its selection on its way is
// waited for, and a live holder is waited on, not taken over.
TEST_F(GatherTest, ALauncherNamedOutsideTheCodePageKnowsItsRunsAndItsLiveHolder) {
  const auto named = [this] {
    fake.ownPath = "C:\\tools\\L?mbra.exe";
    fake.ownPathW = u"C:\\tools\\L\u00FCmbra.exe";
    fake.written["C:\\tools\\L\xC3\xBCmbra.ini"] = fake.written.at(std::string(kIniPath));
    StartWith("self.txt");
    queue_.emplace(u"C:\\tools\\L\u00FCmbra.ini");
  };
  named();
  fake.otherProcesses = {{601, u"L\u00FCMBRA.EXE"}};
  fake.processes[601].creation = 990;
  std::size_t sibling = 0;
  fake.meanwhile = [&] {
    if (fake.CountOf("Sleep") == 3 && !sibling) {
      sibling = Peer({601, 990}, std::vector<std::string>{"sibling.txt"});
    }
  };
  EXPECT_EQ(ProcessEntry(fake), 0);
  EXPECT_THAT(StartParameters(), ElementsAre("--remote-tab-silent  \"sibling.txt\" \"self.txt\""));

  FreshRow();
  named();
  LiveHolder();
  fake.otherProcesses = {{kHolder.pid, u"L\u00FCmbra.exe"}};
  AtWait(3, [&] {
    for (const JoinedRun& run : Queue().TakeWaiting(kHolder)) Queue().Reply(run.slot, kAnswerDone);
  });
  EXPECT_EQ(ProcessEntry(fake), 0);
  EXPECT_THAT(fake.shellExecutes, IsEmpty());
}

TEST_F(GatherTest, ARunOfTheSelectionMadeWhileTheOthersJoinIsWaitedForToo) {
  StartWith("self.txt");
  fake.otherProcesses = {{601, u"Lumbra.exe"}};
  fake.processes[601].creation = 1010;
  std::size_t first = 0, second = 0;
  fake.meanwhile = [&] {
    // The first sibling joins; the file manager has made the next one by
    // then, which joins a moment later.
    if (fake.CountOf("Sleep") == 2 && !first) {
      first = Peer({601, 1010}, std::vector<std::string>{"b.txt"});
      fake.otherProcesses.push_back({602, u"Lumbra.exe"});
      fake.processes[602].creation = 1020;
    }
    if (fake.CountOf("Sleep") == 5 && !second) {
      second = Peer({602, 1020}, std::vector<std::string>{"c.txt"});
    }
  };
  EXPECT_EQ(ProcessEntry(fake), 0);
  EXPECT_THAT(StartParameters(),
              ElementsAre("--remote-tab-silent  \"self.txt\" \"b.txt\" \"c.txt\""));
  EXPECT_EQ(Queue().TakeAnswer(first), kAnswerDone);
  EXPECT_EQ(Queue().TakeAnswer(second), kAnswerDone);
}

TEST_F(GatherTest, ARunThatJoinsDuringAHandOverIsServedAfterItSpacedFromIt) {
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

TEST_F(GatherTest, AHandOverRightAfterAnotherWaitsUntilGvimHasRetitledItsWindowWithinABound) {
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

TEST_F(GatherTest, ArgumentsTooLongForOneStartAreSplitAndEachRunAnsweredByItsOwnStarts) {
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

// A burst of more runs than the queue has slots: the runs past them take
// their turn after the holder's, which wrote its log while they waited.
// Such a run puts its lines after that log; a run alone replaces the log.
TEST_F(GatherTest, ARunThatFindsNoSlotFreeAddsItsLinesToTheLogWrittenWhileItWaited) {
  const std::string holders = "holders lines\r\n";
  const std::string own = "ininame=C:\\tools\\Lumbra.ini\r\nsGvim=" + std::string(kGvim) + "\r\n" +
                          Cp932("起動引数あり:") + " \"own.txt\"\r\n" + Cp932("受け渡し未確認") +
                          "\r\n";
  struct {
    const char* name;
    bool slotsFull;
    std::optional<std::uint64_t> logWritten;  // none: no log
    std::string log;
  } const cases[] = {
      {"no slot free, log written since the run was made", true, 1000, holders + own},
      {"no slot free, log older than the run", true, 999, own},
      {"no slot free, no log", true, std::nullopt, own},
      {"alone, log written since the run was made", false, 1000, own},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshRow("1");
    if (c.slotsFull) {
      Peer(kHolder, std::vector<std::string>{"holders.txt"});
      fake.otherProcesses = {{kHolder.pid, u"Lumbra.exe"}};
      for (std::uint32_t pid = 601; pid < 600 + kBurstSlots; ++pid) {
        Peer({pid, 1000 + pid}, std::vector<std::string>{"f.txt"});
      }
    }
    if (c.logWritten) {
      fake.written[std::string(kLogPath)] = holders;
      fake.lastWriteTimes[std::string(kLogPath)] = *c.logWritten;
    }
    StartWith("own.txt");
    EXPECT_EQ(ProcessEntry(fake), 0);
    EXPECT_THAT(StartParameters(), ElementsAre("--remote-tab-silent  \"own.txt\""));
    EXPECT_EQ(LogFile(), c.log);
  }
}

TEST_F(GatherTest, AJoinedRunWaitsForTheHoldersAnswerAndEndsByIt) {
  struct {
    RunOutcome answer;
    int exitCode;
  } const cases[] = {
      {RunOutcome::kDone, 0},
      {RunOutcome::kNoEditorPath, 1},
      {RunOutcome::kStartFailed, 1},
      {RunOutcome::kHolderFailed, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.answer));
    FreshRow("1");
    StartWith("mine.txt");
    Peer({600, 900}, std::vector<std::string>{"holders.txt"});  // it holds the burst
    fake.otherProcesses = {{600, u"Lumbra.exe"}};
    AtWait(3, [&] {
      for (const JoinedRun& run : Queue().TakeWaiting({600, 900})) {
        Queue().Reply(run.slot, AnswerOf(c.answer));
      }
    });
    const auto files = fake.written;
    EXPECT_EQ(ProcessEntry(fake), c.exitCode);
    // It left everything to the holder: no settings, no path, no start, no log.
    EXPECT_THAT(fake.CallsOnFile(kIniPath), IsEmpty());
    EXPECT_EQ(fake.CountOf("FindFirstFileA"), 0u);
    EXPECT_EQ(fake.CountOf("CreateMutexA Local\\Lumbra.Run"), 0u);
    EXPECT_THAT(fake.shellExecutes, IsEmpty());
    EXPECT_EQ(fake.written, files);
    EXPECT_THAT(fake.messageBoxes, IsEmpty());
  }
}

// The run joins a burst that another run holds: the words it joined with,
// as the holder takes them.
class JoinedWordsTest : public GatherTest {
 protected:
  std::optional<Words> JoinedWords() {
    Peer({600, 900}, std::vector<std::string>{"holders.txt"});  // it holds the burst
    fake.otherProcesses = {{600, u"Lumbra.exe"}};
    std::optional<Words> joined;
    AtWait(3, [&] {
      for (const JoinedRun& run : Queue().TakeWaiting({600, 900})) {
        if (run.run.pid == fake.ownProcessId) joined = run.arguments;
        Queue().Reply(run.slot, kAnswerDone);
      }
    });
    EXPECT_EQ(ProcessEntry(fake), 0);
    return joined;
  }
};

TEST_F(JoinedWordsTest, AJoinedRunHandsOverItsRelativeNamesMadeFullInItsOwnFolder) {
  StartWith("notes.txt -R +10 \"C:\\x\\abs.txt\" \\root.txt *.c");
  fake.currentFolder = u"C:\\b";
  const std::optional<Words> joined = JoinedWords();
  // Options, the editor's commands, full paths and patterns stay as given.
  ASSERT_TRUE(joined.has_value());
  EXPECT_EQ(*joined, (Words{Word("C:\\b\\notes.txt"), Word("-R"), Word("+10"),
                            Word("C:\\x\\abs.txt"), Word("C:\\root.txt"), Word("*.c")}));
}

TEST_F(JoinedWordsTest, ANameMadeFullInAFolderTheCodePageLacksMakesTheJoinedRunsSlotUtf16) {
  StartWith("notes.txt C:\\x\\\x83\x81.txt");
  fake.currentFolder = u"C:\\한";
  const std::optional<Words> joined = JoinedWords();
  // The word in the code page goes along in UTF-16, decoded.
  ASSERT_TRUE(joined.has_value());
  EXPECT_EQ(*joined, (Words{Word(u"C:\\한\\notes.txt"), Word(u"C:\\x\\メ.txt")}));
}

TEST_F(GatherTest, WhenTheHolderEndsUnansweredAJoinedRunTakesOverAndHandsOverAllItHadTaken) {
  StartWith("mine.txt");
  const RunId dead{600, 900};
  Peer(dead, std::vector<std::string>{"holders.txt"});
  const std::size_t started = Peer({601, 950}, std::vector<std::string>{"started.txt"});
  const std::size_t taken = Peer({602, 980}, std::vector<std::string>{"taken.txt"});
  // The holder took them all and made the start of one, then ended.
  Queue().TakeWaiting(dead);
  Queue().MarkHanded({started});
  fake.processes[dead.pid].ended = true;
  EXPECT_EQ(ProcessEntry(fake), 0);
  // Whether it was started or not, every file the holder took waits again:
  // none is lost.
  EXPECT_THAT(StartParameters(), ElementsAre("--remote-tab-silent  \"holders.txt\" \"started.txt\" "
                                             "\"taken.txt\" \"mine.txt\""));
  EXPECT_EQ(Queue().TakeAnswer(started), kAnswerDone);
  EXPECT_EQ(Queue().TakeAnswer(taken), kAnswerDone);
  EXPECT_EQ(Queue().Holder(), RunId{});
}

TEST_F(GatherTest, WhatTheDeadHoldersStartDeliveredIsNotHandedOverTwice) {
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

TEST_F(GatherTest, AHolderIdThatNowNamesAnotherProcessCountsAsEnded) {
  StartWith("mine.txt");
  // The id was given again, to a run of the launcher made after the holder,
  // which lives on.
  LiveHolder();
  fake.processes[kHolder.pid].creation = 4242;
  EXPECT_EQ(ProcessEntry(fake), 0);
  EXPECT_FALSE(waitedOut);
  EXPECT_THAT(StartParameters(), ElementsAre("--remote-tab-silent  \"holders.txt\" \"mine.txt\""));
}

TEST_F(GatherTest, NoPathAnswersEveryRunOfTheBurstAfterOneDialogAndOneBox) {
  Configure("C:\\gone\\gvim.exe");
  StartWith("self.txt");
  std::vector<std::size_t> peers;
  AtWait(1, [&] {
    peers.push_back(Peer({601, 1100}, std::vector<std::string>{"a.txt"}));
    peers.push_back(Peer({602, 1200}, std::nullopt));
  });
  EXPECT_EQ(ProcessEntry(fake), 1);
  EXPECT_EQ(fake.CountOf("GetOpenFileNameW"), 1u);
  EXPECT_EQ(fake.messageBoxes.size(), 1u);
  EXPECT_THAT(fake.shellExecutes, IsEmpty());
  for (const std::size_t peer : peers) {
    EXPECT_EQ(Queue().TakeAnswer(peer), AnswerOf(RunOutcome::kNoEditorPath));
  }
}

TEST_F(GatherTest, AnEditorThatEndsAtOnceWithAnErrorFailsEveryRunItsStartCarried) {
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

TEST_F(GatherTest, AnErrorOfTheHolderFailsEveryRunItHasNotServed) {
  Configure("C:\\gone\\gvim.exe");
  fake.registry = {.type = 4, .data = std::string(4, '\0')};  // a number: the registry's error
  StartWith("self.txt");
  std::size_t peer = 0;
  AtWait(1, [&] { peer = Peer({601, 1100}, std::vector<std::string>{"a.txt"}); });
  EXPECT_EQ(ProcessEntry(fake), 1);
  EXPECT_EQ(fake.messageBoxes.size(), 1u);  // the one error report
  EXPECT_EQ(Queue().TakeAnswer(peer), AnswerOf(RunOutcome::kHolderFailed));
  EXPECT_EQ(Queue().Holder(), RunId{});
}

TEST_F(GatherTest, AHolderThatFailsAfterAStartAnswersDoneOnlyTheRunsWhoseFilesAllWent) {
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

TEST_F(GatherTest, RunsWithoutFilesGatherIntoOneScanAndOneStartAfterTheFiles) {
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

TEST_F(GatherTest, AWideRunMakesTheWholeHandOverWide) {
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

TEST_F(GatherTest, ADiffNeverGathersAndARunWithoutTheQueueActsAlone) {
  struct {
    const char* name;
    const char* arguments;
    bool mappingRefused;
  } const cases[] = {
      {"a diff", "-d a.txt b.txt", false},
      {"no shared memory", "a.txt", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshRow();
    StartWith(c.arguments);
    fake.mappingRefused = c.mappingRefused;
    EXPECT_EQ(ProcessEntry(fake), 0);
    EXPECT_EQ(fake.shellExecutes.size(), 1u);
    EXPECT_EQ(fake.CountOf("GetProcessTimes"), 0u);
    EXPECT_EQ(fake.CountOf("CreateMutexA Local\\Lumbra.Run"), 1u);
  }
}

TEST_F(GatherTest, AHolderOfTheSameSelectionAsTheLastHandOverPutsItsFilesAfterThatOnesTabs) {
  struct {
    const char* name;
    std::uint64_t handedBy;  // the creation time of the holder of the last hand-over
    std::uint32_t ago;       // how long ago it ended, in ms
    bool lastTab;
  } const cases[] = {
      {"another selection, long ago", 1000, 60000, false},
      {"a run created half a second before this one", 15000000, 60000, true},
      {"a hand-over that just ended", 1000, 500, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshRow();
    StartWith("a.txt");
    fake.ownCreation = 20000000;  // 100 ns units: two seconds in
    Queue().NoteHandOver({fake.tick - c.ago, 1, std::nullopt, c.handedBy});
    fake.windows.push_back({WindowHandle(0x50), "GVIM", 900, true, false, true, "VIM_MESSAGES"});
    std::vector<std::string> questions;
    int asked = 0;
    fake.serverAnswer = [&](WindowHandle, const std::string& expression) {
      questions.push_back(expression);
      if (expression.starts_with("execute")) return std::optional<std::string>("");
      if (expression.find("map([]") != std::string::npos) return std::optional<std::string>("|");
      // Still opening the file at the first question, holding it a poll later.
      return std::optional<std::string>(++asked == 1 ? "0|busy" : "1|");
    };
    EXPECT_EQ(ProcessEntry(fake), 0);
    EXPECT_EQ(std::count(questions.begin(), questions.end(), "execute('tablast')"), c.lastTab);
    // The hand-over counts as ended when its files were all held, not when
    // its start was made: a run of its selection that comes after it is
    // measured from then.
    const std::optional<HandOverNote> last = Queue().Look().lastHandOver;
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->tick, fake.tick);
  }
}

TEST(AnswerTest, EachOutcomeComesBackAsItWentAndAnyOtherAnswerIsTheHoldersFailure) {
  for (const RunOutcome outcome :
       {RunOutcome::kDone, RunOutcome::kNoEditorPath, RunOutcome::kStartFailed,
        RunOutcome::kHolderFailed, RunOutcome::kNotDelivered}) {
    EXPECT_EQ(OutcomeOf(AnswerOf(outcome)), outcome);
  }
  for (const Answer other : {AnswerOf(RunOutcome::kNotDelivered) + 1, Answer{0xFFFFFFFF}}) {
    EXPECT_EQ(OutcomeOf(other), RunOutcome::kHolderFailed) << other;
  }
}

TEST_F(GatherTest, ABlockThatFailsACheckIsLeftAsItIsAndTheRunActsAloneAndLogsItOnce) {
  struct {
    const char* name;
    std::function<void(BurstMemory&)> spoil;
  } const cases[] = {
      {"another program's mark", [](BurstMemory& m) { m.head.mark = 0x12345678; }},
      {"another layout", [](BurstMemory& m) { m.head.layout = 1; }},
      {"another size", [](BurstMemory& m) { m.head.size -= 8; }},
      {"a title past its room",
       [](BurstMemory& m) {
         m.head.handedOver = m.head.titleKnown = 1;
         m.head.titleSize = 0xFFFFFF;
       }},
      {"a title one byte past its room",
       [](BurstMemory& m) {
         m.head.handedOver = m.head.titleKnown = 1;
         m.head.titleSize = kTitleBytes + 1;
       }},
      {"a title with no hand-over", [](BurstMemory& m) { m.head.titleKnown = 1; }},
      {"a hand-over flag of 2", [](BurstMemory& m) { m.head.handedOver = 2; }},
      {"more files handed over than slots hold",
       [](BurstMemory& m) {
         m.head.handedOver = 1;
         m.head.lastFiles = 0xFFFFFFFF;
       }},
      {"an unknown slot state", [](BurstMemory& m) { m.slots[0].state = 5; }},
      {"a slot of no process", [](BurstMemory& m) { m.slots[0].pid = 0; }},
      {"an order not given yet", [](BurstMemory& m) { m.slots[0].order = m.head.nextOrder; }},
      {"a slot's size past its room", [](BurstMemory& m) { m.slots[0].size = 0x7FFFFFFF; }},
      {"a slot's size one past its room",
       [](BurstMemory& m) {
         m.slots[0].size = kSlotBytes + 1;
         m.pool[kSlotBytes] = 0;  // where it would end is a NUL
       }},
      {"words that run past the pool's end",
       [](BurstMemory& m) {
         m.slots[0].at = kPoolBytes - 4;
         m.pool[kPoolBytes - 1] = 0;
       }},
      {"words that begin far past the pool", [](BurstMemory& m) { m.slots[0].at = 0xFFFFFFF0; }},
      {"a run without files placed far past the pool",
       [](BurstMemory& m) {
         m.slots[0].files = 0;
         m.slots[0].size = 0;
         m.slots[0].at = 0xFFFFFFF0;
       }},
      // Its last unit is a NUL: only the half unit is wrong.
      {"a wide slot of half a unit",
       [](BurstMemory& m) {
         m.slots[0].wide = 1;
         m.slots[0].size = 13;
       }},
      {"words without their final NUL", [](BurstMemory& m) { m.pool[11] = 'x'; }},
      {"words in a run without files", [](BurstMemory& m) { m.slots[0].files = 0; }},
      {"a wide flag of 2", [](BurstMemory& m) { m.slots[0].wide = 2; }},
      {"a files flag of 2", [](BurstMemory& m) { m.slots[0].files = 2; }},
      {"an again flag of 2", [](BurstMemory& m) { m.slots[0].again = 2; }},
      {"a taken slot that no holder took",
       [](BurstMemory& m) { m.slots[0].state = static_cast<std::uint32_t>(SlotState::kTaken); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshRow("1");
    StartWith("mine.txt");
    LiveHolder();
    ASSERT_TRUE(ReadBlock(BlockBytes()));
    c.spoil(Block());
    const std::vector<char> spoilt = BlockBytes();
    EXPECT_EQ(ProcessEntry(fake), 0);
    EXPECT_THAT(StartParameters(), ElementsAre("--remote-tab-silent  \"mine.txt\""));
    EXPECT_FALSE(waitedOut);
    EXPECT_TRUE(BlockBytes() == spoilt) << "the run wrote into the block";
    ExpectUnsoundQueueLogged();
  }
}

TEST_F(GatherTest, AHolderWhoseBlockTurnsUnsoundBeforeItsFilesWentOpensThemAlone) {
  Configure(kGvim, "1");
  StartWith("self.txt");
  AtWait(1, [&] { Block().slots[0].size = 0x7FFFFFFF; });
  EXPECT_EQ(ProcessEntry(fake), 0);
  EXPECT_THAT(StartParameters(), ElementsAre("--remote-tab-silent  \"self.txt\""));
  ExpectUnsoundQueueLogged();
}

TEST_F(GatherTest, AHolderThatIsAnotherProgramIsNotWaitedFor) {
  StartWith("mine.txt");
  LiveHolder();
  // The holder's id and start name a live process, but not one of the launcher.
  fake.otherProcesses = {{kHolder.pid, u"explorer.exe"}};
  EXPECT_EQ(ProcessEntry(fake), 0);
  EXPECT_FALSE(waitedOut);
  EXPECT_THAT(StartParameters(), ElementsAre("--remote-tab-silent  \"holders.txt\" \"mine.txt\""));
}

}  // namespace
}  // namespace lumbra::testing
