// The command line as any program may write it: cut into words, then built
// into the editor's parameters and cut again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "launch/command_line.h"

namespace lumbra::fuzz {
namespace {

// The words as the rules give them, read differently from the splitter: a
// double quote anywhere only toggles whether separators are taken in, so a
// word without its limit is a maximal run of taken bytes between separators
// outside quotes (pairs of quotes fall out by themselves). Such a run is then
// cut into pieces of the limit, the last piece keeping the remainder.
std::vector<std::string> ModelWords(const std::string& commandLine) {
  std::vector<std::string> runs(1);
  bool quoted = false;
  for (const char c : commandLine) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 0) break;
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && byte <= 32) {
      if (!runs.back().empty()) runs.emplace_back();
    } else {
      runs.back().push_back(c);
    }
  }
  std::vector<std::string> words;
  for (const std::string& run : runs) {
    for (std::size_t at = 0; at < run.size(); at += kMaxWordLength) {
      words.push_back(run.substr(at, kMaxWordLength));
    }
  }
  return words;
}

}  // namespace

void FuzzOne(std::span<const std::uint8_t> bytes) {
  Install();
  const std::string line = Text(bytes);
  const std::vector<std::string> words = SplitCommandLine(line);

  for (const std::string& word : words) {
    Check(!word.empty(), "no word is empty");
    Check(word.size() <= kMaxWordLength, "no word is longer than 4096 bytes");
    Check(word.find('"') == std::string::npos, "no word holds a double quote");
    Check(word.find('\0') == std::string::npos, "nothing past a NUL is taken");
  }
  Check(words == ModelWords(line), "the words are the runs of taken bytes, cut at 4096");

  if (words.empty()) return;
  const EditorParameters built = BuildGvimParameters(words);
  bool diff = false;
  for (const std::string& word : words) diff = diff || word == "-d";
  const std::string prefix = diff ? "" : "--remote-tab-silent ";
  Check(built.GvimParameters == prefix + built.GvimArgs,
        "the parameters are the prefix and the arguments");
  // Each argument went out in double quotes, so the editor cuts out the same.
  Check(SplitCommandLine(built.GvimArgs) == words, "the arguments split back into the words");
  std::vector<std::string> expected = words;
  if (!diff) expected.insert(expected.begin(), "--remote-tab-silent");
  Check(SplitCommandLine(built.GvimParameters) == expected, "the parameters split back");
}

}  // namespace lumbra::fuzz
