// The editor's server: the questions a run asks the editor that took its
// files, and their answers.
#include "launch/editor_server.h"

#include <utility>

#include "common/editor.h"
#include "common/path_text.h"
#include "common/waits.h"
#include "platform/platform.h"

namespace lumbra {

namespace {

// gvim's server takes the texts in the encoding the client names first.
constexpr std::string_view kUtf8 = "utf-8";

// The question's idle part: state() tells whether keys wait ('m') or the
// editor has not come back to a safe state since keys came ('S'). An editor
// without state() answers '?', and is never taken for idle.
constexpr std::string_view kIdlePart = " . '|' . (exists('*state') ? state('mS') : '?')";

// A name as a string of the editor's expressions: in single quotes, where
// nothing is special but the quote, which is doubled.
void AppendQuoted(std::string& expression, const std::string& name) {
  expression += '\'';
  for (const char c : name) {
    if (c == '\'') expression += '\'';
    expression += c;
  }
  expression += '\'';
}

std::string WithNul(std::string_view text) {
  std::string bytes(text);
  bytes += '\0';
  return bytes;
}

std::string UpToNul(const std::string& bytes) { return bytes.substr(0, bytes.find('\0')); }

// The first top-level window of class `className`, in the system's order,
// that `take` takes; kNoWindow when none does.
template <typename Take>
WindowHandle FirstWindowOfClass(std::string_view className, Take take) {
  const std::string name(className);
  for (WindowHandle window = TheSystem().FindWindowExA(win::kNoWindow, name);
       window != win::kNoWindow; window = TheSystem().FindWindowExA(window, name)) {
    if (take(window)) return window;
  }
  return win::kNoWindow;
}

// The first window of `className` of the process `processId`, of those
// with a title when `titled`.
WindowHandle FirstOfProcess(std::string_view className, std::uint32_t processId, bool titled) {
  return FirstWindowOfClass(className, [&](WindowHandle window) {
    return TheSystem().GetWindowThreadProcessId(window) == processId &&
           (!titled || TheSystem().GetWindowTextLengthA(window) > 0);
  });
}

}  // namespace

ServerReply ServerLine::Ask(WindowHandle server, std::string_view expression) {
  if (server == win::kNoWindow) return {};
  // Made at the first question: a run that meets no server makes no window.
  if (!window_) window_.reset(TheSystem().CreateWindowExA());
  if (!window_) return {ServerReply::Kind::kRefused, {}};
  TheSystem().TakeCopyData(window_.get());  // nothing left of an earlier question
  for (const CopyData& message : {CopyData{kServerEncoding, WithNul(kUtf8)},
                                  CopyData{kServerExpression, WithNul(expression)}}) {
    const SentMessage sent = TheSystem().SendMessageTimeoutA(
        server, window_.get(), message, win::kSmtoAbortIfHung, kServerAnswerWaitMs);
    if (!sent.taken) return {};
  }
  // The server answers before the send returns, so the answer to this
  // question is the last that came; one before it answers a question that
  // timed out earlier.
  ServerReply reply{ServerReply::Kind::kRefused, {}};
  for (const CopyData& answer : TheSystem().TakeCopyData(window_.get())) {
    if (answer.kind == kServerResult) reply = {ServerReply::Kind::kAnswered, UpToNul(answer.bytes)};
    if (answer.kind == kServerError) reply = {ServerReply::Kind::kRefused, {}};
  }
  return reply;
}

WindowHandle DefaultServer(ServerNaming naming, const HeapBuffer& title) {
  const std::string wanted = naming == ServerNaming::kExact
                                 ? std::string(kDefaultServerName)
                                 : FoldAsciiLower(std::string(kDefaultServerName));
  // gvim's client takes the server of the name itself, else the first one
  // of the name followed by a digit (GVIM1, ...).
  WindowHandle other = win::kNoWindow;
  const WindowHandle named = FirstWindowOfClass(kServerWindowClass, [&](WindowHandle server) {
    const int length = TheSystem().GetWindowTextA(server, title.bytes());
    if (length <= 0) return false;
    std::string name(title.bytes().data(), static_cast<std::size_t>(length));
    if (naming == ServerNaming::kExact) return name == wanted;
    name = FoldAsciiLower(std::move(name));
    if (name == wanted) return true;
    if (other == win::kNoWindow && name.size() > wanted.size() && name.starts_with(wanted) &&
        name[wanted.size()] >= '0' && name[wanted.size()] <= '9') {
      other = server;
    }
    return false;
  });
  return named != win::kNoWindow ? named : other;
}

WindowHandle DefaultServer() {
  const HeapBuffer title(kNameBufferSize);
  if (!title) return win::kNoWindow;
  return DefaultServer(ServerNaming::kAsClients, title);
}

WindowHandle WindowOfProcess(std::string_view className, std::uint32_t processId) {
  return FirstOfProcess(className, processId, false);
}

WindowHandle ServerOfProcess(std::uint32_t processId) {
  return FirstOfProcess(kServerWindowClass, processId, true);
}

std::string DeliveryQuestion(const std::vector<std::string>& names) {
  std::string question = "join(map([";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) question += ',';
    AppendQuoted(question, names[i]);
  }
  question += "], 'bufexists(v:val)'), '')";
  question += kIdlePart;
  return question;
}

std::optional<DeliveryState> ReadDeliveryAnswer(std::string_view answer, std::size_t count) {
  if (answer.size() <= count || answer[count] != '|') return std::nullopt;
  const std::string_view held = answer.substr(0, count);
  if (held.find_first_not_of("01") != std::string_view::npos) return std::nullopt;
  return DeliveryState{std::string(held), answer.size() == count + 1};
}

}  // namespace lumbra
