// The launcher's command line, and the editor's parameters built from it.
//
// The command line is read in the ANSI code page when every character of it
// survives that code page, else in UTF-16. Its words then go the same road
// whichever form they were read in: each word keeps its own form, and only
// the steps that write them (the start, the queue, the log) choose the form
// they are written in.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumbra {

// The longest word the command line is cut into, in bytes or code units.
inline constexpr std::size_t kMaxWordLength = 4096;

// Cuts a command line into words; word 0 is the program. In UTF-16 a
// surrogate pair is never cut at the word limit.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);
std::vector<std::u16string> SplitCommandLine(std::u16string_view commandLine);

// A word of the command line, or words joined into the editor's parameters,
// in the form it was read in: the ANSI code page's bytes exactly as the
// system gave them (never decoded and encoded again, which could change a
// byte that is no character of the code page), or UTF-16 when the command
// line held a character that the code page lacks.
class Word {
 public:
  Word() = default;
  explicit Word(std::string bytes) : bytes_(std::move(bytes)) {}
  explicit Word(std::u16string units) : units_(std::move(units)), utf16_(true) {}

  // Whether it is in UTF-16; else in the ANSI code page.
  bool IsUtf16() const { return utf16_; }
  // Its bytes, when it is in the ANSI code page.
  const std::string& Bytes() const { return bytes_; }
  // Its code units, when it is in UTF-16.
  const std::u16string& Units() const { return units_; }
  // It in UTF-16 whatever its form: bytes decoded by the ANSI code page.
  std::u16string Utf16() const;
  // It in the ANSI code page whatever its form: a character that the code
  // page lacks as "?".
  std::string Ansi() const;

  // Whether it is the ASCII text `ascii`.
  bool Is(std::string_view ascii) const;
  // Whether it begins with `ascii`.
  bool StartsWith(char ascii) const;
  // Whether it holds a byte or code unit of `ascii`: characters below 0x40,
  // which are never the second byte of a double-byte character.
  bool HoldsAnyOf(std::string_view ascii) const;

  bool operator==(const Word&) const = default;

 private:
  std::string bytes_;
  std::u16string units_;
  bool utf16_ = false;
};

// A run's words, each in its form.
using Words = std::vector<Word>;

// `text` as a word beside `like`: in the ANSI code page when `like` is and
// every character of `text` converts to it and back unchanged, else UTF-16.
Word WordLike(const Word& like, const std::u16string& text);

// Whether any of them is in UTF-16: they are then written in UTF-16 all.
bool HoldsUtf16(const Words& words);

// The launcher's arguments (the words of its command line after word 0): in
// the ANSI code page, exactly as the system's ANSI command line gives them,
// when every character of the command line converts to that code page and
// back unchanged; else in UTF-16.
Words LauncherArguments();

// Those at the indices `at`, in that order.
Words WordsAt(const Words& words, const std::vector<std::size_t>& at);
// Whether "-d" is among them: they are one diff, not files to open as tabs.
bool IsDiff(const Words& words);

// What the editor is started with, and the arguments as the log shows them:
// in the ANSI code page while every argument is, else in UTF-16.
struct EditorParameters {
  Word GvimArgs;        // each argument: a space, a quote, it, a quote
  Word GvimParameters;  // the option and GvimArgs; GvimArgs alone with "-d"
  bool diff = false;    // "-d" is among the arguments
};

// The editor's parameters for the arguments (one or more).
EditorParameters BuildGvimParameters(const Words& arguments);

// How many arguments each start carries when one start cannot carry them
// all: each start the option and as many whole arguments, in order, as fit
// in `room` code units, an argument that fits no start alone in one of its
// own. `units` gives each argument's length in UTF-16 code units; the
// arguments whose indexes `lastOfStart` lists, in ascending order, are each
// the last of its start.
std::vector<std::size_t> PackArguments(const std::vector<std::size_t>& units, std::size_t room,
                                       const std::vector<std::size_t>& lastOfStart = {});

}  // namespace lumbra
