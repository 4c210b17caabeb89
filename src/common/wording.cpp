// A text the launcher shows, in the code pages of its pieces.
#include "common/wording.h"

#include <utility>

#include "common/path_text.h"
#include "platform/platform.h"

namespace lumbra {

namespace {

constexpr std::uint32_t kOwnCodePage = 932;

// UTF-16 in `codePage`, the system's own choices made for what it lacks;
// empty when the system refuses it.
std::string MultiByteOf(std::uint32_t codePage, std::u16string_view text) {
  auto converted = TheSystem().WideCharToMultiByte(codePage, 0, text, std::nullopt, false);
  return converted ? std::move(converted->text) : std::string();
}

bool IsLeadByte(std::uint32_t codePage, unsigned char byte) {
  if (codePage == kOwnCodePage)
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
  return TheSystem().IsDBCSLeadByte(byte);
}

}  // namespace

Wording::Wording() = default;
Wording::Wording(std::string_view own) { Own(own); }
Wording::Wording(const Wording&) = default;
Wording::Wording(Wording&&) noexcept = default;
Wording& Wording::operator=(const Wording&) = default;
Wording& Wording::operator=(Wording&&) noexcept = default;
Wording::~Wording() = default;

Wording& Wording::Own(std::string_view bytes) {
  pieces_.push_back({std::string(bytes), kOwnCodePage});
  return *this;
}

Wording& Wording::System(std::string_view bytes) {
  pieces_.push_back({std::string(bytes), win::kCpAcp});
  return *this;
}

Wording& Wording::Append(const Wording& more) {
  pieces_.insert(pieces_.end(), more.pieces_.begin(), more.pieces_.end());
  return *this;
}

std::string Wording::Bytes() const {
  std::string bytes;
  for (const Piece& piece : pieces_) bytes += piece.bytes;
  return bytes;
}

void Wording::CutTo(std::size_t size) {
  for (auto piece = pieces_.begin(); piece != pieces_.end(); ++piece) {
    if (piece->bytes.size() >= size) {
      const std::uint32_t codePage = piece->codePage;
      piece->bytes.resize(WholeCharacters(piece->bytes, size, [codePage](unsigned char byte) {
        return IsLeadByte(codePage, byte);
      }));
      pieces_.erase(piece + 1, pieces_.end());
      return;
    }
    size -= piece->bytes.size();
  }
}

std::u16string Wording::Wide() const {
  std::u16string wide;
  for (const Piece& piece : pieces_) {
    if (piece.bytes.empty()) continue;
    wide += TheSystem().MultiByteToWideChar(piece.codePage, piece.bytes).value_or(u"");
  }
  return wide;
}

std::u16string WideOfSystem(std::string_view bytes) { return Wording().System(bytes).Wide(); }

std::string SystemOfWide(std::u16string_view text) {
  if (auto ansi =
          TheSystem().WideCharToMultiByte(win::kCpAcp, win::kWcNoBestFitChars, text, '?', false)) {
    return std::move(ansi->text);
  }
  // A code page that takes no such choice (UTF-8) lacks no character.
  return SystemOfWideWithLookAlikes(text);
}

std::string SystemOfWideWithLookAlikes(std::u16string_view text) {
  return MultiByteOf(win::kCpAcp, text);
}

bool FitsSystemCodePage(std::u16string_view text) {
  const auto ansi = TheSystem().WideCharToMultiByte(win::kCpAcp, win::kWcNoBestFitChars, text,
                                                    std::nullopt, true);
  if (!ansi || ansi->usedDefaultChar) return false;
  return TheSystem().MultiByteToWideChar(win::kCpAcp, ansi->text) == text;
}

std::string Utf8OfWide(std::u16string_view text) { return MultiByteOf(win::kCpUtf8, text); }

}  // namespace lumbra
