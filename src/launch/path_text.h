// Byte-string helpers for paths and titles in the system's ANSI code page.
#pragma once

#include <cstddef>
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

// The folder part of a path: up to its last "\" or ":", that "\" itself
// left out except after a drive's colon, another "\" or at the start.
std::string DirectoryPart(const std::string& path);

// A copy with the bytes "A" to "Z" made lower case and every other byte kept,
// second bytes of double-byte characters included.
std::string FoldAsciiLower(std::string text);

inline bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

}  // namespace lumbra
