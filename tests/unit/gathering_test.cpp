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
#include "launch/burst_queue.h"
#include "launcher_test.h"
#include "run/run_launcher.h"

namespace lumbra::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

class GatherTest : public LauncherTest {
 protected:
  void SetUp() override {
    LauncherTest::SetUp();
    Configure(kGvim);
    Install(kGvim);
  }
  // A fresh double and queue for a row of a table, set up as SetUp does.
  void FreshRow(std::optional<std::string_view> debug = {}) {
    queue_.reset();
    FreshDouble();
    Configure(kGvim, debug);
    Install(kGvim);
  }
  void TearDown() override {
    queue_.reset();
    LauncherTest::TearDown();
  }

  // The queue as the other runs see it.
  BurstQueue& Queue() {
    if (!queue_) queue_.emplace(std::u16string(kIniPathW));
    return *queue_;
  }
  // Another run of the launcher arrives, with `files` (none: without files).
  std::size_t Peer(RunId run, std::optional<std::vector<std::string>> files) {
    fake.processes[run.pid].creation = run.created;
    std::optional<Words> arguments;
    if (files) arguments = Words(files->begin(), files->end());
    return Queue().Arrive(run, arguments).value().slot;
  }
  // Plays `script` once, at the n-th wait of this run (from 1).
  void AtWait(int n, std::function<void()> script) {
    fake.meanwhile = [this, n, script, count = 0]() mutable {
      if (++count == n) script();
    };
  }
  // The queue's block, as another program may write it.
  BurstMemory& Block() {
    return *reinterpret_cast<BurstMemory*>(fake.mappings.at(Queue().Name())->data());
  }
  std::vector<char> BlockBytes() {
    const char* bytes = reinterpret_cast<const char*>(&Block());
    return {bytes, bytes + sizeof(BurstMemory)};
  }
  // A holder that lives, a run of the launcher, joined with a file: the run
  // under test joins it and waits. Should it wait for 50 polls, the holder
  // ends and `waitedOut` tells so.
  void LiveHolder() {
    Peer(kHolder, std::vector<std::string>{"holders.txt"});
    fake.otherProcesses = {{kHolder.pid, u"Lumbra.exe"}};
    waitedOut = false;
    fake.meanwhile = [this, count = 0]() mutable {
      if (++count == 50) {
        fake.processes[kHolder.pid].ended = true;
        waitedOut = true;
      }
    };
  }
  // The log holds the queue's line once, for the queue's name.
  void ExpectUnsoundQueueLogged() {
    const std::string line = Cp932("キュー不正:") + Queue().Name() + "\r\n";
    const std::string log = LogFile();
    const std::size_t at = log.find(line);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find(Cp932("キュー不正:"), at + 1), std::string::npos) << log;
  }
  static constexpr RunId kHolder{600, 900};
  bool waitedOut = false;

  std::vector<std::string> StartParameters() const {
    std::vector<std::string> all;
    for (const ShellExecuteCall& call : fake.shellExecutes)
      all.push_back(call.parameters.value_or("(none)"));
    return all;
  }

  std::optional<BurstQueue> queue_;
};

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

