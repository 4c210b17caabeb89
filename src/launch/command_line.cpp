// The launcher's command line, and the editor's parameters built from it.
//
// Every byte (or code unit) is judged by itself: in code page 932 the second
// byte of a double-byte character is never a separator or a double quote, so
// Japanese text passes into the words whole.
#include "launch/command_line.h"

#include <algorithm>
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

// The parameters in one form: each word in it, the words in the ANSI code
// page decoded for UTF-16.
template <typename Char>
EditorParameters Build(const Words& arguments, std::basic_string<Char> (*form)(const Word&)) {
  std::basic_string<Char> args;
  bool diff = false;
  for (const Word& argument : arguments) {
    AppendQuoted(args, form(argument));
    diff = diff || argument.Is(kDiffSwitch);
  }
  std::basic_string<Char> parameters = diff ? args : Ascii<Char>(kRemoteTabOption) + args;
  return {Word(std::move(args)), Word(std::move(parameters)), diff};
}

std::string BytesOf(const Word& word) { return word.Bytes(); }
std::u16string Utf16Of(const Word& word) { return word.Utf16(); }

// Whether `text` is a code unit at a time the ASCII text `ascii`, or holds
// one of its characters.
template <typename Char>
bool IsAscii(const std::basic_string<Char>& text, std::string_view ascii) {
  return std::equal(text.begin(), text.end(), ascii.begin(), ascii.end(),
                    [](Char unit, char c) { return unit == static_cast<Char>(c); });
}
template <typename Char>
bool HoldsAny(const std::basic_string<Char>& text, std::string_view ascii) {
  return std::find_first_of(text.begin(), text.end(), ascii.begin(), ascii.end(),
                            [](Char unit, char c) { return unit == static_cast<Char>(c); }) !=
         text.end();
}

// The words after word 0, each in the form it was read in.
template <typename Char>
Words AfterProgram(std::vector<std::basic_string<Char>> words) {
  Words after;
  for (std::size_t i = 1; i < words.size(); ++i) after.push_back(Word(std::move(words[i])));
  return after;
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

std::u16string Word::Utf16() const { return utf16_ ? units_ : WideOfSystem(bytes_); }

std::string Word::Ansi() const { return utf16_ ? SystemOfWide(units_) : bytes_; }

bool Word::Is(std::string_view ascii) const {
  return utf16_ ? IsAscii(units_, ascii) : bytes_ == ascii;
}

bool Word::StartsWith(char ascii) const {
  return utf16_ ? !units_.empty() && units_.front() == static_cast<char16_t>(ascii)
                : !bytes_.empty() && bytes_.front() == ascii;
}

bool Word::HoldsAnyOf(std::string_view ascii) const {
  return utf16_ ? HoldsAny(units_, ascii) : HoldsAny(bytes_, ascii);
}

Word WordLike(const Word& like, const std::u16string& text) {
  if (!like.IsUtf16()) {
    std::string bytes = SystemOfWide(text);
    if (WideOfSystem(bytes) == text) return Word(std::move(bytes));
  }
  return Word(text);
}

bool HoldsUtf16(const Words& words) {
  for (const Word& word : words) {
    if (word.IsUtf16()) return true;
  }
  return false;
}

Words LauncherArguments() {
  const std::u16string wide = TheSystem().GetCommandLineW();
  if (FitsSystemCodePage(wide))
    return AfterProgram(SplitCommandLine(TheSystem().GetCommandLineA()));
  return AfterProgram(SplitCommandLine(wide));
}

Words WordsAt(const Words& words, const std::vector<std::size_t>& at) {
  Words chosen;
  for (const std::size_t i : at) chosen.push_back(words[i]);
  return chosen;
}

bool IsDiff(const Words& words) { return BuildGvimParameters(words).diff; }

EditorParameters BuildGvimParameters(const Words& arguments) {
  if (HoldsUtf16(arguments)) return Build<char16_t>(arguments, Utf16Of);
  return Build<char>(arguments, BytesOf);
}

}  // namespace lumbra
