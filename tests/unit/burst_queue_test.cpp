// The burst queue on its own: memory under the queue's name that cannot be
// read as the block.
#include "launch/burst_queue.h"

#include <algorithm>

#include "launcher_test.h"

namespace lumbra::testing {
namespace {

using BurstQueueTest = LauncherTest;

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
