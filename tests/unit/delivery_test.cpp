// A delivery counts only once the editor says it holds the files: the
// question and its answers, the wait for an idle editor, the files handed
// over again, the starts cut after a backtick, and the run's exit code.
#include "launch/delivery.h"

#include <algorithm>
#include <map>
#include <set>

#include "common/waits.h"
#include "launch/editor_server.h"
#include "launcher_test.h"
#include "run/run_launcher.h"

namespace lumbra::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// A gvim whose server answers as gvim does, from the files that the starts
// handed to it; it loses the hand-overs that `lost` names (from 1) and never
// takes a file named in `refused`.
class DeliveryTest : public LauncherTest {
 protected:
  void SetUp() override {
    LauncherTest::SetUp();
    Configure(kGvim, "1");
    Install(kGvim);
    RunningGvim();
  }
  void RunningGvim() {
    fake.windows.push_back({kServer, "GVIM", 900, true, false, true, "VIM_MESSAGES"});
    fake.serverAnswer = [this](WindowHandle, const std::string& expression) {
      questions.push_back(expression);
      startsAsked.push_back(fake.shellExecutes.size());
      if (questions.size() == refusedQuestion) return std::optional<std::string>();
      if (expression == kLastTabQuestion) return std::optional<std::string>("");
      const bool afterStart = fake.shellExecutes.size() == 1 && busyAfterStart > 0;
      // The count of buffers and tabs, and no hand-over's list (a start).
      if (expression == SizeQuestion("")) {
        return std::optional(std::to_string(size += afterStart && growing ? 1 : 0) + "|0");
      }
      std::string answer;
      for (const std::string& name : NamesIn(expression)) answer += Holds(name) ? '1' : '0';
      const bool busy = busyAnswers > 0 ? (--busyAnswers, true) : afterStart;
      if (afterStart) --busyAfterStart;
      return std::optional(answer + "|" + (busy ? "S" : ""));
    };
  }
  // The names of a delivery question, unquoted.
  static std::vector<std::string> NamesIn(const std::string& expression) {
    std::vector<std::string> names;
    const std::size_t end = expression.find("], 'type(v:val)");
    for (std::size_t at = expression.find("(["); at + 2 < end;) {
      std::string name;
      for (at += 3;; ++at) {
        if (expression[at] == '\'' && expression[at + 1] == '\'') {
          name += '\'';
          ++at;
        } else if (expression[at] == '\'') {
          break;
        } else {
          name += expression[at];
        }
      }
      names.push_back(name);
    }
    return names;
  }
  bool Holds(const std::string& name) {
    if (refused.contains(name)) return false;
    if (const auto late = notYet.find(name); late != notYet.end() && late->second > 0) {
      --late->second;
      return false;
    }
    for (std::size_t i = 0; i < fake.shellExecutes.size(); ++i) {
      if (lost.contains(i + 1)) continue;
      const std::string& parameters = fake.shellExecutes[i].parameters.value_or("");
      // Handed over by its full name, or by its name in the current folder,
      // in the code page's bytes; asked about in UTF-8.
      const std::string relative =
          Iconv("CP932", "UTF-8", name.substr(name.rfind('\\') + 1)).value_or("");
      for (const std::string& word : {name, relative}) {
        if (parameters.find("\"" + word + "\"") != std::string::npos) return true;
      }
    }
    return false;
  }
  std::vector<std::string> Starts() const {
    std::vector<std::string> all;
    for (const ShellExecuteCall& call : fake.shellExecutes) all.push_back(*call.parameters);
    return all;
  }
  std::vector<std::string> LogTail() {
    std::vector<std::string> lines;
    const std::string log = LogFile();
    for (std::size_t at = 0, end; (end = log.find("\r\n", at)) != std::string::npos; at = end + 2) {
      lines.push_back(log.substr(at, end - at));
    }
    return std::vector<std::string>(lines.begin() + 2, lines.end());
  }

