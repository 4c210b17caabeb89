// The burst queue on its own: where a run's words go in the pool, and memory
// under the queue's name that cannot be read as the block. Each run of the
// launcher has a queue of its own over the one block, as the processes of a
// burst have.
#include "launch/burst_queue.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "launcher_test.h"

namespace lumbra::testing {
namespace {

class BurstQueueTest : public LauncherTest {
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
TEST_F(BurstQueueTest, ARunStillWaitingAtThePoolsEndLeavesTheRoomBelowToTheRunsThatCome) {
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
TEST_F(BurstQueueTest, ARunFindsRoomWheneverAStretchOfItsLengthIsFree) {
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
TEST_F(BurstQueueTest, MemoryWithPagesOnlyReservedIsNeitherReadNorWritten) {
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
