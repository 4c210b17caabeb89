// The settings file's bytes as the system's profile routines read them.
//
// The rules are those of the profile routines: lines end at runs of CR and
// LF; each line is trimmed of the blanks TAB, VT, FF, space and ^Z; empty
// lines do not count; a line that begins with "[" and holds a "]" starts a
// section named by what lies between the "[" and its last "]"; any other
// line is a key, named by what lies before its first "=", with what follows
// it as its value. Names and values end at a NUL.
#include "locate/settings_file.h"

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/platform.h"

namespace lumbra {

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr char32_t kOther = 0x80;  // any character but the ASCII ones

// One character of the file: the ASCII character it is (kOther for any
// other) and the bytes it takes.
struct FileChar {
  char32_t c;
  std::size_t begin;
  std::size_t end;
};

std::size_t MarkLength(FileEncoding encoding) {
  switch (encoding) {
    case FileEncoding::kUtf8Bom:
      return 3;
    case FileEncoding::kUtf16Le:
    case FileEncoding::kUtf16Be:
      return 2;
    default:
      return 0;
  }
}

// Length of the well-formed UTF-8 sequence at `i` and its code point; 0 when
// there is none.
std::size_t Utf8Sequence(std::string_view bytes, std::size_t i, char32_t& code) {
  const auto b = static_cast<unsigned char>(bytes[i]);
  if (b < 0x80) {
    code = b;
    return 1;
  }
  std::size_t length = 0;
  char32_t least = 0;
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2, least = 0x80, code = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3, least = 0x800, code = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4, least = 0x10000, code = b & 0x07;
  } else {
    return 0;
  }
  if (i + length > bytes.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(bytes[i + k]);
    if ((next & 0xC0) != 0x80) return 0;
    code = (code << 6) | (next & 0x3F);
  }
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

char16_t Utf16UnitAt(std::string_view bytes, std::size_t i, FileEncoding encoding) {
  const auto first = static_cast<unsigned char>(bytes[i]);
  const auto second = static_cast<unsigned char>(bytes[i + 1]);
  return encoding == FileEncoding::kUtf16Le ? static_cast<char16_t>(first | second << 8)
                                            : static_cast<char16_t>(first << 8 | second);
}

bool IsUtf16(FileEncoding encoding) {
  return encoding == FileEncoding::kUtf16Le || encoding == FileEncoding::kUtf16Be;
}

// Where the file's text ends: a UTF-16 file is read in whole code units, as
// the profile routines read it, and a last byte that makes no unit is no
// part of its text. An edit keeps it as it is, after the text.
std::size_t TextEnd(std::string_view bytes, FileEncoding encoding) {
  if (!IsUtf16(encoding)) return bytes.size();
  return bytes.size() - (bytes.size() - MarkLength(encoding)) % 2;
}

// The file's characters, after its byte-order mark.
std::vector<FileChar> CharsOf(std::string_view bytes, FileEncoding encoding) {
  std::vector<FileChar> chars;
  bytes = bytes.substr(0, TextEnd(bytes, encoding));
  std::size_t i = MarkLength(encoding);
  while (i < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    std::size_t length = 1;
    char32_t c = b < 0x80 ? b : kOther;
    switch (encoding) {
      case FileEncoding::kAnsi:
        // A lead byte takes the byte after it, whatever it is, but a NUL.
        if (i + 1 < bytes.size() && bytes[i + 1] != '\0' && TheSystem().IsDBCSLeadByte(b)) {
          length = 2, c = kOther;
        }
        break;
      case FileEncoding::kUtf8:
      case FileEncoding::kUtf8Bom: {
        char32_t code = 0;
        length = Utf8Sequence(bytes, i, code);
        if (length == 0) length = 1;  // a byte of no sequence: a character of its own
        break;
      }
      case FileEncoding::kUtf16Le:
      case FileEncoding::kUtf16Be: {
        const char16_t unit = Utf16UnitAt(bytes, i, encoding);
        length = 2, c = unit < 0x80 ? unit : kOther;
        break;
      }
    }
    chars.push_back({c, i, i + length});
    i += length;
  }
  return chars;
}

bool IsLineEnd(char32_t c) { return c == '\r' || c == '\n'; }

bool IsBlank(char32_t c) {
  return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' ' || c == 0x1A;
}

// A run of the file's characters, [first, last) as indexes into them.
struct CharRange {
  std::size_t first;
  std::size_t last;
};

CharRange Trimmed(const std::vector<FileChar>& chars, CharRange range) {
  while (range.first < range.last && IsBlank(chars[range.first].c)) ++range.first;
  while (range.last > range.first && IsBlank(chars[range.last - 1].c)) --range.last;
  return range;
}

// A name as reads compare it: up to its first NUL.
CharRange UpToNul(const std::vector<FileChar>& chars, CharRange range) {
  for (std::size_t i = range.first; i < range.last; ++i) {
    if (chars[i].c == 0) return {range.first, i};
  }
  return range;
}

bool NameIs(const std::vector<FileChar>& chars, CharRange name, std::string_view wanted) {
  name = UpToNul(chars, name);
  if (name.last - name.first != wanted.size()) return false;
  const auto fold = [](char32_t c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
  for (std::size_t k = 0; k < wanted.size(); ++k) {
    const char32_t c = chars[name.first + k].c;
    if (fold(c) != fold(static_cast<unsigned char>(wanted[k]))) return false;
  }
  return true;
}

// Where a read of a key finds it, in bytes of the file.
struct KeyPlace {
  bool sectionFound = false;
  std::size_t sectionEnd = 0;  // the end of the section's last line, before its line end
  bool keyFound = false;
  bool hasValue = false;       // the key's line has an "="
  std::size_t keyEnd = 0;      // the end of the key's line content
  CharRange value{0, 0};       // the value, trimmed, as characters
  std::size_t valueBegin = 0;  // the value's bytes
  std::size_t valueEnd = 0;
};

KeyPlace Locate(const std::vector<FileChar>& chars, std::string_view section, std::string_view key,
                std::size_t fileStart) {
  KeyPlace place;
  bool inSection = false;
  std::size_t i = 0;
  while (i < chars.size()) {
    CharRange line{i, i};
    while (line.last < chars.size() && !IsLineEnd(chars[line.last].c)) ++line.last;
    i = line.last;
    while (i < chars.size() && IsLineEnd(chars[i].c)) ++i;
    const std::size_t lineEnd = line.last < chars.size()
                                    ? chars[line.last].begin
                                    : (chars.empty() ? fileStart : chars.back().end);
    const CharRange content = Trimmed(chars, line);
    if (content.first == content.last) continue;

    if (chars[content.first].c == '[') {
      std::size_t close = content.last;
      while (close > content.first + 1 && chars[close - 1].c != ']') --close;
      if (close > content.first + 1) {
        if (inSection) return place;  // the section ends without the key
        if (!place.sectionFound &&
            NameIs(chars, Trimmed(chars, {content.first + 1, close - 1}), section)) {
          inSection = place.sectionFound = true;
          place.sectionEnd = lineEnd;
        }
        continue;
      }
    }
    if (!inSection) continue;
    place.sectionEnd = lineEnd;
    std::size_t equals = content.first;
    while (equals < content.last && chars[equals].c != '=') ++equals;
    if (!NameIs(chars, Trimmed(chars, {content.first, equals}), key)) continue;
    place.keyFound = true;
    place.hasValue = equals < content.last;
    place.keyEnd = chars[content.last - 1].end;
    if (place.hasValue) {
      place.value = Trimmed(chars, {equals + 1, content.last});
      place.valueBegin =
          place.value.first < place.value.last ? chars[place.value.first].begin : place.keyEnd;
      place.valueEnd =
          place.value.first < place.value.last ? chars[place.value.last - 1].end : place.keyEnd;
    }
    return place;
  }
  return place;
}

// ASCII text in the file's encoding.
std::string Encoded(std::string_view ascii, FileEncoding encoding) {
  if (!IsUtf16(encoding)) return std::string(ascii);
  std::string bytes;
  for (const char c : ascii) {
    if (encoding == FileEncoding::kUtf16Le) {
      bytes += c, bytes += '\0';
    } else {
      bytes += '\0', bytes += c;
    }
  }
  return bytes;
}

// The line end the file uses first; CR LF when it has none.
std::string_view LineEndOf(const std::vector<FileChar>& chars) {
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (chars[i].c == '\n') return "\n";
    if (chars[i].c == '\r') return i + 1 < chars.size() && chars[i + 1].c == '\n' ? "\r\n" : "\r";
  }
  return "\r\n";
}

void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | code >> 6);
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | code >> 12);
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | code >> 18);
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

