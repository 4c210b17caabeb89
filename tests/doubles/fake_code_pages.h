// The recording double's part of the code pages: the ANSI code page, which
// is 932 or a single-byte one, its lead bytes, and conversions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tests/doubles/fake_sync.h"

namespace lumbra::testing {

class FakeCodePages : public FakeSync {
 public:
  // ---- The script. ----
  bool codePage932 = true;  // else a single-byte code page such as 1252

  // ---- The platform. ----
  // Code pages: the ANSI code page's lead bytes, and conversions.
  bool IsDBCSLeadByte(unsigned char byte) override;
  std::optional<std::u16string> MultiByteToWideChar(std::uint32_t codePage,
                                                    std::string_view text) override;
  std::optional<ConvertedText> WideCharToMultiByte(std::uint32_t codePage, std::uint32_t flags,
                                                   std::u16string_view text,
                                                   std::optional<char> defaultChar,
                                                   bool askUsedDefaultChar) override;

 protected:
  // The code page the double's ANSI code page stands for, as iconv names it.
  const char* CodePageName(std::uint32_t codePage) const;
};

}  // namespace lumbra::testing
