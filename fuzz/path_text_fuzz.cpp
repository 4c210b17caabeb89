// Paths as the system gives them, in code page 932: the settings and log
// file names derived from them, the folder the dialog starts in, the text
// part of the usability test, and a relative editor path in the launcher's
// folder.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/path_text.h"
#include "fuzz/fuzz_target.h"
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

// The folder of a path as the rules give it, read character by character
// from the front.
std::string ModelDirectory(const std::string& path) {
  std::size_t last = std::string::npos;      // the last "\" or ":"
  std::size_t previous = std::string::npos;  // the character before it
  std::size_t before = std::string::npos;
  for (const std::size_t at : CharacterStarts(path)) {
    if (path[at] == '\\' || path[at] == ':') {
      last = at;
      previous = before;
    }
    before = at;
  }
  if (last == std::string::npos) return {};
  const bool singleBefore = previous != std::string::npos && previous + 1 == last;
  const bool afterRootMark = singleBefore && (path[previous] == ':' || path[previous] == '\\');
  if (path[last] == '\\' && last > 0 && !afterRootMark) return path.substr(0, last);
  return path.substr(0, last + 1);
}

}  // namespace

void FuzzOne(std::span<const std::uint8_t> bytes) {
  Install();
  const std::string path = Text(bytes);
  CheckReplaceExtension(path, ".ini");
  CheckReplaceExtension(path, ".log");
  // A second extension out of the bytes themselves, up to the first "|".
  const std::size_t bar = path.find('|');
  if (bar != std::string::npos) {
    CheckReplaceExtension(path.substr(bar + 1), path.substr(0, bar));
  }

  const std::string folded = FoldAsciiLower(path);
  Check(folded.size() == path.size(), "folding keeps the length");
  for (std::size_t i = 0; i < path.size(); ++i) {
    const bool upper = path[i] >= 'A' && path[i] <= 'Z';
    Check(folded[i] == (upper ? path[i] + 32 : path[i]), "only A to Z are folded, byte by byte");
  }
  Check(NamesGvimExe(path) == HoldsGvimExe(path), "the path holds gvim.exe in any case");

  const std::string folder = DirectoryPart(path);
  Check(path.compare(0, folder.size(), folder) == 0, "the folder starts the path");
  Check(folder == ModelDirectory(path), "the folder follows the rules");
  if (path.find_first_of("\\:") == std::string::npos) {
    Check(folder.empty(), "a bare file name has no folder");
  }

  // The launcher's folder: up to the last "\" that is no second byte.
  const std::string own = FolderOf(path);
  Check(path.compare(0, own.size(), own) == 0, "the launcher's folder starts its path");
  Check(own.empty() || own.back() == '\\', "the launcher's folder ends in a backslash");
  for (const std::size_t at : CharacterStarts(path)) {
    if (at >= own.size()) Check(path[at] != '\\', "no backslash follows the launcher's folder");
  }
  // A path is relative unless empty, rooted or on a drive.
  const bool relative =
      !path.empty() && path[0] != '\\' && path[0] != '/' && !(path.size() > 1 && path[1] == ':');
  Check(IsRelativePath(path) == relative, "a relative path has no root and no drive");
  // One at the root of a drive (one "\\" or "/", not two) is taken on the
  // folder's drive.
  const auto separator = [&](std::size_t i) {
    return i < path.size() && (path[i] == '\\' || path[i] == '/');
  };
  const bool atRoot = separator(0) && !separator(1);
  Check(IsDriveRootPath(path) == atRoot, "a path at a root begins with one separator");
  Check(ResolvePath("C:\\tools\\", path) == (relative ? "C:\\tools\\" + path
                                             : atRoot ? "C:" + path
                                                      : path),
        "a relative path is taken in the folder given, one at a root on its drive, any other "
        "as it is");
}

}  // namespace lumbra::fuzz
