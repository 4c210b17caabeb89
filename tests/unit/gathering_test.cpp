// The runs of a burst gather: a run arrives with its names made full, a
// joined run waits for the holder's answer and ends by it or takes over from
// a holder that ended, a holder that fails answers every run it has not
// served, and a holder of the selection of the last hand-over follows that
// one's tabs. The other runs are played on the queue itself (gather_test.h).
#include "burst/gathering.h"

#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "burst/burst_queue.h"
#include "common/errors.h"
#include "common/texts.h"
#include "common/waits.h"
#include "gather_test.h"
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
      // That holder ended before this run was made, a moment before.
      {"holds a burst right after a hand-over, its log older than the run", kFreeAfterHandOver, 999,
       holders + own},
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

TEST_F(GatherTest, AHolderWhoseBlockTurnsUnsoundBeforeItsFilesWentOpensThemAlone) {
  Configure(kGvim, "1");
  StartWith("self.txt");
  AtWait(1, [&] { Block().slots[0].size = 0x7FFFFFFF; });
  EXPECT_EQ(ProcessEntry(fake), 0);
  EXPECT_THAT(StartParameters(), ElementsAre("--remote-tab-silent  \"self.txt\""));
  ExpectUnsoundQueueLogged();
}

}  // namespace
}  // namespace lumbra::testing
