// The command line as any program may write it: cut into words, in bytes and
// in UTF-16, then built into the editor's parameters and cut again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "launch/command_line.h"

namespace lumbra::fuzz {
namespace {

bool IsHighSurrogate(char) { return false; }
bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char) { return false; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// A text of the parameters in the form of its words.
const std::string& TextOf(const Word& text, char) { return text.Bytes(); }
const std::u16string& TextOf(const Word& text, char16_t) { return text.Units(); }

// The words as the rules give them, read differently from the splitter: a
// double quote anywhere only toggles whether separators are taken in, so a
// word without its limit is a maximal run of taken units between separators
// outside quotes (pairs of quotes fall out by themselves). Such a run is then
// cut into pieces of the limit, the last piece keeping the remainder; a
// piece that would end inside a surrogate pair ends one unit earlier.
template <typename Char>
std::vector<std::basic_string<Char>> ModelWords(const std::basic_string<Char>& commandLine) {
  std::vector<std::basic_string<Char>> runs(1);
  bool quoted = false;
  for (const Char c : commandLine) {
    const auto unit = static_cast<std::make_unsigned_t<Char>>(c);
    if (unit == 0) break;
    if (c == Char{'"'}) {
      quoted = !quoted;
    } else if (!quoted && unit <= 32) {
      if (!runs.back().empty()) runs.emplace_back();
    } else {
      runs.back().push_back(c);
    }
  }
  std::vector<std::basic_string<Char>> words;
  for (const auto& run : runs) {
    for (std::size_t at = 0; at < run.size();) {
      std::size_t length = std::min(kMaxWordLength, run.size() - at);
      if (at + length < run.size() && IsHighSurrogate(run[at + length - 1]) &&
          IsLowSurrogate(run[at + length])) {
        --length;
      }
      words.push_back(run.substr(at, length));
      at += length;
    }
  }
  return words;
}

// The properties of the words of any command line, and of the parameters
// built from them, in bytes or in UTF-16 alike.
template <typename Char>
void CheckWords(const std::basic_string<Char>& line) {
  const std::vector<std::basic_string<Char>> words = SplitCommandLine(line);
  for (const auto& word : words) {
    Check(!word.empty(), "no word is empty");
    Check(word.size() <= kMaxWordLength, "no word is longer than 4096 units");
    Check(word.find(Char{'"'}) == std::basic_string<Char>::npos, "no word holds a double quote");
    Check(word.find(Char{0}) == std::basic_string<Char>::npos, "nothing past a NUL is taken");
  }
  Check(words == ModelWords(line), "the words are the runs of taken units, cut at 4096");
  if (words.empty()) return;

  const EditorParameters built = BuildGvimParameters(Words(words.begin(), words.end()));
  Check(built.GvimArgs.IsUtf16() == (sizeof(Char) == 2) &&
            built.GvimParameters.IsUtf16() == (sizeof(Char) == 2),
        "the parameters take the form of the words");
  const std::basic_string<Char>& args = TextOf(built.GvimArgs, Char{});
  bool diff = false;
  for (const auto& word : words) diff = diff || word == std::basic_string<Char>{'-', 'd'};
  Check(built.diff == diff, "a diff is one with \"-d\" among its arguments");
  const std::string option = diff ? "" : "--remote-tab-silent ";
  Check(TextOf(built.GvimParameters, Char{}) ==
            std::basic_string<Char>(option.begin(), option.end()) + args,
        "the parameters are the prefix and the arguments");
  // Each argument went out in double quotes, so the editor cuts out the same.
  Check(SplitCommandLine(args) == words, "the arguments split back into the words");
}

}  // namespace

void FuzzOne(std::span<const std::uint8_t> bytes) {
  Install();
  const std::string line = Text(bytes);
  CheckWords(line);

  // A command line that fits a code page of one unit per byte (Latin-1):
  // in UTF-16 it gives the very same words.
  const std::u16string fitting(line.begin(), line.end());
  const std::vector<std::string> words = SplitCommandLine(line);
  std::vector<std::u16string> widened;
  for (const std::string& word : words) widened.emplace_back(word.begin(), word.end());
  Check(SplitCommandLine(fitting) == widened, "UTF-16 gives the same words as the bytes");

  // Any UTF-16 at all, surrogates alone or in pairs included.
  std::u16string units;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    units.push_back(static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8));
  }
  CheckWords(units);
}

}  // namespace lumbra::fuzz