  static constexpr WindowHandle kServer{0x50};
  std::set<std::size_t> lost;
  std::set<std::string> refused;
  // A file named here is not held for this many answers that name it, as
  // gvim opens a file a while after the others of its start.
  std::map<std::string, int> notYet;
  int busyAnswers = 0;              // this many answers say the editor is still busy
  int busyAfterStart = 0;           // and this many after the first start
  bool growing = false;             // its buffers grow while it is busy after the start
  int size = 0;                     // its count of buffers
  std::size_t refusedQuestion = 0;  // the question (from 1) answered with nothing
  std::vector<std::string> questions;
  std::vector<std::size_t> startsAsked;  // the starts made before each question
};

TEST_F(DeliveryTest, ARunEndsOnceTheEditorHoldsItsFilesByTheirFullNames) {
  StartWith("a.txt \"C:\\b\\it's.txt\"");
  EXPECT_EQ(ProcessEntry(fake), 0);
  EXPECT_THAT(Starts(), ElementsAre("--remote-tab-silent  \"a.txt\" \"C:\\b\\it's.txt\""));
  ASSERT_EQ(questions.size(), 2u);  // idle before the start, then held after it
  EXPECT_EQ(questions[1], DeliveryQuestion({"C:\\work\\a.txt", "C:\\b\\it's.txt"}));
  EXPECT_THAT(LogTail(), ElementsAre(Cp932("起動引数あり: \"a.txt\" \"C:\\b\\it's.txt\"")));
  // The question went from a message window of the run's own, released.
  EXPECT_EQ(fake.CountOf("CreateAnswerWindow"), 1u);
  EXPECT_EQ(fake.CountOf("DestroyWindow"), 1u);
}

