// Handing files to the editor, confirmed by the editor itself.
#include "launch/delivery.h"

#include <algorithm>
#include <numeric>

#include "common/editor.h"
#include "common/errors.h"
#include "common/texts.h"
#include "common/waits.h"
#include "common/wording.h"
#include "diag/debug_log.h"
#include "launch/editor_server.h"
#include "platform/owned.h"
#include "platform/platform.h"

namespace lumbra {

namespace {

// Whether the editor holds a word as a buffer of that name: not the
// editor's command that may open a start ("+cmd"), nor a pattern that the
// editor expands into other names.
bool IsAskedAbout(const Word& word, bool first) {
  if (first && word.StartsWith('+')) return false;
  return !word.HoldsAnyOf("*?");
}

// A word as the editor names the buffer it opens for it: made full against
// the folder the start is made in, which the editor's client takes the
// names against, in UTF-16.
std::u16string FullNameOf(const std::u16string& word) {
  return TheSystem().GetFullPathNameW(word).value_or(word);
}

std::string Utf8Of(const std::u16string& text) {
  const auto utf8 = TheSystem().WideCharToMultiByte(win::kCpUtf8, 0, text, std::nullopt, false);
  return utf8 ? utf8->text : std::string();
}

// How the editor that a start hands its files to stands.
enum class EditorState {
  kNone,      // none runs: the start makes one
  kIdle,      // it answers, and it is idle (or stayed busy past the bound)
  kUnasking,  // it answers no question
};

// Whether a server that gave no answer to a question is one that answers
// none: it has never answered, and it refused this one, or did not take
// kSilentQuestions in time. One that has answered is asked again: gvim
// refuses a question now and then while it opens files.
bool AnswersNone(const ServerReply& reply, bool answered, int& silent) {
  return !answered && (reply.kind != ServerReply::Kind::kNoAnswer || ++silent >= kSilentQuestions);
}

// Waits until the editor that a start would hand its files to is idle, at
// most kHandOverMostMs. One that does not answer, or takes its first
// questions in no time, is not waited for.
EditorState AwaitIdle(ServerLine& line, HandOverRecord& record) {
  const WindowHandle server = DefaultServer();
  if (server == win::kNoWindow) return EditorState::kNone;
  const std::string question = DeliveryQuestion({});
  const std::uint32_t begun = TheSystem().GetTickCount();
  int silent = 0;  // questions not taken in time, before any answer
  for (;;) {
    const ServerReply reply = line.Ask(server, question);
    const std::optional<DeliveryState> state = reply.kind == ServerReply::Kind::kAnswered
                                                   ? ReadDeliveryAnswer(reply.text, 0)
                                                   : std::nullopt;
    if (state) {
      record.answers = true;
      if (state->idle) return EditorState::kIdle;
    } else if (AnswersNone(reply, record.answers, silent)) {
      return EditorState::kUnasking;
    }
    if (TheSystem().GetTickCount() - begun >= kHandOverMostMs) {
      return record.answers ? EditorState::kIdle : EditorState::kUnasking;
    }
    TheSystem().Sleep(kServerPollMs);
  }
}

// The server of the editor that took a start's files: the started process
// itself when it became the editor, else the one its client handed them to.
WindowHandle ServerOfStart(const EditorStart& start) {
  if (start.process &&
      TheSystem().WaitForSingleObject(start.process.get(), 0) == win::kWaitTimeout) {
    const WindowHandle own = ServerOfProcess(TheSystem().GetProcessId(start.process.get()));
    if (own != win::kNoWindow) return own;
  }
  return DefaultServer();
}

// Asks `server` until it holds every one of `names`, within a bound that
// grows with them; sooner when it is idle without some twice in a row: it
// has carried out all it was given, and lost those. A server that does not
// answer, or takes its first questions in no time, is not asked again. Gives what it said
// it holds ('1' for each name held), none when it never answered.
std::optional<std::string> Confirm(ServerLine& line, WindowHandle server,
                                   const std::vector<std::string>& names, HandOverRecord& record) {
  // The names go in questions of at most kQuestionBytes each: a message of
  // megabytes is more than a window's thread may be asked to take.
  std::vector<std::string> questions;
  std::vector<std::size_t> counts;
  for (std::size_t i = 0; i < names.size();) {
    std::vector<std::string> some;
    for (std::size_t bytes = 0;
         i < names.size() && (some.empty() || bytes + names[i].size() < kQuestionBytes); ++i) {
      bytes += names[i].size() + 3;
      some.push_back(names[i]);
    }
    questions.push_back(DeliveryQuestion(some));
    counts.push_back(some.size());
  }
  std::optional<std::string> held;
  const std::uint32_t bound = static_cast<std::uint32_t>(
      std::min<std::size_t>(kConfirmMostMs, kConfirmMs + kConfirmPerFileMs * names.size()));
  const std::uint32_t begun = TheSystem().GetTickCount();
  int idleWithout = 0;
  int silent = 0;  // questions not taken in time, before any answer
  for (;;) {
    std::string answers;
    bool idle = true;
    bool unanswered = false;
    for (std::size_t q = 0; q < questions.size() && !unanswered; ++q) {
      const ServerReply reply = line.Ask(server, questions[q]);
      const std::optional<DeliveryState> state = reply.kind == ServerReply::Kind::kAnswered
                                                     ? ReadDeliveryAnswer(reply.text, counts[q])
                                                     : std::nullopt;
      if (!state && AnswersNone(reply, record.answers, silent)) return held;
      // A question it did not take in time, or refused after it has
      // answered: what it said before stands, and it is asked again.
      if (!state && !held) {
        unanswered = true;
        continue;
      }
      answers += state ? state->held : held->substr(answers.size(), counts[q]);
      idle = idle && state && state->idle;
    }
    if (!unanswered) {
      record.answers = true;
      held = answers;
      if (held->find('0') == std::string::npos) return held;
    }
    idleWithout = idle && !unanswered ? idleWithout + 1 : 0;
    if (idleWithout >= 2) return held;
    if (TheSystem().GetTickCount() - begun >= bound) return held;
    TheSystem().Sleep(kServerPollMs);
  }
}

// Each word by the full name the editor gives its buffer, in UTF-8; empty
// for a word not asked about.
std::vector<std::string> NamesOf(const Words& words) {
  std::vector<std::string> names(words.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (IsAskedAbout(words[i], i == 0)) names[i] = Utf8Of(FullNameOf(words[i].Utf16()));
  }
  return names;
}

Delivery Deliver(const std::string& gvim, const Words& words, HandOverRecord& record,
                 HandOverHooks* hooks) {
  const std::vector<std::string> names = NamesOf(words);
  ServerLine line;
  Delivery delivery;
  std::vector<std::size_t> pending(names.size());
  std::iota(pending.begin(), pending.end(), std::size_t{0});
  for (int round = 0;; ++round) {
    Words carried = WordsAt(words, pending);
    // A file handed over again that now opens the start would be taken for
    // the editor's command: it goes by its full name.
    if (round > 0 && carried.front().StartsWith('+')) {
      carried.front() = WordLike(carried.front(), FullNameOf(carried.front().Utf16()));
    }
    const EditorState editor = AwaitIdle(line, record);
    if (editor != EditorState::kIdle && hooks) hooks->SpaceUnanswered();
    if (editor == EditorState::kIdle && record.arrived) line.Ask(DefaultServer(), kLastTabQuestion);
    const EditorStart start = BeginGvim(gvim, BuildGvimParameters(carried).GvimParameters);
    if (start.started && hooks) hooks->Started();
    delivery.start = AwaitEditor(start);
    if (start.started && hooks) hooks->Awaited(pending.size());
    if (!delivery.start) {
      delivery.missing = std::move(pending);
      return delivery;
    }
    // Its files are on their way, confirmed or not: a later hand-over of
    // the same run or burst goes after them.
    record.arrived = true;

    std::vector<std::size_t> asked;  // the pending words asked about
    std::vector<std::string> question;
    for (const std::size_t i : pending) {
      if (names[i].empty()) continue;  // taken on trust
      asked.push_back(i);
      question.push_back(names[i]);
    }
    delivery.confirmed = true;
    if (asked.empty()) return delivery;
    // No server to ask (another editor than gvim, or one that ended): the
    // hand-over stays unconfirmed.
    const WindowHandle server = ServerOfStart(start);
    const std::optional<std::string> held =
        server == win::kNoWindow ? std::nullopt : Confirm(line, server, question, record);
    if (!held) {
      AddLogLine(text::kLogNotConfirmed);
      delivery.confirmed = false;
      return delivery;
    }
    pending.clear();
    for (std::size_t j = 0; j < asked.size(); ++j) {
      if ((*held)[j] != '1') pending.push_back(asked[j]);
    }
    if (pending.empty()) return delivery;
    const std::string lacking = LogArguments(WordsAt(words, pending));
    if (round == kHandOversAgain) {
      AddLogLine(text::kLogNotDelivered, lacking);
      delivery.missing = std::move(pending);
      return delivery;
    }
    AddLogLine(text::kLogHandedAgain, lacking);
  }
}

// Whether one start of the editor at `gvim` carries the arguments of a diff.
bool DiffFits(const std::string& gvim, const Words& arguments) {
  return OneStartCarries(gvim, BuildGvimParameters(arguments).GvimParameters);
}

}  // namespace

Delivery DeliverFiles(const std::string& gvim, const Words& words, HandOverRecord& record,
                      HandOverHooks* hooks) {
  return Deliver(gvim, words, record, hooks);
}

std::vector<std::size_t> HeldAlready(const Words& words) {
  std::vector<std::size_t> asked;
  std::vector<std::string> names;
  const std::vector<std::string> all = NamesOf(words);
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i].empty()) continue;
    asked.push_back(i);
    names.push_back(all[i]);
  }
  std::vector<std::size_t> held;
  if (asked.empty()) return held;
  ServerLine line;
  const ServerReply reply = line.Ask(DefaultServer(), DeliveryQuestion(names));
  if (reply.kind != ServerReply::Kind::kAnswered) return held;
  const std::optional<DeliveryState> state = ReadDeliveryAnswer(reply.text, names.size());
  if (!state) return held;
  for (std::size_t j = 0; j < asked.size(); ++j) {
    if (state->held[j] == '1') held.push_back(asked[j]);
  }
  return held;
}

std::string LogArguments(const Words& arguments) {
  return BuildGvimParameters(arguments).GvimArgs.Ansi();
}

Delivery DeliverArguments(const std::string& gvim, const Words& arguments) {
  if (IsDiff(arguments)) {
    if (!DiffFits(gvim, arguments)) {
      Raise<Exception>(Wording(kGvimExeName).OwnWords(text::kArgumentsTooLong));
    }
    return {AwaitEditor(BeginGvim(gvim, BuildGvimParameters(arguments).GvimParameters)), false, {}};
  }
  HandOverRecord record;
  Delivery all;
  std::size_t k = 0;
  for (const std::size_t count : PlanStarts(gvim, arguments)) {
    const Delivery one =
        Deliver(gvim, Words(arguments.begin() + k, arguments.begin() + k + count), record, nullptr);
    all.start = one.start;
    all.confirmed = one.confirmed;
    for (const std::size_t i : one.missing) all.missing.push_back(k + i);
    if (!one.start) break;
    k += count;
  }
  return all;
}

}  // namespace lumbra
