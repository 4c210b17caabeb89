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

#include "platform/owned.h"

namespace lumbra {

// The kinds of gvim's server messages (WM_COPYDATA's dwData).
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
  ServerReply Ask(WindowHandle server, std::string_view expression);

 private:
  Window window_;
};

// How a server window's name is taken for gvim's default server name.
enum class ServerNaming {
  // As gvim's clients take it: the name, letter case folded as they fold
  // it, else the name with a digit after it (GVIM1, ...).
  kAsClients,
  // The name itself, byte for byte, as gvim names its server when no other
  // runs.
  kExact,
};

// The first server window named as `naming` takes the default server name;
// with kAsClients, the first one named so else the first one with a digit.
// kNoWindow when none runs. Each window's name is read into `title`, a
// buffer of kNameBufferSize that the caller may read into after.
WindowHandle DefaultServer(ServerNaming naming, const HeapBuffer& title);

// The server that a client of gvim's default server name hands its files
// to (kAsClients).
WindowHandle DefaultServer();

// The first top-level window of class `className` of the process
// `processId`; kNoWindow when it has none.
WindowHandle WindowOfProcess(std::string_view className, std::uint32_t processId);

// The named server window of the process `processId`; kNoWindow when it has
// none (yet).
WindowHandle ServerOfProcess(std::uint32_t processId);

// The question whether the editor holds a buffer of each of `names` (full
// file names, UTF-8), and whether it is idle; without names, only the latter.
std::string DeliveryQuestion(const std::vector<std::string>& names);

// Asked before a later hand-over of the same files' run: the editor's last
// tab becomes its current one, so that the next files open after the ones
// handed over before, as one start of them all would have opened them.
inline constexpr std::string_view kLastTabQuestion = "execute('tablast')";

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
