// The settings file's bytes as the system's profile routines read them: its
// encoding, its sections and keys, and the one edit the launcher makes.
//
// The launcher reads and writes the file itself, so that a write changes the
// one value it sets and nothing else: not the file's encoding, its line
// ends, its blanks, its blank lines or its other lines.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumbra {

enum class FileEncoding {
  kAnsi,     // the system's ANSI code page
  kUtf8,     // UTF-8 without a byte-order mark
  kUtf8Bom,  // UTF-8 with its byte-order mark
  kUtf16Le,  // UTF-16 with its byte-order mark, little-endian
  kUtf16Be,  // likewise, big-endian
};

// Whether `bytes` are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool IsUtf8(std::string_view bytes);

// The encoding a file is read in: by its byte-order mark; without one, UTF-8
// when its bytes are UTF-8 and not all ASCII; else the ANSI code page.
FileEncoding EncodingOf(std::string_view bytes);

// The value of `key` in the first section named `section`, as the profile
// routines give it: the bytes (in the file's encoding) after the "=" with
// the blanks around them trimmed, up to a NUL, a pair of matching quotes
// around them taken off. Names match with the letters A to Z in either case.
// Nothing when the section, the key, or the key's "=" is missing.
std::optional<std::string> FindValue(std::string_view file, FileEncoding encoding,
                                     std::string_view section, std::string_view key);

// The file with `value` (bytes in the file's encoding) as the value of
// `key` in the first section named `section`: the old value's bytes replaced
// in place; a key without "=" given one; a missing key added after the last
// line of its section, a missing section at the end of the file, each line
// ended as the file ends its first line (CR LF in a file that has none).
// Every other byte stays.
std::string WithValue(std::string_view file, FileEncoding encoding, std::string_view section,
                      std::string_view key, std::string_view value);

// UTF-16 from text in a Unicode encoding of the file (a malformed sequence
// becomes U+FFFD), and back (a lone surrogate becomes U+FFFD).
std::u16string Utf16Of(std::string_view bytes, FileEncoding encoding);
std::string BytesOf(std::u16string_view text, FileEncoding encoding);

}  // namespace lumbra
