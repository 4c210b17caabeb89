// Paths as the system gives them, in code page 932: the settings and log
// file names derived from them, and the text part of the usability test.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_platform.h"
#include "launch/path_text.h"
#include "locate/editor_path.h"

namespace lumbra::fuzz {
namespace {

bool IsDelimiterOfName(char c) { return c == '.' || c == '\\' || c == ':'; }

// ASCII letters folded, by a table of the 26 letters.
bool HoldsGvimExe(const std::string& path) {
  std::string folded;
  for (const char c : path) {
    const std::size_t letter = std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ").find(c);
    folded.push_back(letter != std::string::npos ? "abcdefghijklmnopqrstuvwxyz"[letter] : c);
  }
  return folded.find("gvim.exe") != std::string::npos;
}

void CheckReplaceExtension(const std::string& path, const std::string& extension) {
  const std::string result = ReplaceExtension(path, extension);
  Check(result.size() >= extension.size() &&
            result.compare(result.size() - extension.size(), extension.size(), extension) == 0,
        "the result ends with the extension");
  const std::string kept = result.substr(0, result.size() - extension.size());
  Check(path.compare(0, kept.size(), kept) == 0, "the part before the extension starts the path");

  // The file-name part: the characters after the last "\" or ":" (a second
  // byte of a double-byte character is none of these).
  std::size_t nameStart = 0;
  std::size_t lastDot = std::string::npos;
  for (const std::size_t at : CharacterStarts(path)) {
    if (path[at] == '\\' || path[at] == ':') {
      nameStart = at + 1;
      lastDot = std::string::npos;
    } else if (path[at] == '.') {
      lastDot = at;
    }
  }
  if (lastDot == std::string::npos) {
    Check(kept == path, "a file name without a dot gets the extension appended");
  } else {
    Check(lastDot >= nameStart, "the dot lies in the file name");
    Check(kept.size() == lastDot, "only the part from the file name's last dot is replaced");
  }
  if (kept.size() < path.size()) {
    Check(path[kept.size()] == '.', "only a dot is removed");
    for (const std::size_t at : CharacterStarts(path)) {
      if (at > kept.size())
        Check(!IsDelimiterOfName(path[at]), "what is replaced is one extension");
    }
  }
}

}  // namespace
}  // namespace lumbra::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lumbra;
  using lumbra::fuzz::Check;
  fuzz::Install<fuzz::FuzzPlatform>();

  const std::string path(reinterpret_cast<const char*>(data), size);
  fuzz::CheckReplaceExtension(path, ".ini");
  fuzz::CheckReplaceExtension(path, ".log");
  // A second extension out of the bytes themselves, up to the first "|".
  const std::size_t bar = path.find('|');
  if (bar != std::string::npos) {
    fuzz::CheckReplaceExtension(path.substr(bar + 1), path.substr(0, bar));
  }

  const std::string folded = FoldAsciiLower(path);
  Check(folded.size() == path.size(), "folding keeps the length");
  for (std::size_t i = 0; i < path.size(); ++i) {
    const bool upper = path[i] >= 'A' && path[i] <= 'Z';
    Check(folded[i] == (upper ? path[i] + 32 : path[i]), "only A to Z are folded, byte by byte");
  }
  Check(NamesGvimExe(path) == fuzz::HoldsGvimExe(path), "the path holds gvim.exe in any case");
  return 0;
}
