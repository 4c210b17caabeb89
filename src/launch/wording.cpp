// A text the launcher shows, in the code pages of its pieces.
#include "launch/wording.h"

#include "platform/platform.h"

namespace lumbra {

namespace {

// Keeps a text as pieces in order, each with its own code page, so that the launcher's words and
// the system's ANSI text can share one message. Bytes joins the pieces unconverted, while Wide
// converts each by its page before joining.
constexpr std::uint32_t kOwnCodePage = 932;

}  // namespace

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
    // With pieces of 5 and 4 bytes, a size of 7 keeps the first and cuts the second to 2. An exact
    // fit stops here too, dropping the pieces behind it.
    if (piece->bytes.size() >= size) {
      piece->bytes.resize(size);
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
    // A piece that fails to convert adds nothing; the others still appear.
    wide += Sys().MultiByteToWideChar(piece.codePage, piece.bytes).value_or(u"");
  }
  return wide;
}

std::u16string WideOfSystem(std::string_view bytes) { return Wording().System(bytes).Wide(); }

std::string SystemOfWide(std::u16string_view text) {
  // Characters the code page lacks become "?" rather than a look-alike.
  const auto ansi =
      Sys().WideCharToMultiByte(win::kCpAcp, win::kWcNoBestFitChars, text, "?", nullptr);
  if (ansi) return *ansi;
  // A code page that takes no such choice (UTF-8) lacks no character.
  return Sys().WideCharToMultiByte(win::kCpAcp, 0, text, nullptr, nullptr).value_or("");
}

}  // namespace lumbra