// Two copies in folders that the code page writes alike ("?") gather in
// queues of their own.
TEST_F(GatherTest, CopiesInFoldersTheCodePageWritesAlikeHaveQueuesOfTheirOwn) {
  EXPECT_NE(BurstQueue(u"C:\\\u0100\\Lumbra.ini").Name(),
            BurstQueue(u"C:\\\u0112\\Lumbra.ini").Name());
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

// The runs waiting in the burst share the queue's room for their words: a
// run that finds too little of it left goes on its own, and the room of the
// runs answered is used again.
TEST_F(GatherTest, ARunWhoseWordsFindNoRoomLeftInTheQueueStartsTheEditorOnItsOwn) {
  const std::string big(20000, 'x');
  Peer(kHolder, std::vector<std::string>{"holders.txt"});
  fake.otherProcesses = {{kHolder.pid, u"Lumbra.exe"}};
  for (std::uint32_t pid = 601; pid <= 613; ++pid) {
    Peer({pid, 1000 + pid}, std::vector<std::string>{big});
  }
  // The room of 13 such runs is all but full: a word of 3,000 bytes is too
  // many. With the holder gone and none in its place, the run goes on its own.
  const std::string own(3000, 'y');
  StartWith(own);
  fake.processes[kHolder.pid].ended = true;
  EXPECT_EQ(ProcessEntry(fake), 0);
  EXPECT_THAT(StartParameters(), ElementsAre("--remote-tab-silent  \"" + own + "\""));
  EXPECT_EQ(Queue().Look().waiting, 14u);

  // Once they are answered and gone, a run of the same size finds room.
  for (const JoinedRun& run : Queue().TakeWaiting(kHolder)) {
    Queue().Reply(run.slot, kAnswerDone);
    if (run.run != kHolder) Queue().TakeAnswer(run.slot);
  }
  EXPECT_TRUE(Queue().Arrive({620, 1620}, Words{Word(big)}));
}

// A burst of more runs than the queue has slots: the runs past them take
// their turn after the holder's, which wrote its log while they waited.
// Such a run puts its lines after that log; a run alone replaces the log.
TEST_F(GatherTest, ARunThatFindsNoSlotFreeAddsItsLinesToTheLogWrittenWhileItWaited) {
  const std::string holders = "holders lines\r\n";
  const std::string own = "ininame=C:\\tools\\Lumbra.ini\r\nsGvim=" + std::string(kGvim) + "\r\n" +
                          Cp932("起動引数あり:") + " \"own.txt\"\r\n" + Cp932("受け渡し未確認") +
                          "\r\n";
  enum Slots { kFree, kFullHolderEnded, kFullHolderLetsGo, kFreeAfterHandOver, kFreeAfterOldOne };
  struct {
    const char* name;
    Slots slots;
    std::optional<std::uint64_t> logWritten;  // none: no log
    std::string log;
  } const cases[] = {
      {"no slot free, log written since the run was made", kFullHolderEnded, 1000, holders + own},
      {"no slot free, log older than the run", kFullHolderEnded, 999, own},
      {"no slot free, no log", kFullHolderEnded, std::nullopt, own},
      {"no slot free, then holds the next burst", kFullHolderLetsGo, 1000, holders + own},
      {"holds a burst right after a hand-over", kFreeAfterHandOver, 1000, holders + own},
      {"holds a burst 5 s after a hand-over", kFreeAfterOldOne, 1000, own},
      {"alone, log written since the run was made", kFree, 1000, own},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshRow("1");
    // A hand-over `ago` ms before, by a run whose creation the note lacks.
    const auto handedOver = [this](std::uint32_t ago) {
      Queue().NoteHandOver({fake.tick - ago, 64, std::nullopt, 0});
    };
    if (c.slots == kFreeAfterHandOver) handedOver(0);
    if (c.slots == kFreeAfterOldOne) handedOver(5000);
    if (c.slots == kFullHolderEnded || c.slots == kFullHolderLetsGo) {
      Peer(kHolder, std::vector<std::string>{"holders.txt"});
      fake.otherProcesses = {{kHolder.pid, u"Lumbra.exe"}};
      for (std::uint32_t pid = 601; pid < 600 + kBurstSlots; ++pid) {
        Peer({pid, 1000 + pid}, std::vector<std::string>{"f.txt"});
      }
    }
    // The holder ends, and no run holds the burst in its place.
    if (c.slots == kFullHolderEnded) fake.processes[kHolder.pid].ended = true;
    // The holder answers its runs, which take their answers, and lets the
    // burst go.
    if (c.slots == kFullHolderLetsGo) {
      AtWait(1, [this, handedOver] {
        for (const JoinedRun& run : Queue().TakeWaiting(kHolder)) {
          Queue().Reply(run.slot, kAnswerDone);
          if (run.run != kHolder) Queue().TakeAnswer(run.slot);
        }
        handedOver(0);
        Queue().Conclude(kHolder, {}, std::nullopt, 0);
      });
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

// A burst of more runs than the queue has slots: a run past them waits as
// long as the holder lives, arriving again at each poll, and joins the burst
// once the holder has freed a slot, never handing over beside it. Only while
// no run that lives holds the burst does the run mutex give it its turn.
TEST_F(GatherTest, ARunPastTheSlotsWaitsItsTurnInTheBurstWhileItsHolderLives) {
  constexpr RunId kNext{601, 1601};  // a joined run that may take over
  const auto answerAll = [this](RunId holder) {
    for (const JoinedRun& run : Queue().TakeWaiting(holder)) Queue().Reply(run.slot, kAnswerDone);
  };
  // The holder answers its runs, and they take their answers, but its own.
  const auto freeSlots = [this, answerAll](RunId holder) {
    answerAll(holder);
    for (std::size_t slot = 0; slot < kBurstSlots; ++slot) {
      if (Block().slots[slot].pid != holder.pid) Queue().TakeAnswer(slot);
    }
  };
  struct Step {
    int wait;  // at this wait of the run (from 1)
    std::function<void()> script;
  };
  const std::string start = "start \"own.txt\" 1";
  struct {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> calls;  // the run mutex's, the start's
    int exitCode = 0;
  } const cases[] = {
      {"the holder frees slots after 40 polls: the run joins and is answered",
       {{40, [&] { freeSlots(kHolder); }}, {45, [&] { answerAll(kHolder); }}},
       {}},
      {"the holder ends, a joined run takes over and frees slots",
       {{10,
         [&] {
           fake.processes[kHolder.pid].ended = true;
           Queue().TakeOver(kNext, kHolder);
         }},
        {20, [&] { freeSlots(kNext); }},
        {25, [&] { answerAll(kNext); }}},
       {}},
      {"the holder lets the burst go: the run holds the next one",
       {{5,
         [&] {
           freeSlots(kHolder);
           EXPECT_TRUE(Queue().Conclude(kHolder, {}, std::nullopt, 0));
           fake.mutexWait = win::kWaitObject0;
         }}},
       {"CreateMutexA Local\\Lumbra.Run", "WaitForSingleObject 30000", start,
        "ReleaseMutex Local\\Lumbra.Run", "CloseHandle mutex Local\\Lumbra.Run"}},
      {"the holder ends, none in its place: the run mutex, had at its second poll",
       {{5, [&] { fake.processes[kHolder.pid].ended = true; }},
        {8, [&] { fake.mutexWait = win::kWaitObject0; }}},
       {"CreateMutexA Local\\Lumbra.Run", "WaitForSingleObject 20", "WaitForSingleObject 20", start,
        "ReleaseMutex Local\\Lumbra.Run", "CloseHandle mutex Local\\Lumbra.Run"}},
      {"the same, abandoned at the first poll, the settings not written: let go before the report",
       {{5, [&] { fake.processes[kHolder.pid].ended = true; }},
        {6,
         [&] {
           fake.mutexWait = win::kWaitAbandoned;
           RefuseSettingsWrites();
         }}},
       {"CreateMutexA Local\\Lumbra.Run", "WaitForSingleObject 20", start,
        "ReleaseMutex Local\\Lumbra.Run", "CloseHandle mutex Local\\Lumbra.Run",
        "MessageBoxW 0x2010"},
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshRow();
    Peer(kHolder, std::vector<std::string>{"holders.txt"});
    fake.otherProcesses = {{kHolder.pid, u"Lumbra.exe"}, {kNext.pid, u"Lumbra.exe"}};
    for (std::uint32_t pid = kNext.pid; pid < kHolder.pid + kBurstSlots; ++pid) {
      Peer({pid, 1000 + pid}, std::vector<std::string>{"f.txt"});
    }
    fake.mutexWait = win::kWaitTimeout;
    fake.meanwhile = [&c, count = 0]() mutable {
      ++count;
      for (const Step& step : c.steps) {
        if (step.wait == count) step.script();
      }
    };
    StartWith("own.txt");
    EXPECT_EQ(ProcessEntry(fake), c.exitCode);
    std::vector<std::string> calls = fake.CallsBeginningWith(
        {"CreateMutexA Local\\Lumbra.Run", "WaitForSingleObject 2", "WaitForSingleObject 3",
         "ShellExecute", "ReleaseMutex Local\\Lumbra.Run", "CloseHandle mutex Local\\Lumbra.Run",
         "MessageBoxW"});
    for (std::string& call : calls) {
      if (call.starts_with("ShellExecute")) call = "start " + call.substr(call.find('"'));
    }
    EXPECT_EQ(calls, c.calls);
  }
}

// With no run that lives holding the burst and the run mutex never had, a
// run past the slots goes on without the mutex after its bound, as a run
// alone does: the bound counts only the polls of the mutex.
TEST_F(GatherTest, ARunPastTheSlotsThatNeverHasTheMutexGoesOnAfterItsBound) {
  Peer(kHolder, std::vector<std::string>{"holders.txt"});
  for (std::uint32_t pid = 601; pid < 600 + kBurstSlots; ++pid) {
    Peer({pid, 1000 + pid}, std::vector<std::string>{"f.txt"});
  }
  fake.processes[kHolder.pid].ended = true;
  fake.mutexWait = win::kWaitTimeout;
  StartWith("own.txt");
  EXPECT_EQ(ProcessEntry(fake), 0);
  EXPECT_EQ(fake.CountOf("WaitForSingleObject 20"), kRunLockWaitMs / kBurstPollMs + 1);
  EXPECT_EQ(fake.CountOf("WaitForSingleObject 30000"), 0u);
  EXPECT_EQ(fake.CountOf("ReleaseMutex Local\\Lumbra.Run"), 0u);
  EXPECT_THAT(StartParameters(), ElementsAre("--remote-tab-silent  \"own.txt\""));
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

TEST_F(GatherTest, ATakeOverPutsBackAllTheDeadHolderTookMarkedAgainAndLeavesTheRestAlone) {
  const RunId dead{600, 900}, self{601, 950};
  Peer(dead, std::vector<std::string>{"holders.txt"});
  const std::size_t handed = Peer(self, std::vector<std::string>{"handed.txt"});
  const std::size_t taken = Peer({602, 980}, std::vector<std::string>{"taken.txt"});
  Queue().TakeWaiting(dead);
  Queue().MarkHanded({handed});
  const std::size_t waiting = Peer({603, 990}, std::vector<std::string>{"waiting.txt"});
  EXPECT_EQ(Queue().TakeOver(self, dead), self);
  // A second run that finds the holder changed follows the new one.
  EXPECT_EQ(Queue().TakeOver({602, 980}, dead), self);
  std::vector<std::pair<std::size_t, bool>> again;
  for (const JoinedRun& run : Queue().TakeWaiting(self)) again.emplace_back(run.slot, run.again);
  EXPECT_THAT(again, ElementsAre(std::pair{std::size_t{0}, true}, std::pair{handed, true},
                                 std::pair{taken, true}, std::pair{waiting, false}));
  for (std::size_t slot = 0; slot < 4; ++slot) Queue().Reply(slot, kAnswerDone);
  for (std::size_t slot = 0; slot < 4; ++slot) Queue().TakeAnswer(slot);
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

// Every copy of the launcher draws the queue's name from the settings
// file's path in the same way, those already running too, whatever the
// letter case they were given the path in: else they would not gather.
TEST_F(GatherTest, TheQueuesNameCarriesItsLayoutAndTheSettingsPathsCaseFolded) {
  EXPECT_THAT(Queue().Name(),
              ::testing::MatchesRegex("Local\\\\Lumbra\\.Burst\\.Queue\\.5\\.[0-9A-F]{16}"));
  EXPECT_EQ(Queue().Name(), "Local\\Lumbra.Burst.Queue.5.4B17E39887E85D6C");
  EXPECT_EQ(fake.CountOf("CreateMutexA Local\\Lumbra.Burst.Lock." +
                         Queue().Name().substr(kBurstQueueName.size())),
            1u);
  EXPECT_EQ(BurstQueue(u"c:\\TOOLS\\lumbra.INI").Name(), Queue().Name());
}

// Each move belongs to one party; a move of another, or between other
// states, would let two runs act on one slot.
TEST(SlotMoveTest, OnlyTheMovesOfTheTableAreMadeAndOnlyByTheirParty) {
  using enum SlotState;
  using enum SlotMover;
  struct {
    SlotState from;
    SlotState to;
    SlotMover by;
    bool allowed;
  } const cases[] = {
      {kFree, kWaiting, kArriving, true},
      {kWaiting, kTaken, kHolder, true},
      {kTaken, kHanded, kHolder, true},
      {kHanded, kAnswered, kHolder, true},
      {kHanded, kWaiting, kTakingOver, true},
      {kAnswered, kFree, kAnsweredRun, true},
      // A run arriving frees the slot of an answered run that has ended.
      {kAnswered, kFree, kArriving, true},
      // An answer for a slot that is free now would go to the next run there.
      {kFree, kAnswered, kHolder, false},
      // Only the run answered frees its slot: its answer would be lost.
      {kAnswered, kFree, kHolder, false},
      {kAnswered, kFree, kTakingOver, false},
      // A run taking over puts back what was taken, never what was answered.
      {kAnswered, kWaiting, kTakingOver, false},
      {kWaiting, kTaken, kTakingOver, false},
      // Files already handed over are not taken again by the same holder.
      {kHanded, kTaken, kHolder, false},
      {kWaiting, kTaken, kArriving, false},
      {kFree, kWaiting, kHolder, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MayMove(c.from, c.to, c.by), c.allowed)
        << static_cast<int>(c.from) << " -> " << static_cast<int>(c.to) << " by "
        << static_cast<int>(c.by);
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

// A run ended between two of its writes leaves the block as no check
// refuses: the next run that takes the lock makes it whole, and the burst
// goes on.
TEST_F(GatherTest, ABlockThatAKilledRunLeftHalfWrittenIsMadeWholeAndTheBurstGoesOn) {
  struct {
    const char* name;
    std::function<void(BurstMemory&)> cut;
  } const cases[] = {
      // Written as the holder, ended before its slot left free.
      {"an arrival as the holder",
       [](BurstMemory& m) {
         m.head.holderPid = 4242;
         m.head.holderStart = 77;
       }},
      {"a takeover between the holder's id and its start",
       [](BurstMemory& m) { m.head.holderPid = 4242; }},
      {"a let-go between the holder's id and its start",
       [](BurstMemory& m) { m.head.holderPid = 0; }},
      {"a note of a hand-over before its title was known",
       [](BurstMemory& m) {
         m.head.handedOver = 1;
         m.head.titleSize = 5;
       }},
      {"a take of a waiting run before its state",
       [](BurstMemory& m) { m.slots[0].takenBy = 4242; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshRow("1");
    StartWith("mine.txt");
    LiveHolder();
    c.cut(Block());
    EXPECT_EQ(ProcessEntry(fake), 0);
    // Every file of the burst in one start: the holder's by whoever holds.
    EXPECT_THAT(StartParameters(),
                ElementsAre("--remote-tab-silent  \"holders.txt\" \"mine.txt\""));
    EXPECT_THAT(LogFile(), Not(HasSubstr(Cp932("キュー不正:"))));
    EXPECT_TRUE(ReadBlock(BlockBytes()));
  }
}

// Memory that another program made under the queue's name and that cannot
// be read as the block (only reserved, or refused a view of the block's
// size) is never touched: the run goes alone at once, and says why.
TEST_F(GatherTest, QueueMemoryThatCannotBeReadLeavesTheRunAloneAtOnceAndIsLogged) {
  struct {
    const char* name;
    bool FakePlatform::*refusal;
  } const cases[] = {
      {"pages only reserved", &FakePlatform::viewReserved},
      {"no view of the block's size", &FakePlatform::viewRefused},
      {"no memory at all", &FakePlatform::mappingRefused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshRow("1");
    StartWith("mine.txt");
    fake.*c.refusal = true;
    EXPECT_EQ(ProcessEntry(fake), 0);
    EXPECT_THAT(StartParameters(), ElementsAre("--remote-tab-silent  \"mine.txt\""));
    EXPECT_EQ(fake.CountOf("Sleep"), 0u);
    EXPECT_THAT(LogFile(), HasSubstr(Cp932("キュー不正:") + Queue().Name() + "\r\n"));
    if (c.refusal == &FakePlatform::mappingRefused) continue;
    EXPECT_TRUE(IsNewBlock(BlockBytes())) << "the run wrote into memory it may not read";
  }
}

// Runs that were killed leave answers that none takes: their slots and
// their room go to the runs that come, so that a run of the longest command
// line finds room after the runs that live.
TEST_F(GatherTest, SlotsAndRoomOfRunsThatEndedGoToTheRunsThatCome) {
  const std::vector<std::string> longest{std::string(kSlotBytes - 1, 'x')};
  // A run of a file that stays, then three runs of the longest command line.
  const std::size_t stays = Peer({703, 50}, std::vector<std::string>{"stays.txt"});
  std::vector<std::size_t> slots;
  for (std::uint32_t pid = 700; pid < 703; ++pid) slots.push_back(Peer({pid, 50}, longest));
  for (const std::size_t slot : slots) Queue().Reply(slot, kAnswerDone);
  // Each answered, killed before it took its answer; one id now names a
  // process made later.
  fake.processes[700].ended = true;
  fake.processes.erase(701);
  fake.processes[702].creation = 51;
  const std::optional<Arrival> arrival =
      Queue().Arrive({800, 60}, Words(longest.begin(), longest.end()));
  ASSERT_TRUE(arrival.has_value());
  EXPECT_EQ(Block().slots[arrival->slot].at, Block().slots[stays].size);
  EXPECT_EQ(Block().slots[stays].state, static_cast<std::uint32_t>(SlotState::kWaiting));
  std::size_t free = 0;
  for (const SlotHead& slot : Block().slots) free += slot.state == 0 ? 1 : 0;
  EXPECT_EQ(free, kBurstSlots - 2);

  // The slots too: all 64 answered for runs that ended.
  FreshRow();
  for (std::uint32_t pid = 700; pid < 700 + kBurstSlots; ++pid) {
    Queue().Reply(Peer({pid, 50}, std::vector<std::string>{"f.txt"}), kAnswerDone);
    fake.processes[pid].ended = true;
  }
  EXPECT_TRUE(Queue().Arrive({900, 60}, Words{Word("g.txt")}).has_value());
  // A live run's answer stays for it.
  FreshRow();
  Queue().Reply(Peer({700, 50}, std::vector<std::string>{"f.txt"}), kAnswerDone);
  ASSERT_TRUE(Queue().Arrive({900, 60}, Words{Word("g.txt")}).has_value());
  EXPECT_EQ(Block().slots[0].state, static_cast<std::uint32_t>(SlotState::kAnswered));
}

TEST_F(GatherTest, AJoinedRunWhoseBlockChangesUnderItActsAlone) {
  struct {
    const char* name;
    std::function<void(BurstMemory&)> spoil;
  } const cases[] = {
      {"the mark overwritten", [](BurstMemory& m) { m.head.mark = 0; }},
      {"its slot freed", [](BurstMemory& m) { m.slots[1].state = 0; }},
      {"its slot given to another run", [](BurstMemory& m) { m.slots[1].pid = 4242; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshRow("1");
    StartWith("mine.txt");
    LiveHolder();
    // It joined in slot 1 and waits.
    auto escape = fake.meanwhile;
    fake.meanwhile = [&, escape, count = 0]() mutable {
      if (++count == 3) c.spoil(Block());
      escape();
    };
    EXPECT_EQ(ProcessEntry(fake), 0);
    EXPECT_THAT(StartParameters(), ElementsAre("--remote-tab-silent  \"mine.txt\""));
    EXPECT_FALSE(waitedOut);
    // Found before the log was made, and logged once it was.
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

TEST_F(GatherTest, AQueueMutexThatIsNeverHadLeavesTheRunAlone) {
  Configure(kGvim, "1");
  StartWith("mine.txt");
  fake.burstLockWait = win::kWaitTimeout;
  EXPECT_EQ(ProcessEntry(fake), 0);
  EXPECT_THAT(StartParameters(), ElementsAre("--remote-tab-silent  \"mine.txt\""));
  EXPECT_EQ(fake.CountOf("WaitForSingleObject " + std::to_string(kBurstLockWaitMs)), 1u);
  ExpectUnsoundQueueLogged();
}

}  // namespace
}  // namespace lumbra::testing
