// Byte-string helpers for paths and titles in the system's ANSI code page.
#include "common/path_text.h"

#include "platform/platform.h"

namespace lumbra {

namespace {

// Length of the character starting at `i`: 2 for a lead byte with a byte
// after it, else 1.
std::size_t CharacterLength(const std::string& text, std::size_t i) {
  const auto byte = static_cast<unsigned char>(text[i]);
  return (i + 1 < text.size() && TheSystem().IsDBCSLeadByte(byte)) ? 2 : 1;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

std::size_t LastDelimiter(const std::string& text, std::string_view delimiters) {
  std::size_t found = std::string::npos;
  // The walk must start at the front: seen from the back, a second byte looks like a plain one. In
  // code page 932 the bytes 0x95 0x5C are one character, and its 0x5C is no backslash here.
  for (std::size_t i = 0; i < text.size(); i += CharacterLength(text, i)) {
    if (text[i] != '\0' && delimiters.find(text[i]) != std::string_view::npos) found = i;
  }
  return found;
}

std::size_t PreviousCharacter(const std::string& text, std::size_t index) {
  std::size_t previous = std::string::npos;
  // An `index` in the middle of a character gives the start of that same character.
  for (std::size_t i = 0; i < index; i += CharacterLength(text, i)) previous = i;
  return previous;
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = LastDelimiter(path, "\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ReplaceExtension(const std::string& path, std::string_view extension) {
  // The backslash and colon are searched for too, so that a dot in a folder's name is not taken
  // for the extension's: "a.b\vim" stops at the backslash, index 3, and the extension is appended.
  const std::size_t at = LastDelimiter(path, ".\\:");
  std::string result = (at != std::string::npos && path[at] == '.') ? path.substr(0, at) : path;
  result.append(extension);
  return result;
}

std::u16string ReplaceExtension(const std::u16string& path, std::u16string_view extension) {
  const std::size_t at = path.find_last_of(u".\\:");
  std::u16string result =
      (at != std::u16string::npos && path[at] == u'.') ? path.substr(0, at) : path;
  result.append(extension);
  return result;
}

std::string DirectoryPart(const std::string& path) {
  const std::size_t at = LastDelimiter(path, "\\:");
  if (at == std::string::npos) return {};
  // "C:\vim\gvim.exe" gives "C:\vim", but "C:\gvim.exe" gives "C:\", because "C:" alone would mean
  // the drive's current folder.
  if (path[at] == '\\' && at > 0) {
    const std::size_t before = PreviousCharacter(path, at);
    // A double-byte character before the backslash starts two bytes back, so its lead byte is not
    // compared.
    const bool single = before + 1 == at;
    if (!(single && (path[before] == ':' || path[before] == '\\'))) return path.substr(0, at);
  }
  return path.substr(0, at + 1);
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = LastDelimiter(path, "\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool IsRelativePath(const std::string& path) {
  if (path.empty() || path[0] == '\\' || path[0] == '/') return false;
  // A colon is never the second byte of a double-byte character.
  return !(path.size() >= 2 && path[1] == ':');
}

bool IsDriveRootPath(const std::string& path) {
  return !path.empty() && IsSeparator(path[0]) && !(path.size() >= 2 && IsSeparator(path[1]));
}

std::string DriveOf(const std::string& path) {
  if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2);
  if (path.size() < 2 || !IsSeparator(path[0]) || !IsSeparator(path[1])) return {};
  // \\server\share: up to the separator that ends the share's name.
  int separators = 0;
  std::size_t i = 2;
  for (; i < path.size(); i += CharacterLength(path, i)) {
    // The first separator ends the server's name, the second the share's: "\\server\share\x" stops
    // at index 14. With no second one the whole path is the drive.
    if (IsSeparator(path[i]) && ++separators == 2) break;
  }
  return path.substr(0, i);
}

std::string ResolvePath(const std::string& folder, const std::string& path) {
  if (IsRelativePath(path)) return folder + path;
  // With folder "C:\vim\", the path "\x\gvim.exe" becomes "C:\x\gvim.exe". An empty path, or one
  // such as "D:gvim.exe", falls through unchanged.
  if (IsDriveRootPath(path)) return DriveOf(folder) + path;
  return path;
}

std::string CutToCharacters(std::string text, std::size_t limit) {
  if (text.size() <= limit) return text;
  text.resize(WholeCharacters(text, limit,
                              [](unsigned char byte) { return TheSystem().IsDBCSLeadByte(byte); }));
  return text;
}

std::string FoldAsciiLower(std::string text) {
  for (char& c : text) c = AsciiLower(c);
  return text;
}

std::string HexDigits(std::uint64_t number, std::size_t width) {
  std::string digits(width, '0');
  for (std::size_t i = width; i-- > 0; number >>= 4) digits[i] = "0123456789ABCDEF"[number & 0xF];
  return digits;
}

}  // namespace lumbra
