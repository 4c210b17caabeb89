// The launcher's command line, and the editor's parameters built from it.
//
// Every byte is judged by itself: in code page 932 the second byte of a
// double-byte character is never a separator or a double quote, so Japanese
// text passes into the words whole.
#include "launch/command_line.h"

#include "launch/editor.h"
#include "platform/platform.h"

namespace lumbra {

namespace {

bool IsSeparator(unsigned char byte) { return byte >= 1 && byte <= 32; }

}  // namespace

std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
  // Bytes past a NUL are not part of the command line.
  const std::string line = commandLine.substr(0, commandLine.find('\0'));
  const std::size_t end = line.size();
  auto at = [&](std::size_t i) { return static_cast<unsigned char>(line[i]); };

  std::vector<std::string> words;
  std::size_t i = 0;
  bool quoted = false;  // a quoted stretch runs on past a word cut at its limit
  for (;;) {
    if (!quoted) {
      for (;;) {
        while (i < end && IsSeparator(at(i))) ++i;
        if (i + 1 < end && line[i] == '"' && line[i + 1] == '"') {
          i += 2;
          continue;
        }
        break;
      }
    }
    std::string word;
    while (i < end && word.size() < kMaxWordLength) {
      if (quoted) {
        if (line[i] == '"') {
          quoted = false;
          ++i;
        } else {
          word.push_back(line[i++]);
        }
      } else if (IsSeparator(at(i))) {
        break;
      } else if (line[i] == '"') {
        quoted = true;
        ++i;
      } else {
        word.push_back(line[i++]);
      }
    }
    // A stretch that closes right at the cut closes here, not in the next word.
    if (quoted && i < end && line[i] == '"') {
      quoted = false;
      ++i;
    }
    // Only separators, pairs of quotes or a lone quote were left.
    if (word.empty()) break;
    words.push_back(std::move(word));
  }
  return words;
}

std::vector<std::string> LauncherArguments() {
  std::vector<std::string> words = SplitCommandLine(Sys().GetCommandLineA());
  if (!words.empty()) words.erase(words.begin());
  return words;
}

EditorParameters BuildGvimParameters(const std::vector<std::string>& arguments) {
  EditorParameters built;
  std::string_view prefix = kRemoteTabOption;
  for (const std::string& argument : arguments) {
    built.GvimArgs += " \"";
    built.GvimArgs += argument;
    built.GvimArgs += '"';
    if (argument == kDiffSwitch) prefix = {};
  }
  built.GvimParameters = std::string(prefix) + built.GvimArgs;
  return built;
}

}  // namespace lumbra
