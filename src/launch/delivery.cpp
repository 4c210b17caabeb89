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

std::u16string WideOf(const std::string& ansi) { return WideOfSystem(ansi); }
std::u16string WideOf(const std::u16string& wide) { return wide; }
void FromWide(const std::u16string& wide, std::string& ansi) { ansi = SystemOfWide(wide); }
void FromWide(const std::u16string& wide, std::u16string& same) { same = wide; }

// Whether the editor holds a word as a buffer of that name: not the
// editor's command that may open a start ("+cmd"), nor a pattern that the
// editor expands into other names.
template <typename Char>
bool IsAskedAbout(const std::basic_string<Char>& word, bool first) {
  if (first && word.front() == Char('+')) return false;
  return std::none_of(word.begin(), word.end(),
                      [](Char c) { return c == Char('*') || c == Char('?'); });
}

// A word as the editor names the buffer it opens for it: made full against
// the folder the start is made in, which the editor's client takes the
// names against, in UTF-16.
std::u16string FullNameOf(const std::u16string& word) {
  return Sys().GetFullPathNameW(word).value_or(word);
}

std::string Utf8Of(const std::u16string& text) {
  const auto utf8 = Sys().WideCharToMultiByte(win::kCpUtf8, 0, text, std::nullopt, false);
  return utf8 ? utf8->text : std::string();
}

// How the editor that a start hands its files to stands.
enum class EditorState {
  kNone,      // none runs: the start makes one
  kIdle,      // it answers, and it is idle (or stayed busy past the bound)
  kUnasking,  // it answers no question
};

// Waits until the editor that a start would hand its files to is idle, at
// most kHandOverMostMs. One that does not answer its first question at once
// is not waited for.
EditorState AwaitIdle(ServerLine& line) {
  const WindowHandle server = DefaultServer();
  if (server == win::kNoWindow) return EditorState::kNone;
  const std::string question = DeliveryQuestion({});
  const std::uint32_t begun = Sys().GetTickCount();
  bool answered = false;
  for (;;) {
    const ServerReply reply = line.Ask(server, question);
    // One that answers nothing, or not at once, is not waited for.
    if (reply.kind == ServerReply::Kind::kRefused ||
        (reply.kind == ServerReply::Kind::kNoAnswer && !answered)) {
      return EditorState::kUnasking;
    }
    if (reply.kind == ServerReply::Kind::kAnswered) {
      const std::optional<DeliveryState> state = ReadDeliveryAnswer(reply.text, 0);
      if (!state) return EditorState::kUnasking;
      if (state->idle) return EditorState::kIdle;
      answered = true;
    }
    if (Sys().GetTickCount() - begun >= kHandOverMostMs) {
      return answered ? EditorState::kIdle : EditorState::kUnasking;
    }
    Sys().Sleep(kServerPollMs);
  }
}

// The server of the editor that took a start's files: the started process
// itself when it became the editor, else the one its client handed them to.
WindowHandle ServerOfStart(const EditorStart& start) {
  if (start.process && Sys().WaitForSingleObject(start.process.get(), 0) == win::kWaitTimeout) {
    const WindowHandle own = ServerOfProcess(Sys().GetProcessId(start.process.get()));
    if (own != win::kNoWindow) return own;
  }
  return DefaultServer();
}

// What the editor said of the names asked about.
struct Confirmation {
  bool answered = false;
  std::vector<bool> held;
};

// Asks `server` until it holds every one of `names`, within a bound that
// grows with them; sooner when it is idle without some twice in a row: it
// has carried out all it was given, and lost those. A server that does not
// answer its first question at once is not asked again.
Confirmation Confirm(ServerLine& line, WindowHandle server, const std::vector<std::string>& names) {
  Confirmation confirmation;
  confirmation.held.assign(names.size(), false);
  const std::uint32_t bound = static_cast<std::uint32_t>(
      std::min<std::size_t>(kConfirmMostMs, kConfirmMs + kConfirmPerFileMs * names.size()));
  const std::string question = DeliveryQuestion(names);
  const std::uint32_t begun = Sys().GetTickCount();
  int idleWithout = 0;
  for (;;) {
    const ServerReply reply = line.Ask(server, question);
    if (reply.kind == ServerReply::Kind::kRefused ||
        (reply.kind == ServerReply::Kind::kNoAnswer && !confirmation.answered)) {
      return confirmation;
    }
    if (reply.kind == ServerReply::Kind::kAnswered) {
      const std::optional<DeliveryState> state = ReadDeliveryAnswer(reply.text, names.size());
      if (!state) return confirmation;
      confirmation.answered = true;
      confirmation.held = state->held;
      if (std::all_of(state->held.begin(), state->held.end(), [](bool held) { return held; })) {
        return confirmation;
      }
      idleWithout = state->idle ? idleWithout + 1 : 0;
      if (idleWithout >= 2) return confirmation;
    }
    if (Sys().GetTickCount() - begun >= bound) return confirmation;
    Sys().Sleep(kServerPollMs);
  }
}

template <typename Char>
std::vector<std::basic_string<Char>> WordsAt(const std::vector<std::basic_string<Char>>& words,
                                             const std::vector<std::size_t>& at) {
  std::vector<std::basic_string<Char>> chosen;
  for (const std::size_t i : at) chosen.push_back(words[i]);
  return chosen;
}

