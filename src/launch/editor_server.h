// The editor's server: a run asks the editor that took its files, through
// the editor's server window, whether it now holds them and whether it is
// idle, and reads the answers.
//
// gvim's server window takes WM_COPYDATA from a client's window: first the
// encoding of what follows, then an expression, which it evaluates at once
// and answers to the client's window with the result or an error, before
// the client's send returns. Keys that a gvim client hands over are carried
// out later, so a question is asked again until the files are there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/editor.h"
#include "common/waits.h"
#include "platform/owned.h"

namespace lumbra {

// The kinds of gvim's server messages (WM_COPYDATA's dwData).
inline constexpr std::uintptr_t kServerKeys = 0;
inline constexpr std::uintptr_t kServerExpression = 10;
inline constexpr std::uintptr_t kServerResult = 11;
inline constexpr std::uintptr_t kServerError = 12;
inline constexpr std::uintptr_t kServerEncoding = 20;

// How a question to a server came out.
struct ServerReply {
  enum class Kind {
    kAnswered,  // `text` is the result
    kRefused,   // an error, or no answer at all: not a server that answers questions
    kNoAnswer,  // the server's thread did not take the question in time (busy, hung, gone)
  };
  Kind kind = Kind::kNoAnswer;
  std::string text;
};

// The window the run asks from: a message-only window that receives the
// answers, made at the first question and kept for the line's life.
class ServerLine {
 public:
  // Asks `server` the expression (UTF-8, which the question announces). A
  // run that cannot make its window takes every server for one that does
  // not answer questions.
  ServerReply Ask(WindowHandle server, std::string_view expression,
                  std::uint32_t milliseconds = kServerAnswerWaitMs);
  // Hands `server` keys to type (UTF-8), as gvim's client hands it files;
  // whether the server took them.
  bool Send(WindowHandle server, std::string_view keys);

 private:
  // Sends `server` one message of `kind`: `text` and a NUL after it.
  SentMessage Post(WindowHandle server, std::uintptr_t kind, std::string_view text,
                   std::uint32_t milliseconds);
  Window window_;
};

// The server that a client of the server name `name` hands its files to,
// as gvim's clients take it: the name, letter case folded as they fold it,
// else the first one of the name with a digit after it (GVIM1, ...).
// kNoWindow when none runs. Each window's name is read into `title`, a
// buffer of kNameBufferSize that the caller may read into after.
WindowHandle DefaultServer(std::string_view name, const HeapBuffer& title);
WindowHandle DefaultServer(std::string_view name = kDefaultServerName);

// The server name that the client of the editor at `gvim` looks for: the
// executable's file name, upper-cased and cut at its first dot.
std::string ServerNameOf(const std::string& gvim);

// A server found to be the configured editor's own: its window and the
// process that owns it. While the client would still pick that window and
// the same process owns it, it is the same editor, and the executable that
// process runs need not be read again.
struct KnownServer {
  WindowHandle window = win::kNoWindow;
  std::uint32_t processId = 0;
};

// The server that the client of the editor at `gvim` would hand its files
// to, when it is that editor's own: its process runs that very executable,
// however the path is written; kNoWindow otherwise. `known` is the server
// found so before, and then the one found now.
WindowHandle EditorServer(const std::string& gvim, KnownServer& known);

// A file handed to the editor by keys: its name in UTF-8, and whether it
// names an existing file or folder, which the editor then opens by that
// very name; a name of nothing the editor expands as it expands its own
// arguments (patterns, variables).
struct HandedName {
  std::string utf8;
  bool exists = false;
  // It exists, and its full name holds no character that gvim expands in
  // a file name it is given: gvim's own commands may take it as it is.
  bool plain = false;
};

// The expressions that make the editor's variable g:<list> hold the list
// of `names`, [name, kind], as its 'f', and the command that opens them as
// its 'c'; each expression of about kQuestionBytes at most: set so, neither
// need be typed, which gvim does slowly.
std::vector<std::string> ListExpressions(std::string_view list,
                                         const std::vector<HandedName>& names);

// The keys that hand the files of g:<list> to the editor, as its own
// client's do, but each existing file opened by its literal name: each in a
// tab of its own after the current one, in order, up to 'tabpagemax' tabs
// (the first always), the rest as listed buffers; a file already in a
// window is not opened again; the first file's window is current at the
// end. They take the list away at their end, so a question can tell that
// they have been carried out. `command` (without its '+') is run after
// them, as the client runs a first word "+cmd"; `afterLastTab` opens the
// tabs after the last one.
std::string HandOverKeys(std::string_view list, std::string_view command, bool afterLastTab);

// The first top-level window of class `className` of the process
// `processId`; kNoWindow when it has none.
WindowHandle WindowOfProcess(std::string_view className, std::uint32_t processId);

// The named server window of the process `processId`; kNoWindow when it has
// none (yet).
WindowHandle ServerOfProcess(std::uint32_t processId);

// The question whether the editor holds a buffer of each of `names` (full
// file names, UTF-8), and whether it is idle; without names, only the latter.
// In a name asked about, stands before another name of the same buffer (a
// character no file name holds); nothing after it: the first name's target.
inline constexpr char kOtherName = '|';

// With `list`, the names of a hand-over by keys: none counts as held while
// the list is still there.
std::string DeliveryQuestion(const std::vector<std::string>& names, std::string_view list = {});

// Asked before a later hand-over of the same files' run: the editor's last
// tab becomes its current one, so that the next files open after the ones
// handed over before, as one start of them all would have opened them.
inline constexpr std::string_view kLastTabQuestion = "execute('tablast')";

// The editor's count of buffers and tabs, which grows while it opens files,
// then "|1" while it has the list `list` of a hand-over by keys and "|0" once
// the keys that take it are carried out (always "|0" for no list: "").
std::string SizeQuestion(std::string_view list);

// What the answer to a delivery question about `count` names says.
struct DeliveryState {
  std::string held;  // one for each name: '1' when the editor holds it, else '0'
  // No keys wait in the editor and it is back where it waits for the user:
  // what was handed over before has been carried out.
  bool idle = false;
};
// Nothing when the answer is not one to that question.
std::optional<DeliveryState> ReadDeliveryAnswer(std::string_view answer, std::size_t count);

}  // namespace lumbra
