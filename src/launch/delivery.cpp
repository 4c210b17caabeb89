// Handing files to the editor, confirmed by the editor itself.
#include "launch/delivery.h"

#include <algorithm>
#include <numeric>

#include "common/editor.h"
#include "common/errors.h"
#include "common/path_text.h"
#include "common/texts.h"
#include "common/waits.h"
#include "common/wording.h"
#include "diag/debug_log.h"
#include "launch/editor_server.h"
#include "platform/owned.h"
#include "platform/platform.h"

namespace lumbra {

namespace {

// What the editor expands in a name it is given: patterns, variables, the
// home folder, a command's output.
constexpr std::string_view kExpanded = "*?[{$~`!";

// What the run knows of a word it hands over.
struct WordFacts {
  HandedName handed;     // as the keys of a hand-over name it
  std::string asked;     // as the editor names its buffer; empty: not asked about
  bool command = false;  // the editor's command "+cmd" that may open a start
};

// A word as the editor names the buffer it opens for it: made full against
// the folder the start is made in, which the editor's client takes the
// names against, in UTF-16.
std::u16string FullNameOf(const std::u16string& word) {
  return TheSystem().GetFullPathNameW(word).value_or(word);
}

// A word that names an existing file or folder is asked about by its full
// name; one that names nothing too, unless the editor makes another name
// of it.
WordFacts FactsOf(const Word& word, bool first) {
  const std::u16string full = FullNameOf(word.Utf16());
  WordFacts facts;
  const std::uint32_t attributes = TheSystem().GetFileAttributesW(full);
  facts.handed.exists = attributes != win::kInvalidFileAttributes;
  facts.command = first && !facts.handed.exists && word.StartsWith('+');
  if (facts.command) {
    facts.handed.utf8 = Utf8OfWide(word.Utf16().substr(1));
    return facts;
  }
  // A variable or the home folder makes its own full name in the editor,
  // and a pattern other names.
  const bool own = !facts.handed.exists && (word.StartsWith('$') || word.StartsWith('~'));
  facts.handed.utf8 = Utf8OfWide(own ? word.Utf16() : full);
  facts.handed.plain =
      facts.handed.exists && facts.handed.utf8.find_first_of(kExpanded) == std::string::npos;
  if (!own && (facts.handed.exists || !word.HoldsAnyOf("*?"))) facts.asked = facts.handed.utf8;
  // gvim names a folder's buffer with a backslash at its end when netrw
  // shows it, and a shortcut's after its target: either name counts.
  if (facts.handed.exists && (attributes & win::kFileAttributeDirectory)) {
    // The name, the mark, the name again and its backslash.
    const std::size_t length = facts.asked.size();
    facts.asked += kOtherName;
    facts.asked.append(facts.asked, 0, length);
    facts.asked += '\\';
  } else if (facts.handed.exists && FoldAsciiLower(facts.asked).ends_with(".lnk")) {
    facts.asked += kOtherName;
  }
  return facts;
}

// The run's hand-overs by keys so far, which tell their lists apart.
std::uint64_t handOversByKeys = 0;

// What an answer to a delivery question about `count` names says; nothing
// when none came.
std::optional<DeliveryState> StateIn(const ServerReply& reply, std::size_t count) {
  if (reply.kind != ServerReply::Kind::kAnswered) return std::nullopt;
  return ReadDeliveryAnswer(reply.text, count);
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
EditorState AwaitIdle(ServerLine& line, HandOverRecord& record, const std::string& gvim) {
  const WindowHandle server = DefaultServer(ServerNameOf(gvim));
  if (server == win::kNoWindow) return EditorState::kNone;
  // The configured gvim's own server answers questions: one that takes
  // none in time is busy (a long command, a dialog), not of another kind.
  if (EditorServer(gvim, record.own) == server) record.answers = true;
  const std::string question = DeliveryQuestion({});
  const std::uint32_t begun = TheSystem().GetTickCount();
  int silent = 0;  // questions not taken in time, before any answer
  for (;;) {
    const ServerReply reply = line.Ask(server, question);
    const std::optional<DeliveryState> state = StateIn(reply, 0);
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

// The server of the editor that took a start's files: the one they were
// handed to by keys, or the started process itself when it became the
// editor, else the one its client handed them to.
WindowHandle ServerOfStart(const EditorStart& start, std::string_view name) {
  if (start.server != win::kNoWindow) return start.server;
  if (start.process &&
      TheSystem().WaitForSingleObject(start.process.get(), 0) == win::kWaitTimeout) {
    const WindowHandle own = ServerOfProcess(TheSystem().GetProcessId(start.process.get()));
    if (own != win::kNoWindow) return own;
  }
  return DefaultServer(name);
}

// How the asking after a hand-over ended.
enum class Asked {
  kHeld,   // the editor holds every name
  kLost,   // it was idle without some twice in a row: it lost them
  kBound,  // the bound passed with some still missing, the editor never idle
           // without them: they wait in it (busy, a dialog, a prompt)
  kGone,   // its server went away before it held them all
};

struct Confirmation {
  std::optional<std::string> held;  // what it said it holds; none: it never answered
  Asked end = Asked::kBound;
};

// Asks `server` until it holds every one of `names`, within a bound that
// grows with them; sooner when it is idle without some twice in a row: it
// has carried out all it was given, and lost those; or when its server is
// gone. A server that does not answer, or takes its first questions in no
// time, is not asked again. Gives what it said it holds ('1' for each name
// held; none when it never answered) and how the asking ended. With
// `list`, the names were handed by keys with that list.
Confirmation Confirm(ServerLine& line, WindowHandle server, const std::vector<std::string>& names,
                     HandOverRecord& record, std::string_view list) {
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
    questions.push_back(DeliveryQuestion(some, list));
    counts.push_back(some.size());
  }
  Confirmation confirmation;
  std::optional<std::string>& held = confirmation.held;
  const std::uint32_t bound = static_cast<std::uint32_t>(
      std::min<std::size_t>(kConfirmMostMs, kConfirmMs + kConfirmPerFileMs * names.size()));
  const std::uint32_t begun = TheSystem().GetTickCount();
  int idleWithout = 0;
  int silent = 0;  // questions not taken in time, before any answer
  // The editor's count of buffers and tabs, and whether it still has the
  // hand-over's list, read in each round from kConfirmGrowthMs before the
  // bound on, and when it last changed (0: not since it was first read):
  // one that changed within kConfirmGrowthMs is opening other files
  // (another client's hand-over, in which gvim 9.0 throws away keys that
  // come), not stuck where keys wait, and is asked on while it changes.
  const std::string sizeQuestion = SizeQuestion(list);
  std::string size;
  std::uint32_t grew = 0;
  for (;;) {
    const std::uint32_t asking = TheSystem().GetTickCount();
    std::string answers;
    bool idle = true;
    bool unanswered = false;
    bool timely = true;  // every question of the round was answered in time
    for (std::size_t q = 0; q < questions.size() && !unanswered; ++q) {
      const ServerReply reply = line.Ask(server, questions[q]);
      timely = timely && reply.kind == ServerReply::Kind::kAnswered;
      const std::optional<DeliveryState> state = StateIn(reply, counts[q]);
      if (!state && TheSystem().GetWindowThreadProcessId(server) == 0) {
        confirmation.end = Asked::kGone;
        return confirmation;
      }
      if (!state && AnswersNone(reply, record.answers, silent)) return confirmation;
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
      if (held->find('0') == std::string::npos) {
        confirmation.end = Asked::kHeld;
        return confirmation;
      }
    }
    idleWithout = idle && !unanswered ? idleWithout + 1 : 0;
    if (idleWithout >= 2) {
      confirmation.end = Asked::kLost;
      return confirmation;
    }
    const std::uint32_t now = TheSystem().GetTickCount();
    const std::uint32_t elapsed = now - begun;
    if (elapsed + kConfirmGrowthMs >= bound) {
      const ServerReply reply = line.Ask(server, sizeQuestion);
      if (reply.kind == ServerReply::Kind::kAnswered) {
        if (!size.empty() && reply.text != size) grew = elapsed;
        size = reply.text;
      }
    }
    if (elapsed >= bound &&
        (grew == 0 || elapsed - grew >= kConfirmGrowthMs || elapsed >= kConfirmMostMs)) {
      // Keys that took their list away have been carried out: files still
      // missing then were lost on the way (gvim 9.0 mixes keys that come
      // during another client's hand-over into it), not waiting in gvim.
      if (!list.empty() && held && size.ends_with('0')) confirmation.end = Asked::kLost;
      return confirmation;
    }
    // A question about many files takes gvim a while to answer, time it
    // then does not spend opening them: it is asked at most half the time.
    TheSystem().Sleep(timely ? std::max(kServerPollMs, now - asking) : kServerPollMs);
  }
}

// The indices of `count` words: 0, 1, ...
std::vector<std::size_t> Every(std::size_t count) {
  std::vector<std::size_t> every(count);
  std::iota(every.begin(), every.end(), std::size_t{0});
  return every;
}

std::vector<WordFacts> FactsOf(const Words& words) {
  std::vector<WordFacts> facts;
  for (std::size_t i = 0; i < words.size(); ++i) facts.push_back(FactsOf(words[i], i == 0));
  return facts;
}

// Hands the words at `pending` to the configured gvim's own server by
// keys, their names first set as the list `list` by expressions; whether
// the server took it all.
bool SendByKeys(ServerLine& line, WindowHandle server, std::string_view list,
                const std::vector<WordFacts>& facts, const std::vector<std::size_t>& pending,
                bool afterLastTab) {
  std::vector<HandedName> names;
  std::string_view command;
  for (const std::size_t i : pending) {
    if (facts[i].command) {
      command = facts[i].handed.utf8;
    } else {
      names.push_back(facts[i].handed);
    }
  }
  for (const std::string& expression : ListExpressions(list, names)) {
    if (line.Ask(server, expression, kServerKeysWaitMs).kind != ServerReply::Kind::kAnswered) {
      return false;
    }
  }
  return line.Send(server, HandOverKeys(list, command, afterLastTab));
}

// Whether the words at `pending` need the hand-over by keys: an existing
// file's name holds a character that gvim would expand, and a start would
// hand it to gvim's own drop, which expands it, whether the client finds a
// server or becomes the editor itself.
bool NeedsExactNames(const std::vector<WordFacts>& facts, const std::vector<std::size_t>& pending) {
  for (const std::size_t i : pending) {
    if (facts[i].handed.exists && !facts[i].handed.plain) return true;
  }
  return false;
}

// The words at `pending` in parts of `counts` words, each delivered in
// turn, until one fails to start: a run's arguments as PlanHandOver plans
// them, and the words that one start cannot carry after the editor's server
// refused them.
Delivery DeliverInParts(const std::string& gvim, const Words& words,
                        const std::vector<std::size_t>& pending,
                        const std::vector<std::size_t>& counts, HandOverRecord& record,
                        HandOverHooks* hooks) {
  const Words carried = WordsAt(words, pending);
  Delivery all;
  std::size_t k = 0;
  for (const std::size_t count : counts) {
    const Delivery one =
        DeliverFiles(gvim, Words(carried.begin() + k, carried.begin() + k + count), record, hooks);
    all.start = one.start;
    all.confirmed = one.confirmed;
    for (const std::size_t i : one.missing) all.missing.push_back(pending[k + i]);
    if (!one.start) break;
    k += count;
  }
  return all;
}

// Whether one start of the editor at `gvim` carries the arguments of a diff.
bool DiffFits(const std::string& gvim, const Words& arguments) {
  return OneStartCarries(gvim, BuildGvimParameters(arguments).GvimParameters);
}

}  // namespace

Delivery DeliverFiles(const std::string& gvim, const Words& words, HandOverRecord& record,
                      HandOverHooks* hooks) {
  const std::vector<WordFacts> facts = FactsOf(words);
  const std::string serverName = ServerNameOf(gvim);
  ServerLine line;
  Delivery delivery;
  std::vector<std::size_t> pending = Every(words.size());
  bool bareStarted = false;
  for (int round = 0;; ++round) {
    Words carried = WordsAt(words, pending);
    // A file handed over again that now opens the start would be taken for
    // the editor's command: it goes by its full name.
    if (round > 0 && carried.front().StartsWith('+')) {
      carried.front() = WordLike(carried.front(), FullNameOf(carried.front().Utf16()));
    }
    const EditorState editor = AwaitIdle(line, record, gvim);
    if (editor != EditorState::kIdle && hooks) hooks->SpaceUnanswered();
    // A running gvim of this very executable takes the files from the run
    // itself, as its own client would hand them, by their exact names; any
    // other editor, or one that refuses, gets them through a start.
    EditorStart start;
    // Each hand-over's list has a name of its own, so that one that waits
    // in gvim is never taken for another.
    std::string list = "_lumbra_";
    list += HexDigits(TheSystem().GetCurrentProcessId(), 8);
    list += '_';
    list += HexDigits(++handOversByKeys, 8);
    if (editor == EditorState::kIdle && !record.refused) {
      const WindowHandle server = EditorServer(gvim, record.own);
      if (server != win::kNoWindow) {
        if (SendByKeys(line, server, list, facts, pending, record.arrived)) {
          record.answers = true;
          start.started = true;
          start.server = server;
          // As gvim's client does: the editor comes to the front.
          TheSystem().SetForegroundWindow(server);
        } else {
          record.refused = true;
          AddLogLine(text::kLogRefused);
        }
      }
    }
    // No gvim runs, and a name would not reach it as it stands: gvim is
    // started bare, and takes the files by keys once it has named its
    // server.
    if (!start.started && editor == EditorState::kNone && !bareStarted &&
        NeedsExactNames(facts, pending)) {
      bareStarted = true;
      delivery.start = StartGvim(gvim);
      if (!delivery.start) {
        delivery.missing = std::move(pending);
        return delivery;
      }
      --round;
      continue;
    }
    if (!start.started) {
      const Word parameters = BuildGvimParameters(carried).GvimParameters;
      // A start ends at a name with a backtick, as it ends where its line
      // would be too long.
      const std::vector<std::size_t> parts = PlanStarts(gvim, carried);
      if (!OneStartCarries(gvim, parameters) || parts.size() > 1) {
        return DeliverInParts(gvim, words, pending, parts, record, hooks);
      }
      if (editor == EditorState::kIdle && record.arrived) {
        line.Ask(DefaultServer(serverName), kLastTabQuestion);
      }
      start = BeginGvim(gvim, parameters);
    }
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
      if (facts[i].asked.empty()) continue;  // taken on trust
      asked.push_back(i);
      question.push_back(facts[i].asked);
    }
    delivery.confirmed = true;
    if (asked.empty()) return delivery;
    // No server to ask (another editor than gvim, or one that ended): the
    // hand-over stays unconfirmed.
    const WindowHandle server = ServerOfStart(start, serverName);
    const Confirmation confirmation =
        server == win::kNoWindow
            ? Confirmation{}
            : Confirm(line, server, question, record, start.server != win::kNoWindow ? list : "");
    const std::optional<std::string>& held = confirmation.held;
    if (!held && start.server != win::kNoWindow) {
      // Its own server took the keys and never answered since: gvim is
      // busy, and they wait in it.
      AddLogLine(text::kLogWaiting, LogArguments(WordsAt(words, asked)));
      return delivery;
    }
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
    // gvim took them and has not carried them out yet: handed again they
    // would only wait behind them.
    if (confirmation.end == Asked::kBound) {
      AddLogLine(text::kLogWaiting, lacking);
      return delivery;
    }
    if (round == kHandOversAgain) {
      AddLogLine(text::kLogNotDelivered, lacking);
      delivery.missing = std::move(pending);
      return delivery;
    }
    AddLogLine(text::kLogHandedAgain, lacking);
  }
}

std::vector<std::size_t> PlanHandOver(const std::string& gvim, const Words& words,
                                      HandOverRecord& record) {
  // Keys have no command line's limit, and a name with a backtick no
  // client to mistake it.
  if (!record.refused && EditorServer(gvim, record.own) != win::kNoWindow) return {words.size()};
  // Nor when no gvim runs and one is started bare to take them by keys.
  if (record.refused || DefaultServer(ServerNameOf(gvim)) != win::kNoWindow) {
    return PlanStarts(gvim, words);
  }
  if (NeedsExactNames(FactsOf(words), Every(words.size()))) return {words.size()};
  // Past its tabs gvim's drop splits windows until it runs out of room
  // (E36) and stops at a prompt: a start carries the files of its tabs, and
  // the rest follow by keys, as listed buffers.
  if (words.size() <= kDefaultTabPageMax) return PlanStarts(gvim, words);
  std::vector<std::size_t> counts =
      PlanStarts(gvim, Words(words.begin(), words.begin() + kDefaultTabPageMax));
  counts.push_back(words.size() - kDefaultTabPageMax);
  return counts;
}

std::vector<std::size_t> HeldAlready(const std::string& gvim, const Words& words) {
  std::vector<std::size_t> asked;
  std::vector<std::string> names;
  const std::vector<WordFacts> facts = FactsOf(words);
  for (std::size_t i = 0; i < facts.size(); ++i) {
    if (facts[i].asked.empty()) continue;
    asked.push_back(i);
    names.push_back(facts[i].asked);
  }
  std::vector<std::size_t> held;
  if (asked.empty()) return held;
  ServerLine line;
  const ServerReply reply = line.Ask(DefaultServer(ServerNameOf(gvim)), DeliveryQuestion(names));
  const std::optional<DeliveryState> state = StateIn(reply, names.size());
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
      Raise<Exception>(Wording(kGvimExeName).Own(text::kArgumentsTooLong));
    }
    return {AwaitEditor(BeginGvim(gvim, BuildGvimParameters(arguments).GvimParameters)), false, {}};
  }
  HandOverRecord record;
  return DeliverInParts(gvim, arguments, Every(arguments.size()),
                        PlanHandOver(gvim, arguments, record), record, nullptr);
}

}  // namespace lumbra
