// Byte-string helpers for paths and titles in the system's ANSI code page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lumbra {

// Index of the last byte of `text` that is one of `delimiters` and not the
// second byte of a double-byte character; npos when there is none.
std::size_t LastDelimiter(const std::string& text, std::string_view delimiters);

// Index of the character that ends just before byte `index` (npos at 0).
std::size_t PreviousCharacter(const std::string& text, std::size_t index);

// The path after its last backslash (the whole path when it has none).
std::string BaseName(const std::string& path);

// `path` with the part from the last dot of its file name on replaced by
// `extension`, or with `extension` appended when the file name has no dot.
std::string ReplaceExtension(const std::string& path, std::string_view extension);
// The same of a UTF-16 path, which has no double-byte characters.
std::u16string ReplaceExtension(const std::u16string& path, std::u16string_view extension);

// The folder part of a path: up to its last "\" or ":", that "\" itself
// left out except after a drive's colon, another "\" or at the start.
std::string DirectoryPart(const std::string& path);

// The folder of a file's path with its final "\": the path up to its last
// "\" and that "\" itself; empty when it has none.
std::string FolderOf(const std::string& path);

// Whether the system would take `path` relative to a current folder: it is
// not empty, does not begin with "\" or "/" (the root of the current drive,
// or a network path), and has no drive (a ":" as its second byte, which the
// system reads as "X:" whatever X is; "c:gvim.exe" names the drive's own
// current folder, which no other folder can stand for).
bool IsRelativePath(const std::string& path);

// Whether `path` begins at the root of the current drive: one "\" or "/",
// not two (which begin a network path).
bool IsDriveRootPath(const std::string& path);

// The drive of a full path: "X:" of a drive's path, "\\server\share" of a
// network path; empty when it has neither.
std::string DriveOf(const std::string& path);

// `path` taken relative to `folder` (which ends in "\") when it is relative,
// and on the drive of `folder` when it begins at a drive's root; else `path`
// as it is.
std::string ResolvePath(const std::string& folder, const std::string& path);

// The length of the longest start of `text` within `limit` bytes that ends
// where a character ends, `isLead` telling the bytes that begin a
// double-byte character (in the code page of the text).
template <typename IsLead>
std::size_t WholeCharacters(std::string_view text, std::size_t limit, IsLead isLead) {
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t next = at + (isLead(static_cast<unsigned char>(text[at])) ? 2 : 1);
    if (next > limit) break;
    at = next;
  }
  return at < text.size() ? at : text.size();
}

// The first `limit` bytes of `text`, a double-byte character that does not
// fit left out whole.
std::string CutToCharacters(std::string text, std::size_t limit);

// The byte made lower or upper case when it is an ASCII letter, else kept,
// the second byte of a double-byte character too.
constexpr char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// A copy with the bytes "A" to "Z" made lower case and every other byte kept,
// second bytes of double-byte characters included.
std::string FoldAsciiLower(std::string text);

// The `width` lowest hexadecimal digits of `number`, in capitals, leading
// zeros included.
std::string HexDigits(std::uint64_t number, std::size_t width);

inline bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

}  // namespace lumbra
