// The burst's block: the checks that a block another program wrote, or a
// run spoilt, must pass before a run reads or writes it.
#include "burst/burst_block.h"

#include <functional>
#include <vector>

#include "gather_test.h"
#include "run/run_launcher.h"

namespace lumbra::testing {
namespace {

using ::testing::ElementsAre;
using BurstBlockTest = GatherTest;

// Spoils a sound block in one way per row, runs the launcher against it and checks that the run
// starts its own file alone, does not wait, logs the unsound queue and leaves the block's bytes
// unchanged. Each row's function edits the block in place after it has passed ReadBlock. A row
// should break one rule only, so some set further fields to keep the other checks satisfied;
// otherwise a missing check could hide behind another.
TEST_F(BurstBlockTest, ABlockThatFailsACheckIsLeftAsItIsAndTheRunActsAloneAndLogsItOnce) {
  struct {
    const char* name;
    std::function<void(BurstMemory&)> spoil;
  } const cases[] = {
      {"another program's mark", [](BurstMemory& m) { m.head.mark = 0x12345678; }},
      {"another layout", [](BurstMemory& m) { m.head.layout = 1; }},
      {"another size", [](BurstMemory& m) { m.head.size -= 8; }},
      {"a title past its room",
       [](BurstMemory& m) {
         // Both flags are set because a known title without a hand-over is a fault of its own,
         // tested below.
         m.head.handedOver = m.head.titleKnown = 1;
         m.head.titleSize = 0xFFFFFF;
       }},
      {"a title one byte past its room",
       [](BurstMemory& m) {
         m.head.handedOver = m.head.titleKnown = 1;
         // One past the limit is the smallest size that must fail, so this row catches a bound
         // that is off by one.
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
         // The words take 12 bytes, with their NUL at `pool[11]`; begun 4 bytes before the end,
         // they would run 8 past it.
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
         // At two bytes a unit, 13 bytes make six units and a half.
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
    // The block must be sound at first, or the row would prove nothing about its own change. A
    // failure here ends the whole test, later rows included.
    ASSERT_TRUE(ReadBlock(BlockBytes()));
    c.spoil(Block());
    // Copied after the spoiling and before the run, so any difference found below was made by the
    // run.
    const std::vector<char> spoilt = BlockBytes();
    EXPECT_EQ(ProcessEntry(fake), 0);
    EXPECT_THAT(StartParameters(), ElementsAre("--remote-tab-silent  \"mine.txt\""));
    EXPECT_FALSE(waitedOut);
    EXPECT_TRUE(BlockBytes() == spoilt) << "the run wrote into the block";
    ExpectUnsoundQueueLogged();
  }
}

}  // namespace
}  // namespace lumbra::testing
