// The burst's queue: its name, its lock, its memory, the room and the slots
// it gives the runs, the moves a slot may make, and the mending of a block
// that a killed run left half written; then the queue on its own, each run
// of the launcher with a queue of its own over the one block, as the
// processes of a burst have: where a run's words go in the pool, and memory
// under the queue's name that cannot be read as the block.
#include "burst/burst_queue.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "burst/burst_block.h"
#include "common/waits.h"
#include "gather_test.h"
#include "run/run_launcher.h"

namespace lumbra::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using BurstQueueTest = GatherTest;

// Two copies in folders that the code page writes alike ("?") gather in
// queues of their own.
TEST_F(BurstQueueTest, CopiesInFoldersTheCodePageWritesAlikeHaveQueuesOfTheirOwn) {
  EXPECT_NE(BurstQueue(u"C:\\\u0100\\Lumbra.ini").Name(),
            BurstQueue(u"C:\\\u0112\\Lumbra.ini").Name());
}

// The runs waiting in the burst share the queue's room for their words: a
// run that finds too little of it left goes on its own, and the room of the
// runs answered is used again.
TEST_F(BurstQueueTest, ARunWhoseWordsFindNoRoomLeftInTheQueueStartsTheEditorOnItsOwn) {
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

TEST_F(BurstQueueTest, ATakeOverPutsBackAllTheDeadHolderTookMarkedAgainAndLeavesTheRestAlone) {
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

// Every copy of the launcher draws the queue's name from the settings
// file's path in the same way, those already running too, whatever the
// letter case they were given the path in: else they would not gather.
TEST_F(BurstQueueTest, TheQueuesNameCarriesItsLayoutAndTheSettingsPathsCaseFolded) {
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

// A run ended between two of its writes leaves the block as no check
// refuses: the next run that takes the lock makes it whole, and the burst
// goes on.
TEST_F(BurstQueueTest, ABlockThatAKilledRunLeftHalfWrittenIsMadeWholeAndTheBurstGoesOn) {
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
TEST_F(BurstQueueTest, QueueMemoryThatCannotBeReadLeavesTheRunAloneAtOnceAndIsLogged) {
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
TEST_F(BurstQueueTest, SlotsAndRoomOfRunsThatEndedGoToTheRunsThatCome) {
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

TEST_F(BurstQueueTest, AJoinedRunWhoseBlockChangesUnderItActsAlone) {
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

TEST_F(BurstQueueTest, AQueueMutexThatIsNeverHadLeavesTheRunAlone) {
  Configure(kGvim, "1");
  StartWith("mine.txt");
  fake.burstLockWait = win::kWaitTimeout;
  EXPECT_EQ(ProcessEntry(fake), 0);
  EXPECT_THAT(StartParameters(), ElementsAre("--remote-tab-silent  \"mine.txt\""));
  EXPECT_EQ(fake.CountOf("WaitForSingleObject " + std::to_string(kBurstLockWaitMs)), 1u);
  ExpectUnsoundQueueLogged();
}

// The queue's pool and memory, played by runs of queues of their own.

class BurstQueuePoolTest : public LauncherTest {
 protected:
  void TearDown() override {
    runs_.clear();
    holder_.reset();
    LauncherTest::TearDown();
  }

  // A run of the launcher, alive, with its own queue; it arrives with one
  // word of `bytes` bytes (packed with its NUL), and gives its slot.
  std::optional<std::size_t> Arrive(std::uint32_t pid, std::size_t bytes) {
    fake.processes[pid].creation = 50;
    auto& queue = runs_[pid];
    queue = std::make_unique<BurstQueue>(std::u16string(kIniPathW));
    const std::optional<Arrival> arrival =
        queue->Arrive({pid, 50}, Words{Word(std::string(bytes - 1, char('a' + pid % 26)))});
    if (!arrival) return std::nullopt;
    slots_[pid] = arrival->slot;
    return arrival->slot;
  }
  // The holder answers the run; it is killed before it takes the answer.
  void AnswerAndKill(std::uint32_t pid) {
    if (!holder_) holder_.emplace(std::u16string(kIniPathW));
    holder_->Reply(slots_.at(pid), kAnswerDone);
    fake.processes[pid].ended = true;
    runs_.erase(pid);
  }
  const BurstMemory& Block() {
    return *reinterpret_cast<const BurstMemory*>(
        fake.mappings.at(runs_.begin()->second->Name())->data());
  }
  // The words of the run's slot, as a holder would take them.
  std::string WordsOf(std::uint32_t pid) {
    const std::span<const char> bytes{reinterpret_cast<const char*>(&Block()), sizeof(BurstMemory)};
    const std::size_t slot = slots_.at(pid);
    const std::optional<Words> words = ReadWords(bytes, slot, Block().slots[slot]);
    return words && words->size() == 1 ? (*words)[0].Bytes() : "(none)";
  }

  std::map<std::uint32_t, std::unique_ptr<BurstQueue>> runs_;
  std::map<std::uint32_t, std::size_t> slots_;
  std::optional<BurstQueue> holder_;
};

// The longest command line, as a slot holds it.
constexpr std::size_t kLongest = kSlotBytes;

// Runs of the longest command line came, and a run of one file after them,
// its words near the pool's end; the long ones were answered and killed
// while it still waits. The room below it goes to the runs that come: as
// many of the longest command line as fit beside it, its words untouched.
TEST_F(BurstQueuePoolTest, ARunStillWaitingAtThePoolsEndLeavesTheRoomBelowToTheRunsThatCome) {
  for (std::uint32_t pid = 700; pid < 703; ++pid) ASSERT_TRUE(Arrive(pid, kLongest));
  ASSERT_TRUE(Arrive(710, 40));
  ASSERT_EQ(Block().slots[slots_[710]].at, 3 * kLongest);
  for (std::uint32_t pid = 700; pid < 703; ++pid) AnswerAndKill(pid);

  for (std::uint32_t pid = 800; pid < 803; ++pid) {
    EXPECT_TRUE(Arrive(pid, kLongest)) << pid;
  }
  EXPECT_FALSE(Arrive(803, kLongest)) << "the pool holds no fourth beside the waiting run";
  EXPECT_EQ(WordsOf(710), std::string(39, 'a' + 710 % 26));
  for (std::uint32_t pid = 800; pid < 803; ++pid) {
    EXPECT_EQ(WordsOf(pid), std::string(kLongest - 1, 'a' + pid % 26));
  }
}

// Runs come and go in random order, of one file or of the longest command
// line, some answered and killed. A run goes alone for want of room only when
// no stretch of the pool of its words' length is free of the words of the
// runs still waiting, and its words never overlay theirs. (So a run of the
// longest command line always finds room while at most one other waits.)
TEST_F(BurstQueuePoolTest, ARunFindsRoomWheneverAStretchOfItsLengthIsFree) {
  for (const unsigned seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(seed);
    runs_.clear();
    slots_.clear();
    holder_.reset();
    FreshDouble();
    std::mt19937 random(seed);
    // The stretches of the runs still waiting: where their words lie.
    std::map<std::uint32_t, std::pair<std::size_t, std::size_t>> waiting;
    for (std::uint32_t pid = 1000; pid < 1400; ++pid) {
      if (!waiting.empty() && (waiting.size() > 8 || random() % 3 == 0)) {
        auto it = std::next(waiting.begin(), random() % waiting.size());
        // Its words as it left them, whatever came after it.
        ASSERT_EQ(WordsOf(it->first), std::string(it->second.second - 1, 'a' + it->first % 26));
        AnswerAndKill(it->first);
        waiting.erase(it);
        continue;
      }
      const std::size_t bytes = random() % 2 ? kLongest : 2 + random() % 600;
      // Whether some stretch of that length is free: below each waiting
      // run's words, or above the last.
      std::vector<std::pair<std::size_t, std::size_t>> used;
      for (const auto& [other, stretch] : waiting) used.push_back(stretch);
      std::sort(used.begin(), used.end());
      bool room = false;
      std::size_t from = 0;
      for (const auto& [at, size] : used) {
        room = room || at - from >= bytes;
        from = std::max(from, at + size);
      }
      room = room || kPoolBytes - from >= bytes;

      const std::optional<std::size_t> slot = Arrive(pid, bytes);
      ASSERT_EQ(slot.has_value(), room) << "run " << pid << " of " << bytes << " bytes";
      if (!slot) continue;
      const SlotHead& head = Block().slots[*slot];
      ASSERT_LE(head.at + head.size, kPoolBytes);
      for (const auto& [other, stretch] : waiting) {
        ASSERT_TRUE(head.at + head.size <= stretch.first ||
                    stretch.first + stretch.second <= head.at)
            << "run " << pid << " overlays run " << other;
      }
      waiting[pid] = {head.at, head.size};
    }
  }
}

// Memory that another program made under the queue's name with only some of
// its pages committed: the first read past them would fault. The queue
// gives it up before it reads or writes any of it, and every run goes alone.
TEST_F(BurstQueuePoolTest, MemoryWithPagesOnlyReservedIsNeitherReadNorWritten) {
  const struct {
    const char* name;
    std::size_t committed;
  } cases[] = {
      {"none", 0},
      {"the head's page", 4096},
      {"all but the pool's last page", sizeof(BurstMemory) / 4096 * 4096},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshDouble();
    fake.viewCommitted = c.committed;
    {
      BurstQueue queue{std::u16string(kIniPathW)};
      EXPECT_FALSE(queue);
      EXPECT_TRUE(queue.Unsound());
      EXPECT_FALSE(queue.Arrive({700, 50}, Words{Word("a.txt")}));
      EXPECT_EQ(queue.Holder(), RunId{});
      const auto& memory = *fake.mappings.at(queue.Name());
      EXPECT_TRUE(std::all_of(memory.begin(), memory.end(), [](std::uint64_t v) { return v == 0; }))
          << "the queue wrote into memory it may not read";
    }
  }
}

}  // namespace
}  // namespace lumbra::testing
