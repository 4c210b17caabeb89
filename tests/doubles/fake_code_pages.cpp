// The recording double's part of the code pages.
#include "tests/doubles/fake_code_pages.h"

#include <gtest/gtest.h>

#include "tests/doubles/cp932_platform.h"
#include "tests/doubles/fake_text.h"

namespace lumbra::testing {

using fake_text::AsBytes;
using fake_text::AsUnits;

// ---- Code pages: the ANSI code page's lead bytes, and conversions. ----

// The double's ANSI code page is 932, or 1252.
const char* FakeCodePages::CodePageName(std::uint32_t codePage) const {
  if (codePage == win::kCpAcp) return codePage932 ? "CP932" : "CP1252";
  if (codePage == 932) return "CP932";
  if (codePage == 1252) return "CP1252";
  if (codePage == win::kCpUtf8) return "UTF-8";
  ADD_FAILURE() << "code page " << codePage << " is not one the double knows";
  return "CP1252";
}

bool FakeCodePages::IsDBCSLeadByte(unsigned char byte) {
  return codePage932 && IsLeadByte932(byte);
}

std::optional<std::u16string> FakeCodePages::MultiByteToWideChar(std::uint32_t codePage,
                                                                 std::string_view text) {
  const auto bytes = Iconv("UTF-16LE", CodePageName(codePage), text);
  if (!bytes) return std::nullopt;
  return AsUnits(*bytes);
}

std::optional<ConvertedText> FakeCodePages::WideCharToMultiByte(std::uint32_t codePage,
                                                                std::uint32_t flags,
                                                                std::u16string_view text,
                                                                std::optional<char> defaultChar,
                                                                bool askUsedDefaultChar) {
  // Code unit by code unit, as the system converts to a code page of its
  // own (half of a surrogate pair is a character it lacks): what the code
  // page lacks becomes the default character, or, unless best fits are
  // refused, a look-alike where iconv has one.
  const std::string name = CodePageName(codePage);
  if (codePage == win::kCpUtf8) {
    const auto utf8 = Iconv("UTF-8", "UTF-16LE", AsBytes(text));
    if (!utf8) return std::nullopt;
    return ConvertedText{*utf8, false};
  }
  const std::string lookAlike = name + "//TRANSLIT";
  ConvertedText out;
  for (std::size_t i = 0; i < text.size();) {
    const std::string character = AsBytes(text.substr(i++, 1));
    auto converted = Iconv(name.c_str(), "UTF-16LE", character);
    if (!converted && !(flags & win::kWcNoBestFitChars)) {
      converted = Iconv(lookAlike.c_str(), "UTF-16LE", character);
    }
    if (!converted || converted->empty() || *converted == "?") {
      out.text += defaultChar.value_or('?');
      out.usedDefaultChar = askUsedDefaultChar;
    } else {
      out.text += *converted;
    }
  }
  return out;
}

}  // namespace lumbra::testing
