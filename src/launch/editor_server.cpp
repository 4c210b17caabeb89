// The editor's server: the questions a run asks the editor that took its
// files, and their answers.
#include "launch/editor_server.h"

#include <utility>

#include "common/editor.h"
#include "common/path_text.h"
#include "common/waits.h"
#include "common/wording.h"
#include "platform/platform.h"

namespace lumbra {

namespace {

// gvim's server takes the texts in the encoding the client names first.
constexpr std::string_view kUtf8 = "utf-8";

// Walks of the windows begun again after one went away on the way: each
// such is a window that ended within a few calls, which a few walks see past.
constexpr int kWindowWalks = 4;

// Opens each of g:_lumbra, [name, kind], as gvim's ":tab drop" opens its
// files, but an existing file by its name exactly (bufadd() expands
// nothing; kind 1, or 2 for a name that nothing in it expands, which
// ":badd" lists many times faster than setbufvar() under Wine), and with
// no split past 'tabpagemax', where the first file of a hand-over still
// gets a tab, not that of a later part. The first file goes into the
// current window when that is an empty one of no file, as ":tab drop"
// does. Every variable it made is gone again at its end.
constexpr std::string_view kOpenEach =
    "let g:_lumbra_e=bufname('')==''&&!&mod&&line('$')==1&&getline(1)==''"
    "&&len(win_findbuf(bufnr('')))==1|let g:_lumbra_w=0"
    "|for g:_lumbra_f in g:_lumbra"
    "|let g:_lumbra_t=!g:_lumbra_w&&!g:_lumbra_c||tabpagenr('$')<&tpm"
    "|if g:_lumbra_f[1]"
    "|let g:_lumbra_b=bufadd(g:_lumbra_f[0])"
    "|if empty(win_findbuf(g:_lumbra_b))"
    "|if g:_lumbra_e|exe 'sil b' g:_lumbra_b|setl bl|let g:_lumbra_e=0"
    "|elseif g:_lumbra_t|exe 'sil tab sb' g:_lumbra_b|setl bl"
    "|elseif g:_lumbra_f[1]==2|exe 'badd' fnameescape(g:_lumbra_f[0])"
    "|else|call setbufvar(g:_lumbra_b,'&bl',1)|endif|endif"
    "|let g:_lumbra_x=win_findbuf(g:_lumbra_b)"
    "|else|exe (g:_lumbra_e?'drop':g:_lumbra_t?'tab drop':'badd') escape(g:_lumbra_f[0],\" \\t%#\")"
    "|let g:_lumbra_e=0|let g:_lumbra_x=[win_getid()]|endif"
    "|if !g:_lumbra_w|let g:_lumbra_w=get(g:_lumbra_x,0,-1)|endif"
    "|endfor|call win_gotoid(g:_lumbra_w>0?g:_lumbra_w:g:_lumbra_c)"
    "|unlet! g:_lumbra g:_lumbra_e g:_lumbra_w g:_lumbra_f g:_lumbra_t g:_lumbra_b g:_lumbra_x "
    "g:_lumbra_c";

// The question's idle part: state() tells whether keys wait ('m') or the
// editor has not come back to a safe state since keys came ('S'). An editor
// without state() answers '?', and is never taken for idle.
constexpr std::string_view kIdlePart = " . '|' . (exists('*state') ? state('mS') : '?')";

// A name as a string of the editor's expressions: in single quotes, where
// nothing is special but the quote, which is doubled.
void AppendQuoted(std::string& expression, std::string_view name) {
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

// Which file a path names, opened for no access: the volume and index that
// tell it, whatever the path's form.
std::optional<std::pair<std::uint32_t, std::uint64_t>> FileIdOf(const std::u16string& path) {
  const File file(TheSystem().CreateFileW(
      path, 0, win::kFileShareRead | win::kFileShareWrite | win::kFileShareDelete,
      win::kOpenExisting, 0));
  if (!file) return std::nullopt;
  const std::optional<FileInformation> information =
      TheSystem().GetFileInformationByHandle(file.get());
  if (!information) return std::nullopt;
  return std::pair(information->volumeSerialNumber, information->fileIndex);
}

bool SameFile(const std::u16string& one, const std::u16string& other) {
  const auto id = FileIdOf(one);
  return id && id == FileIdOf(other);
}

// The first top-level window of class `className`, in the system's order,
// that `take` takes; kNoWindow when none does. The system's walk ends at a
// window that went away since it gave it, as a gvim client's server window
// goes when the client has handed its files over, with the windows below
// it unseen: the walk then begins again (kWindowWalks times at most).
// `className` is one of the class names of common/editor.h, literals that
// end in a NUL.
template <typename Take>
WindowHandle FirstWindowOfClass(std::string_view className, Take take) {
  int walks = kWindowWalks;
  for (WindowHandle window = win::kNoWindow;;) {
    const WindowHandle next = TheSystem().FindWindowExA(window, className.data());
    if (next != win::kNoWindow) {
      if (take(next)) return next;
      window = next;
      continue;
    }
    // The end, unless the window before went away (it gives process 0).
    if (window == win::kNoWindow || TheSystem().GetWindowThreadProcessId(window) != 0 ||
        --walks == 0) {
      return win::kNoWindow;
    }
    window = win::kNoWindow;
  }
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

SentMessage ServerLine::Post(WindowHandle server, std::uintptr_t kind, std::string_view text,
                             std::uint32_t milliseconds) {
  return TheSystem().SendCopyData(server, window_.get(), {kind, WithNul(text)},
                                  win::kSmtoAbortIfHung, milliseconds);
}

bool ServerLine::Send(WindowHandle server, std::string_view keys) {
  if (server == win::kNoWindow) return false;
  if (!window_) window_.reset(TheSystem().CreateAnswerWindow());
  if (!window_) return false;
  const auto took = [&](std::uintptr_t kind, std::string_view text) {
    const SentMessage sent = Post(server, kind, text, kServerKeysWaitMs);
    return sent.taken && sent.result != 0;
  };
  return took(kServerEncoding, kUtf8) && took(kServerKeys, keys);
}

ServerReply ServerLine::Ask(WindowHandle server, std::string_view expression,
                            std::uint32_t milliseconds) {
  if (server == win::kNoWindow) return {};
  // Made at the first question: a run that meets no server makes no window.
  if (!window_) window_.reset(TheSystem().CreateAnswerWindow());
  if (!window_) return {ServerReply::Kind::kRefused, {}};
  TheSystem().TakeAnswers(window_.get());  // nothing left of an earlier question
  if (!Post(server, kServerEncoding, kUtf8, milliseconds).taken ||
      !Post(server, kServerExpression, expression, milliseconds).taken) {
    return {};
  }
  // The server answers before the send returns, so the answer to this
  // question is the last that came; one before it answers a question that
  // timed out earlier.
  ServerReply reply{ServerReply::Kind::kRefused, {}};
  for (const CopyData& answer : TheSystem().TakeAnswers(window_.get())) {
    if (answer.kind == kServerResult) reply = {ServerReply::Kind::kAnswered, UpToNul(answer.bytes)};
    if (answer.kind == kServerError) reply = {ServerReply::Kind::kRefused, {}};
  }
  return reply;
}

WindowHandle DefaultServer(std::string_view name, const HeapBuffer& title) {
  const std::string wanted = FoldAsciiLower(std::string(name));
  // gvim's client takes the server of the name itself, else the first one
  // of the name followed by a digit (GVIM1, ...).
  WindowHandle other = win::kNoWindow;
  const WindowHandle named = FirstWindowOfClass(kServerWindowClass, [&](WindowHandle server) {
    const int length = TheSystem().GetWindowTextA(server, title.bytes());
    if (length <= 0) return false;
    const std::string name =
        FoldAsciiLower(std::string(title.bytes().data(), static_cast<std::size_t>(length)));
    if (name == wanted) return true;
    if (other == win::kNoWindow && name.size() > wanted.size() && name.starts_with(wanted) &&
        name[wanted.size()] >= '0' && name[wanted.size()] <= '9') {
      other = server;
    }
    return false;
  });
  return named != win::kNoWindow ? named : other;
}

WindowHandle DefaultServer(std::string_view name) {
  const HeapBuffer title(kNameBufferSize);
  if (!title) return win::kNoWindow;
  return DefaultServer(name, title);
}

std::string ServerNameOf(const std::string& gvim) {
  std::string name = BaseName(gvim);
  name = name.substr(0, name.find('.'));
  for (char& c : name) c = AsciiUpper(c);
  return name;
}

namespace {

// Whether the server window `server` is the editor at `gvim`'s own (above).
bool IsEditorsOwn(WindowHandle server, const std::string& gvim, KnownServer& known) {
  // A window gone meanwhile gives process 0, which no process opens as.
  const std::uint32_t processId = TheSystem().GetWindowThreadProcessId(server);
  if (server == known.window && processId == known.processId) return true;
  const Process process(
      TheSystem().OpenProcess(win::kProcessQueryLimitedInformation, false, processId));
  const auto query = TheSystem().GetProcAddress<QueryFullProcessImageNameWEntry>(
      TheSystem().GetModuleHandleA("kernel32.dll"));
  if (!process || !query) return false;
  const std::optional<std::u16string> image =
      TheSystem().QueryFullProcessImageNameW(query, process.get());
  if (!image || !SameFile(*image, WideOfSystem(gvim))) return false;
  known = {server, processId};
  return true;
}

}  // namespace

WindowHandle EditorServer(const std::string& gvim, KnownServer& known) {
  const WindowHandle server = DefaultServer(ServerNameOf(gvim));
  return server != win::kNoWindow && IsEditorsOwn(server, gvim, known) ? server : win::kNoWindow;
}

std::vector<std::string> ListExpressions(std::string_view list,
                                         const std::vector<HandedName>& names) {
  std::vector<std::string> expressions;
  std::string expression;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (expression.empty()) {
      // The first makes the list, the others extend it.
      // The first also carries the loop that opens them, which gvim then
      // runs as it stands rather than typed key by key, as slowly as a
      // user's typing is drawn.
      if (expressions.empty()) {
        expression = "len(extend(g:, {'";
        expression += list;
        expression += "': {'c': ";
        AppendQuoted(expression, kOpenEach);
        expression += ", 'f': [";
      } else {
        expression = "len(extend(g:";
        expression += list;
        expression += ".f, [";
      }
    } else {
      expression += ',';
    }
    expression += '[';
    AppendQuoted(expression, names[i].utf8);
    expression += names[i].plain ? ",2]" : names[i].exists ? ",1]" : ",0]";
    if (i + 1 == names.size() || expression.size() >= kQuestionBytes) {
      expression += expressions.empty() ? "]}}))" : "]))";
      expressions.push_back(std::move(expression));
      expression.clear();
    }
  }
  return expressions;
}

std::string HandOverKeys(std::string_view list, std::string_view command, bool afterLastTab) {
  std::string keys = "<C-\\><C-N>:if exists('*inputsave')|call inputsave()|endif|";
  // A later part of a hand-over opens its tabs after the last one; one that
  // opens none leaves the window that was current.
  keys += afterLastTab ? "let g:_lumbra_c=win_getid()|tablast|" : "let g:_lumbra_c=0|";
  keys += "let g:_lumbra=g:";
  keys += list;
  keys += ".f|exe g:";
  keys += list;
  keys += ".c";
  // The list goes once every file is open: a question that finds it gone
  // finds them all where they will stay.
  keys += "|call remove(g:,'";
  keys += list;
  keys += "')";
  keys += "|if exists('*inputrestore')|call inputrestore()|endif<CR><C-\\><C-N>:";
  // The first word "+cmd" runs after the files, as gvim's client runs it;
  // typed, so "<" is typed as itself.
  for (const char c : command) {
    if (c == '<') {
      keys += "<lt>";
    } else {
      keys += c;
    }
  }
  if (!command.empty()) keys += '|';
  keys += "cal foreground()|if &im|star|en|redr|f<CR>";
  return keys;
}

WindowHandle WindowOfProcess(std::string_view className, std::uint32_t processId) {
  return FirstOfProcess(className, processId, false);
}

WindowHandle ServerOfProcess(std::uint32_t processId) {
  return FirstOfProcess(kServerWindowClass, processId, true);
}

std::string DeliveryQuestion(const std::vector<std::string>& names, std::string_view list) {
  std::string question;
  // While the list is there, the keys that take it wait: none is held yet.
  if (!list.empty()) {
    question = "(has_key(g:,'";
    question += list;
    question += "')?repeat('0',0x";
    question += HexDigits(names.size(), 8);
    question += "):";
  }
  question += "join(map([";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) question += ',';
    const std::string_view name = names[i];
    const std::size_t other = name.find(kOtherName);
    if (other == std::string_view::npos) {
      AppendQuoted(question, name);
      continue;
    }
    question += '[';
    AppendQuoted(question, name.substr(0, other));
    question += ',';
    AppendQuoted(question, name.substr(other + 1));
    question += ']';
  }
  // A pair is held by either name; an empty second one stands for the
  // target of the first, which resolve() reads only for these.
  question +=
      "], 'type(v:val)==1?bufexists(v:val):bufexists(v:val[0])||"
      "bufexists(v:val[1]==''''?resolve(v:val[0]):v:val[1])'), '')";
  if (!list.empty()) question += ')';
  question += kIdlePart;
  return question;
}

std::string SizeQuestion(std::string_view list) {
  std::string question = "bufnr('$').'.'.tabpagenr('$').'|'.has_key(g:,'";
  question += list;
  question += "')";
  return question;
}

std::optional<DeliveryState> ReadDeliveryAnswer(std::string_view answer, std::size_t count) {
  if (answer.size() <= count || answer[count] != '|') return std::nullopt;
  const std::string_view held = answer.substr(0, count);
  if (held.find_first_not_of("01") != std::string_view::npos) return std::nullopt;
  return DeliveryState{std::string(held), answer.size() == count + 1};
}

}  // namespace lumbra