template <typename Char>
Delivery Deliver(const std::string& gvim, const std::vector<std::basic_string<Char>>& words,
                 HandOverRecord& record, const HandOverHooks& hooks) {
  ServerLine line;
  Delivery delivery;
  std::vector<std::size_t> pending(words.size());
  std::iota(pending.begin(), pending.end(), std::size_t{0});
  std::vector<std::u16string> fullNames(words.size());
  for (int round = 0;; ++round) {
    std::vector<std::basic_string<Char>> carried = WordsAt(words, pending);
    std::vector<std::size_t> asked;  // the pending words asked about
    std::vector<std::string> names;
    for (std::size_t k = 0; k < pending.size(); ++k) {
      const std::size_t i = pending[k];
      if (round == 0) {
        if (!IsAskedAbout(words[i], k == 0)) continue;
        fullNames[i] = FullNameOf(WideOf(words[i]));
      }
      asked.push_back(i);
      names.push_back(Utf8Of(fullNames[i]));
    }
    // A file handed over again that now opens the start would be taken for
    // the editor's command: it goes by its full name.
    if (round > 0 && carried.front().front() == Char('+')) {
      FromWide(fullNames[pending.front()], carried.front());
    }

    const EditorState editor = AwaitIdle(line);
    if (editor != EditorState::kIdle && hooks.spaceUnanswered) hooks.spaceUnanswered();
    if (editor == EditorState::kIdle && record.arrived) line.Ask(DefaultServer(), kLastTabQuestion);
    const EditorStart start = BeginGvim(gvim, BuildGvimParameters(carried).GvimParameters);
    if (start.started && hooks.started) hooks.started();
    delivery.start = AwaitEditor(start);
    if (start.started && hooks.awaited) hooks.awaited(carried.size());
    if (!delivery.start) {
      delivery.missing = pending;
      return delivery;
    }
    if (asked.size() < pending.size()) record.arrived = true;  // taken on trust
    if (names.empty()) {
      delivery.confirmed = true;
      delivery.missing.clear();
      return delivery;
    }

    // No server to ask (another editor than gvim, or one that ended): the
    // hand-over stays unconfirmed.
    const WindowHandle server = ServerOfStart(start);
    const Confirmation confirmation =
        server == win::kNoWindow ? Confirmation{} : Confirm(line, server, names);
    if (!confirmation.answered) {
      AddLogLine(text::kLogNotConfirmed);
      delivery.confirmed = false;
      delivery.missing.clear();
      return delivery;
    }
    delivery.confirmed = true;
    pending.clear();
    for (std::size_t j = 0; j < asked.size(); ++j) {
      if (confirmation.held[j]) {
        record.arrived = true;
      } else {
        pending.push_back(asked[j]);
      }
    }
    if (pending.empty()) {
      delivery.missing.clear();
      return delivery;
    }
    const std::string lacking = LogText(BuildGvimParameters(WordsAt(words, pending)).GvimArgs);
    if (round == kHandOversAgain) {
      AddLogLine(text::kLogNotDelivered, lacking);
      delivery.missing = pending;
      return delivery;
    }
    AddLogLine(text::kLogHandedAgain, lacking);
  }
}

template <typename Char>
Delivery DeliverAll(const std::string& gvim, const std::vector<std::basic_string<Char>>& arguments,
                    const EditorParameters<Char>& parameters) {
  if (parameters.diff) {
    if (!OneStartCarries(gvim, parameters.GvimParameters)) {
      Raise<Exception>(Wording(kGvimExeName).Own(text::kArgumentsTooLong));
    }
    return {StartGvim(gvim, parameters.GvimParameters), false, {}};
  }
  HandOverRecord record;
  Delivery all;
  std::size_t k = 0;
  for (const std::size_t count : PlanStarts(gvim, arguments)) {
    const std::vector<std::basic_string<Char>> carried(arguments.begin() + k,
                                                       arguments.begin() + k + count);
    const Delivery one = Deliver(gvim, carried, record, {});
    all.start = one.start;
    all.confirmed = one.confirmed;
    for (const std::size_t i : one.missing) all.missing.push_back(k + i);
    if (!one.start) break;
    k += count;
  }
  return all;
}

}  // namespace

Delivery DeliverFiles(const std::string& gvim, const std::vector<std::string>& words,
                      HandOverRecord& record, const HandOverHooks& hooks) {
  return Deliver(gvim, words, record, hooks);
}

Delivery DeliverFiles(const std::string& gvim, const std::vector<std::u16string>& words,
                      HandOverRecord& record, const HandOverHooks& hooks) {
  return Deliver(gvim, words, record, hooks);
}

Delivery DeliverArguments(const std::string& gvim, const std::vector<std::string>& arguments,
                          const EditorParameters<char>& parameters) {
  return DeliverAll(gvim, arguments, parameters);
}

Delivery DeliverArguments(const std::string& gvim, const std::vector<std::u16string>& arguments,
                          const EditorParameters<char16_t>& parameters) {
  return DeliverAll(gvim, arguments, parameters);
}

}  // namespace lumbra
