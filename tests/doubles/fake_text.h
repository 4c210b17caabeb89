// The texts of the recording double: numbers and UTF-16 as its record of a
// call writes them, and conversions by iconv.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumbra::testing {

// `bytes` converted by iconv from `from` to `to`; nullopt when any of it
// does not convert.
std::optional<std::string> Iconv(const char* to, const char* from, std::string_view bytes);

namespace fake_text {

std::string Hex(std::uint32_t value);
std::string Number(std::uintptr_t value);

template <typename Handle>
std::uintptr_t Id(Handle handle) {
  return static_cast<std::uintptr_t>(handle);
}

// UTF-16 as its bytes (little-endian), and back.
std::string AsBytes(std::u16string_view text);
std::u16string AsUnits(const std::string& bytes);
// UTF-16 as UTF-8, for the record of a call.
std::string Utf8(std::u16string_view text);
std::u16string Utf16(std::string_view text);
// A path without the "\\?\" that a final path begins with.
std::string Plain(std::string_view path);

}  // namespace fake_text
}  // namespace lumbra::testing