void AppendUtf16(std::u16string& out, char32_t code) {
  if (code < 0x10000) {
    out += static_cast<char16_t>(code);
  } else {
    code -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (code >> 10));
    out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
  }
}

}  // namespace

bool IsUtf8(std::string_view bytes) {
  char32_t code = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t length = Utf8Sequence(bytes, i, code);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

FileEncoding EncodingOf(std::string_view bytes) {
  if (bytes.starts_with(kUtf8Mark)) return FileEncoding::kUtf8Bom;
  if (bytes.starts_with("\xFF\xFE")) return FileEncoding::kUtf16Le;
  if (bytes.starts_with("\xFE\xFF")) return FileEncoding::kUtf16Be;
  bool ascii = true;
  for (const char c : bytes) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  return !ascii && IsUtf8(bytes) ? FileEncoding::kUtf8 : FileEncoding::kAnsi;
}

std::optional<std::string> FindValue(std::string_view file, FileEncoding encoding,
                                     std::string_view section, std::string_view key) {
  const std::vector<FileChar> chars = CharsOf(file, encoding);
  const KeyPlace place = Locate(chars, section, key, MarkLength(encoding));
  if (!place.hasValue) return std::nullopt;
  CharRange value = UpToNul(chars, place.value);
  // Matching quotes around the value are not part of it.
  if (value.last - value.first >= 2) {
    const char32_t open = chars[value.first].c;
    if ((open == '"' || open == '\'') && chars[value.last - 1].c == open) {
      ++value.first, --value.last;
    }
  }
  if (value.first == value.last) return std::string();
  const std::size_t begin = chars[value.first].begin;
  return std::string(file.substr(begin, chars[value.last - 1].end - begin));
}

std::string WithValue(std::string_view file, FileEncoding encoding, std::string_view section,
                      std::string_view key, std::string_view value) {
  const std::vector<FileChar> chars = CharsOf(file, encoding);
  const KeyPlace place = Locate(chars, section, key, MarkLength(encoding));
  const std::string lineEnd = Encoded(LineEndOf(chars), encoding);
  std::string keyLine = Encoded(key, encoding);
  keyLine.append(Encoded("=", encoding)).append(value);
  // A lead byte alone at the end of the file would take the first byte of a
  // line end written after it, and its line would read otherwise: a NUL,
  // which no lead byte takes and which ends a value, goes between them.
  const auto endsInLoneLead = [&] {
    if (chars.empty() || encoding != FileEncoding::kAnsi) return false;
    const FileChar& last = chars.back();
    return last.end - last.begin == 1 &&
           TheSystem().IsDBCSLeadByte(static_cast<unsigned char>(file[last.begin]));
  };
  const std::size_t textEnd = TextEnd(file, encoding);
  std::string out(file.substr(0, textEnd));
  if (place.hasValue) {
    out.replace(place.valueBegin, place.valueEnd - place.valueBegin, value);
    return out.append(file.substr(textEnd));
  }
  // What goes in, and where.
  std::string added;
  std::size_t at = textEnd;
  if (place.keyFound || place.sectionFound) {
    at = place.keyFound ? place.keyEnd : place.sectionEnd;
    if (at == file.size() && endsInLoneLead()) added += '\0';
    if (place.keyFound) {
      added.append(Encoded("=", encoding)).append(value);
    } else {
      added.append(lineEnd).append(keyLine);
    }
  } else {
    if (!chars.empty() && !IsLineEnd(chars.back().c)) {
      if (endsInLoneLead()) added += '\0';
      added += lineEnd;
    }
    added.append(Encoded("[", encoding)).append(Encoded(section, encoding));
    added.append(Encoded("]", encoding)).append(lineEnd).append(keyLine).append(lineEnd);
  }
  out.insert(at, added);
  return out.append(file.substr(textEnd));
}

std::u16string Utf16Of(std::string_view bytes, FileEncoding encoding) {
  std::u16string text;
  if (IsUtf16(encoding)) {
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
      text += Utf16UnitAt(bytes, i, encoding);
    }
    if (bytes.size() % 2) text += u'\xFFFD';
    return text;
  }
  for (std::size_t i = 0; i < bytes.size();) {
    char32_t code = 0;
    const std::size_t length = Utf8Sequence(bytes, i, code);
    AppendUtf16(text, length ? code : 0xFFFD);
    i += length ? length : 1;
  }
  return text;
}

std::string BytesOf(std::u16string_view text, FileEncoding encoding) {
  std::string bytes;
  const bool utf16 = IsUtf16(encoding);
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t code = text[i];
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      code = 0xFFFD;
    }
    if (!utf16) {
      AppendUtf8(bytes, code);
      continue;
    }
    std::u16string units;
    AppendUtf16(units, code);
    for (const char16_t unit : units) {
      const char high = static_cast<char>(unit >> 8);
      const char low = static_cast<char>(unit & 0xFF);
      if (encoding == FileEncoding::kUtf16Le) {
        bytes += low, bytes += high;
      } else {
        bytes += high, bytes += low;
      }
    }
  }
  return bytes;
}

}  // namespace lumbra