TEST_F(DeliveryTest, WhatTheEditorLostIsHandedOverAgainOnlyItUpToTwiceAndThenTheRunEndsOne) {
  struct {
    const char* name;
    const char* arguments;
    std::set<std::size_t> lost;
    std::set<std::string> refused;
    int exitCode;
    std::vector<std::string> starts;
    std::vector<std::string> tail;
  } const cases[] = {
      {"the first hand-over lost",
       "a.txt b.txt",
       {1},
       {},
       0,
       {"--remote-tab-silent  \"a.txt\" \"b.txt\"", "--remote-tab-silent  \"a.txt\" \"b.txt\""},
       {Cp932("起動引数あり: \"a.txt\" \"b.txt\""), Cp932("再送: \"a.txt\" \"b.txt\"")}},
      {"one file never taken",
       "a.txt b.txt",
       {},
       {"C:\\work\\b.txt"},
       1,
       {"--remote-tab-silent  \"a.txt\" \"b.txt\"", "--remote-tab-silent  \"b.txt\"",
        "--remote-tab-silent  \"b.txt\""},
       {Cp932("起動引数あり: \"a.txt\" \"b.txt\""), Cp932("再送: \"b.txt\""),
        Cp932("再送: \"b.txt\""), Cp932("未着: \"b.txt\"")}},
      // Handed again first, it would be taken for the editor's command.
      {"a file whose name begins with +",
       "a.txt +b.txt",
       {},
       {"C:\\work\\+b.txt"},
       1,
       {"--remote-tab-silent  \"a.txt\" \"+b.txt\"", "--remote-tab-silent  \"C:\\work\\+b.txt\"",
        "--remote-tab-silent  \"C:\\work\\+b.txt\""},
       {Cp932("起動引数あり: \"a.txt\" \"+b.txt\""), Cp932("再送: \"+b.txt\""),
        Cp932("再送: \"+b.txt\""), Cp932("未着: \"+b.txt\"")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshDouble();
    Configure(kGvim, "1");
    Install(kGvim);
    RunningGvim();
    lost = c.lost;
    refused = c.refused;
    StartWith(c.arguments);
    EXPECT_EQ(ProcessEntry(fake), c.exitCode);
    EXPECT_EQ(Starts(), c.starts);
    EXPECT_EQ(LogTail(), c.tail);
    EXPECT_THAT(fake.messageBoxes, IsEmpty());
  }
}

TEST_F(DeliveryTest, AFileTheEditorOpensAfterTheOthersIsAwaitedNotHandedAgain) {
  // Idle once without it, as between two files it opens: neither some
  // files held nor one idle answer ends the asking.
  notYet["C:\\work\\b.txt"] = 1;
  StartWith("a.txt b.txt");
  EXPECT_EQ(ProcessEntry(fake), 0);
  EXPECT_THAT(Starts(), ElementsAre("--remote-tab-silent  \"a.txt\" \"b.txt\""));
  EXPECT_THAT(LogTail(), ElementsAre(Cp932("起動引数あり: \"a.txt\" \"b.txt\"")));
}

TEST_F(DeliveryTest, AnEditorBusyPastTheBoundIsAskedOnWhileItOpensOtherFiles) {
  // It lost the hand-over and stays busy past the bound (4 s): carrying out
  // another's hand-over, its buffers grow, and once it is idle without the
  // file, the file goes again; stuck where it is (a dialog, a long command),
  // it keeps the files waiting, as far as the run can tell.
  for (const bool grows : {true, false}) {
    SCOPED_TRACE(grows);
    FreshDouble();
    Configure(kGvim, "1");
    Install(kGvim);
    RunningGvim();
    lost = {1};
    busyAfterStart = 200;
    growing = grows;
    StartWith("a.txt");
    EXPECT_EQ(ProcessEntry(fake), 0);
    EXPECT_EQ(Starts().size(), grows ? 2u : 1u);
    EXPECT_THAT(LogTail(), ElementsAre(Cp932("起動引数あり: \"a.txt\""),
                                       Cp932(grows ? "再送: \"a.txt\"" : "処理待ち: \"a.txt\"")));
  }
}

TEST_F(DeliveryTest, AHandOverWaitsUntilTheEditorIsIdle) {
  busyAnswers = 3;
  fake.mark = [this] { return questions.size(); };
  StartWith("a.txt");
  EXPECT_EQ(ProcessEntry(fake), 0);
  // Three answers said busy; the start came after the fourth.
  EXPECT_EQ(fake.MarkAt("ShellExecuteExA"), 4u);
}

TEST_F(DeliveryTest, AServerThatDoesNotAnswerIsNotWaitedForAndTheLogSaysSo) {
  for (const bool busy : {false, true}) {
    SCOPED_TRACE(busy ? "its thread takes no message" : "it answers nothing");
    FreshDouble();
    Configure(kGvim, "1");
    Install(kGvim);
    fake.windows.push_back({kServer, "GVIM", 900, true, false, true, "VIM_MESSAGES"});
    if (busy) fake.busyServers.insert(0x50);
    const std::uint32_t before = fake.tick;
    StartWith("a.txt");
    EXPECT_EQ(ProcessEntry(fake), 0);
    EXPECT_EQ(fake.shellExecutes.size(), 1u);
    EXPECT_THAT(LogTail(), ElementsAre(Cp932("起動引数あり: \"a.txt\""), Cp932("受け渡し未確認")));
    // Neither is waited for: one that answers nothing is asked once before
    // the start and once after it, one that takes no question in time as
    // often as it takes to be sure.
    const std::size_t asked = busy ? 2 * kSilentQuestions : 2;
    EXPECT_EQ(fake.CountOf("SendCopyData 80 20"), asked);
    EXPECT_LE(fake.tick - before, busy ? asked * kServerAnswerWaitMs + 500 : 500u);
  }
}

TEST_F(DeliveryTest, AServerThatTakesOneQuestionLateIsStillAsked) {
  // Busy for its first question (gvim on a loaded machine): it answers the
  // next, and the delivery is confirmed.
  fake.busyServers.insert(0x50);
  fake.meanwhile = [this] { fake.busyServers.clear(); };
  StartWith("a.txt");
  EXPECT_EQ(ProcessEntry(fake), 0);
  EXPECT_THAT(LogTail(), ElementsAre(Cp932("起動引数あり: \"a.txt\"")));
  EXPECT_EQ(questions.back(), DeliveryQuestion({"C:\\work\\a.txt"}));
}

TEST_F(DeliveryTest, AWordWithABacktickEndsItsStartAndTheNextStartOpensAfterTheLastTab) {
  StartWith("\"one`b.txt\" c.txt d.txt");
  EXPECT_EQ(ProcessEntry(fake), 0);
  EXPECT_THAT(Starts(), ElementsAre("--remote-tab-silent  \"one`b.txt\"",
                                    "--remote-tab-silent  \"c.txt\" \"d.txt\""));
  // Before the second start, the editor's last tab became its current one.
  EXPECT_THAT(questions, ::testing::Contains(std::string(kLastTabQuestion)));
  const auto tab = std::find(questions.begin(), questions.end(), kLastTabQuestion);
  EXPECT_EQ(std::count(questions.begin(), tab, DeliveryQuestion({"C:\\work\\one`b.txt"})), 1);
}

TEST_F(DeliveryTest, AServerThatHasAnsweredAndRefusesOneQuestionIsAskedAgain) {
  // gvim refuses a question now and then while it opens files: neither the
  // confirmation of the first start nor the tab before the second is given
  // up for it.
  for (const std::size_t refused : {2u, 3u}) {
    SCOPED_TRACE(refused == 2 ? "the first start's confirmation" : "the wait before the second");
    FreshDouble();
    Configure(kGvim, "1");
    Install(kGvim);
    RunningGvim();
    questions.clear();
    startsAsked.clear();
    refusedQuestion = refused;
    StartWith("\"one`b.txt\" c.txt");
    EXPECT_EQ(ProcessEntry(fake), 0);
    EXPECT_EQ(fake.shellExecutes.size(), 2u);
    EXPECT_THAT(LogTail(), ElementsAre(Cp932("起動引数あり: \"one`b.txt\" \"c.txt\"")));
    const auto tab = std::find(questions.begin(), questions.end(), kLastTabQuestion);
    ASSERT_NE(tab, questions.end());
    EXPECT_EQ(startsAsked[static_cast<std::size_t>(tab - questions.begin())], 1u);
  }
}

TEST_F(DeliveryTest, ManyFilesAreAskedAboutInQuestionsOfABoundedSize) {
  std::string arguments;
  for (int i = 0; i < 300; ++i) arguments += " f" + std::to_string(i);
  StartWith(arguments);
  // Short words in a deep folder: one start, full names of 210 bytes.
  fake.currentFolder = u"C:\\" + std::u16string(200, u'd');
  EXPECT_EQ(ProcessEntry(fake), 0);
  EXPECT_EQ(fake.shellExecutes.size(), 1u);
  // One question before the start, then the 300 names in two questions of
  // at most 32 KB each, every one answered.
  ASSERT_EQ(questions.size(), 1u + 2);
  std::size_t asked = 0;
  for (std::size_t q = 1; q < questions.size(); ++q) {
    EXPECT_LE(questions[q].size(), kQuestionBytes + 300);
    asked += NamesIn(questions[q]).size();
  }
  EXPECT_EQ(asked, 300u);
  EXPECT_THAT(LogTail(), ::testing::SizeIs(1));  // the arguments, nothing more
}

TEST_F(DeliveryTest, TheSecondByteOfADoubleByteCharacterIsNoBacktick) {
  StartWith(Cp932("～.txt c.txt"));  // 0x81 0x60: a wave dash, not a backtick
  EXPECT_EQ(ProcessEntry(fake), 0);
  EXPECT_THAT(Starts(), ElementsAre("--remote-tab-silent  \"" + Cp932("～.txt") + "\" \"c.txt\""));
}

TEST_F(DeliveryTest, ACommandAndAPatternAreNotAskedAbout) {
  StartWith("+10 a.txt *.c");
  EXPECT_EQ(ProcessEntry(fake), 0);
  EXPECT_EQ(fake.shellExecutes.size(), 1u);
  EXPECT_EQ(questions.back(), DeliveryQuestion({"C:\\work\\a.txt"}));
}

TEST_F(DeliveryTest, ADiffIsOneNewEditorAndNotConfirmed) {
  StartWith("-d a.txt b.txt");
  EXPECT_EQ(ProcessEntry(fake), 0);
  EXPECT_EQ(fake.shellExecutes.size(), 1u);
  EXPECT_THAT(questions, IsEmpty());
  EXPECT_THAT(LogTail(), ElementsAre(Cp932("起動引数あり: \"-d\" \"a.txt\" \"b.txt\"")));
}

}  // namespace
}  // namespace lumbra::testing
