// The fixture of the tests of a burst: a run under test, and the other runs
// of its burst played on the queue itself, as other processes, while it
// waits. The tests of the gathering, the queue, its block, the siblings and
// the hand-over share it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "burst/burst_queue.h"
#include "launcher_test.h"

namespace lumbra::testing {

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

}  // namespace lumbra::testing
