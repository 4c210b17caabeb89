// A text the launcher shows: its own words, in code page 932, and the
// system's (paths, names), in the ANSI code page. Each piece keeps its bytes
// and its code page, so that the text reads right through the wide
// functions whatever the system's code page is.
//
// Every conversion of the launcher between code pages is made here, each by
// the one rule that its use needs; the platform only forwards them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumbra {

class Wording {
 public:
  // Made, copied and ended by the code in wording.cpp, not inline at each of
  // the many places that make a text.
  Wording();
  // A text of the launcher's own (bytes of code page 932; ASCII included).
  explicit Wording(std::string_view own);
  Wording(const Wording&);
  Wording(Wording&&) noexcept;
  Wording& operator=(const Wording&);
  Wording& operator=(Wording&&) noexcept;
  ~Wording();

  // Appends words of the launcher's own (code page 932), or the system's
  // (the ANSI code page: paths, names, its messages).
  Wording& Own(std::string_view bytes);
  Wording& System(std::string_view bytes);
  Wording& Append(const Wording& more);

  // The pieces' bytes as one text.
  std::string Bytes() const;
  // Keeps at most the first `size` bytes, and no part of a character: a
  // double-byte character that the cut would halve goes whole.
  void CutTo(std::size_t size);
  // The text in UTF-16: each piece decoded from its own code page.
  std::u16string Wide() const;

 private:
  struct Piece {
    std::string bytes;
    std::uint32_t codePage;
  };
  std::vector<Piece> pieces_;
};

// The system's bytes (the ANSI code page) in UTF-16.
std::u16string WideOfSystem(std::string_view bytes);

// UTF-16 in the ANSI code page, each character that the code page lacks as
// "?", never as a look-alike.
std::string SystemOfWide(std::u16string_view text);

// UTF-16 in the ANSI code page as the system's ANSI calls convert it: a
// character that the code page lacks as its look-alike where it has one.
std::string SystemOfWideWithLookAlikes(std::u16string_view text);

// Whether `text` goes into the ANSI code page and back unchanged: every
// character is the code page's own, none stands for a look-alike.
bool FitsSystemCodePage(std::u16string_view text);

// UTF-16 in UTF-8; empty when the system refuses it (a lone surrogate).
std::string Utf8OfWide(std::u16string_view text);

}  // namespace lumbra
