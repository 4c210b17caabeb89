// The texts of the recording double.
#include "tests/doubles/fake_text.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdio>

namespace lumbra::testing {

// `bytes` converted by iconv; nullopt when any of it does not convert.
std::optional<std::string> Iconv(const char* to, const char* from, std::string_view bytes) {
  iconv_t convert = iconv_open(to, from);
  if (convert == reinterpret_cast<iconv_t>(-1)) {
    // A conversion that iconv does not know fails the running test, unlike text that does not
    // convert, which only gives nullopt.
    ADD_FAILURE() << "iconv has no " << from << " to " << to;
    return std::nullopt;
  }
  std::string in(bytes);
  // Four bytes for each byte of input and eight more, so that one call to iconv can do it all: 3
  // bytes get a buffer of 20. Running out of room would end in nullopt as well.
  std::string out(in.size() * 4 + 8, '\0');
  char* inPlace = in.data();
  char* outPlace = out.data();
  std::size_t inLeft = in.size();
  std::size_t outLeft = out.size();
  const std::size_t result = iconv(convert, &inPlace, &inLeft, &outPlace, &outLeft);
  iconv_close(convert);
  // Text that converts only in part is refused whole.
  if (result == static_cast<std::size_t>(-1) || inLeft != 0) return std::nullopt;
  // outLeft is the unused end of the buffer: "abc" to UTF-16LE leaves 14 of 20 bytes, so 6 remain.
  out.resize(out.size() - outLeft);
  return out;
}

namespace fake_text {

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

std::string Number(std::uintptr_t value) { return std::to_string(value); }

std::string AsBytes(std::u16string_view text) {
  std::string bytes;
  for (const char16_t unit : text) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

std::u16string AsUnits(const std::string& bytes) {
  std::u16string text;
  // An odd byte at the end is dropped.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    // Without the casts to unsigned char, a low byte of 0x80 or more could be sign-extended and
    // overwrite the high byte with ones.
    text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                         static_cast<unsigned char>(bytes[i + 1]) << 8));
  }
  return text;
}

std::string Utf8(std::u16string_view text) {
  // The placeholder keeps the record readable when the text has, say, a lone surrogate.
  return Iconv("UTF-8", "UTF-16LE", AsBytes(text)).value_or("(not UTF-16)");
}

std::u16string Utf16(std::string_view text) {
  // Text that is not valid UTF-8 silently becomes an empty one.
  return AsUnits(Iconv("UTF-16LE", "UTF-8", text).value_or(""));
}

std::string Plain(std::string_view path) {
  constexpr std::string_view kLong = "\\\\?\\";
  return std::string(path.starts_with(kLong) ? path.substr(kLong.size()) : path);
}

}  // namespace fake_text
}  // namespace lumbra::testing
