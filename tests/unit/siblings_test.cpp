// The launcher's other runs as the holder finds them in the process list:
// the runs of its selection still on their way, which it waits for, and a
// holder that still lives, which a joined run waits on.
#include "burst/siblings.h"

#include <string>
#include <vector>

#include "common/waits.h"
#include "gather_test.h"
#include "run/run_launcher.h"

namespace lumbra::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using SiblingsTest = GatherTest;

TEST_F(SiblingsTest, ARunOfTheSameSelectionStillOnItsWayIsWaitedForAndGoesFirstIfStartedFirst) {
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
TEST_F(SiblingsTest, ALauncherNamedOutsideTheCodePageKnowsItsRunsAndItsLiveHolder) {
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

TEST_F(SiblingsTest, ARunOfTheSelectionMadeWhileTheOthersJoinIsWaitedForToo) {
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

TEST_F(SiblingsTest, AHolderIdThatNowNamesAnotherProcessCountsAsEnded) {
  StartWith("mine.txt");
  // The id was given again, to a run of the launcher made after the holder,
  // which lives on.
  LiveHolder();
  fake.processes[kHolder.pid].creation = 4242;
  EXPECT_EQ(ProcessEntry(fake), 0);
  EXPECT_FALSE(waitedOut);
  EXPECT_THAT(StartParameters(), ElementsAre("--remote-tab-silent  \"holders.txt\" \"mine.txt\""));
}

TEST_F(SiblingsTest, AHolderThatIsAnotherProgramIsNotWaitedFor) {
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
