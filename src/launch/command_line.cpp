// The launcher's command line, and the editor's parameters built from it.
//
// Every byte (or code unit) is judged by itself: in code page 932 the second
// byte of a double-byte character is never a separator or a double quote, so
// Japanese text passes into the words whole.
#include "launch/command_line.h"

#include <type_traits>

#include "common/editor.h"
#include "common/wording.h"
#include "platform/platform.h"

namespace lumbra {

namespace {

template <typename Char>
bool IsSeparator(Char c) {
  const auto unit = static_cast<std::make_unsigned_t<Char>>(c);
  return unit >= 1 && unit <= 32;
}

// Whether a surrogate pair starts at `i`: the word limit never cuts one.
bool StartsPair(std::string_view, std::size_t) { return false; }
bool StartsPair(std::u16string_view line, std::size_t i) {
  return i + 1 < line.size() && line[i] >= 0xD800 && line[i] <= 0xDBFF && line[i + 1] >= 0xDC00 &&
         line[i + 1] <= 0xDFFF;
}

// An ASCII text in the launcher's character type.
template <typename Char>
std::basic_string<Char> Ascii(std::string_view text) {
  return std::basic_string<Char>(text.begin(), text.end());
}

template <typename Char>
std::vector<std::basic_string<Char>> Split(std::basic_string_view<Char> commandLine) {
  constexpr Char kQuote = '"';
  // What follows a NUL is not part of the command line.
  const std::basic_string_view<Char> line = commandLine.substr(0, commandLine.find(Char{0}));
  const std::size_t end = line.size();

  std::vector<std::basic_string<Char>> words;
  std::size_t i = 0;
  bool quoted = false;  // a quoted stretch runs on past a word cut at its limit
  for (;;) {
    if (!quoted) {
      for (;;) {
        while (i < end && IsSeparator(line[i])) ++i;
        if (i + 1 < end && line[i] == kQuote && line[i + 1] == kQuote) {
          i += 2;
          continue;
        }
        break;
      }
    }
    std::basic_string<Char> word;
    while (i < end && word.size() < kMaxWordLength) {
      if (word.size() + 1 == kMaxWordLength && StartsPair(line, i)) break;
      if (quoted) {
        if (line[i] == kQuote) {
          quoted = false;
          ++i;
        } else {
          word.push_back(line[i++]);
        }
      } else if (IsSeparator(line[i])) {
        break;
      } else if (line[i] == kQuote) {
        quoted = true;
        ++i;
      } else {
        word.push_back(line[i++]);
      }
    }
    // A stretch that closes right at the cut closes here, not in the next word.
    if (quoted && i < end && line[i] == kQuote) {
      quoted = false;
      ++i;
    }
    // Only separators, pairs of quotes or a lone quote were left.
    if (word.empty()) break;
    words.push_back(std::move(word));
  }
  return words;
}

template <typename Char>
void AppendQuoted(std::basic_string<Char>& text, const std::basic_string<Char>& argument) {
  text += Char{' '};
  text += Char{'"'};
  text += argument;
  text += Char{'"'};
}

template <typename Char>
EditorParameters<Char> Build(const std::vector<std::basic_string<Char>>& arguments) {
  EditorParameters<Char> built;
  for (const std::basic_string<Char>& argument : arguments) {
    AppendQuoted(built.GvimArgs, argument);
    if (argument == Ascii<Char>(kDiffSwitch)) built.diff = true;
  }
  built.GvimParameters =
      (built.diff ? std::basic_string<Char>() : Ascii<Char>(kRemoteTabOption)) + built.GvimArgs;
  return built;
}

template <typename Char>
std::vector<std::basic_string<Char>> SplitStarts(
    const std::vector<std::basic_string<Char>>& arguments, const std::vector<std::size_t>& units,
    std::size_t room) {
  std::vector<std::basic_string<Char>> starts;
  std::size_t k = 0;
  for (const std::size_t count : PackArguments(units, room)) {
    starts.push_back(Ascii<Char>(kRemoteTabOption));
    for (const std::size_t end = k + count; k < end; ++k) AppendQuoted(starts.back(), arguments[k]);
  }
  return starts;
}

bool FitsCodePage(const std::u16string& line) {
  const auto ansi = TheSystem().WideCharToMultiByte(win::kCpAcp, win::kWcNoBestFitChars, line,
                                                    std::nullopt, true);
  if (!ansi || ansi->usedDefaultChar) return false;
  return TheSystem().MultiByteToWideChar(win::kCpAcp, ansi->text) == line;
}

template <typename Char>
std::vector<std::basic_string<Char>> AfterProgram(
    const std::vector<std::basic_string<Char>>& words) {
  if (words.empty()) return {};
  return {words.begin() + 1, words.end()};
}

}  // namespace

std::vector<std::size_t> PackArguments(const std::vector<std::size_t>& units, std::size_t room,
                                       const std::vector<std::size_t>& lastOfStart) {
  const std::size_t option = kRemoteTabOption.size();
  std::vector<std::size_t> counts;
  std::size_t used = room;  // no start yet
  auto last = lastOfStart.begin();
  for (std::size_t i = 0; i < units.size(); ++i) {
    const std::size_t quoted = units[i] + 3;  // a space and two quotes
    const bool ended = last != lastOfStart.end() && *last + 1 == i;
    if (ended) ++last;
    if ((used + quoted > room && used > option) || ended) {
      counts.push_back(0);
      used = option;
    }
    ++counts.back();
    used += quoted;
  }
  return counts;
}

std::vector<std::string> SplitCommandLine(std::string_view commandLine) {
  return Split(commandLine);
}

std::vector<std::u16string> SplitCommandLine(std::u16string_view commandLine) {
  return Split(commandLine);
}

Arguments LauncherArguments() {
  const std::u16string wide = TheSystem().GetCommandLineW();
  if (FitsCodePage(wide)) return AfterProgram(SplitCommandLine(TheSystem().GetCommandLineA()));
  return AfterProgram(SplitCommandLine(wide));
}

std::size_t CountOf(const Arguments& arguments) {
  return std::visit([](const auto& words) { return words.size(); }, arguments);
}

Arguments SliceOf(const Arguments& arguments, std::size_t from, std::size_t count) {
  return std::visit(
      [&](const auto& words) -> Arguments {
        return std::remove_cvref_t<decltype(words)>(words.begin() + from,
                                                    words.begin() + from + count);
      },
      arguments);
}

bool IsDiff(const Arguments& arguments) {
  return std::visit([](const auto& words) { return BuildGvimParameters(words).diff; }, arguments);
}

Arguments WordsAt(const Arguments& arguments, const std::vector<std::size_t>& at) {
  return std::visit(
      [&](const auto& words) -> Arguments {
        std::remove_cvref_t<decltype(words)> chosen;
        for (const std::size_t i : at) chosen.push_back(words[i]);
        return chosen;
      },
      arguments);
}

std::vector<std::u16string> WideArguments(const Arguments& arguments) {
  if (const auto* wide = std::get_if<std::vector<std::u16string>>(&arguments)) return *wide;
  std::vector<std::u16string> wide;
  for (const std::string& word : std::get<std::vector<std::string>>(arguments)) {
    wide.push_back(WideOfSystem(word));
  }
  return wide;
}

void AppendArguments(Arguments& arguments, const Arguments& more) {
  if (auto* ansi = std::get_if<std::vector<std::string>>(&arguments)) {
    if (const auto* moreAnsi = std::get_if<std::vector<std::string>>(&more)) {
      for (const std::string& word : *moreAnsi) ansi->push_back(word);
      return;
    }
    arguments.emplace<std::vector<std::u16string>>(WideArguments(arguments));
  }
  auto& wide = std::get<std::vector<std::u16string>>(arguments);
  for (std::u16string& word : WideArguments(more)) wide.push_back(std::move(word));
}

EditorParameters<char> BuildGvimParameters(const std::vector<std::string>& arguments) {
  return Build(arguments);
}

EditorParameters<char16_t> BuildGvimParameters(const std::vector<std::u16string>& arguments) {
  return Build(arguments);
}

std::vector<std::string> SplitGvimParameters(const std::vector<std::string>& arguments,
                                             const std::vector<std::size_t>& units,
                                             std::size_t room) {
  return SplitStarts(arguments, units, room);
}

std::vector<std::u16string> SplitGvimParameters(const std::vector<std::u16string>& arguments,
                                                const std::vector<std::size_t>& units,
                                                std::size_t room) {
  return SplitStarts(arguments, units, room);
}

}  // namespace lumbra
