// The settings file's text: its encoding, a value read as the profile
// routines read it, and the one edit, byte for byte.
#include "locate/settings_file.h"

#include <optional>
#include <string>

#include "launcher_test.h"

namespace lumbra::testing {
namespace {

using SettingsFileTest = LauncherTest;

// How the profile routines read a file: names in any case of A to Z, blanks
// trimmed, quotes taken off, the first section and key of a name, NUL ends.
TEST_F(SettingsFileTest, ReadsAsTheProfileRoutinesRead) {
  // Both bytes of each character have to come back in the value: code that took the trail byte
  // 0x5C for a real backslash could split or alter the path.
  const std::string kanji = Cp932("表示");  // 0x95 0x5C: a trail byte that is "\\"
  // Each row is a whole file asked for the same key, gvim_fullpath in Initialize. The search ends
  // at the first section of that name: with x=1 there and the path in a second [Initialize], the
  // result is nullopt, not "b".
  struct {
    const char* name;
    // Rows with a NUL inside give the string's length, since a plain literal would end at the NUL.
    // For "[Initialize]\r\ngvim_fullpath=a\0b\r\n" that is 14 + 14 + 3 + 2 = 33 bytes; change the
    // text and the count must change too.
    std::string file;
    // nullopt means that no such key was found, which is not the same as a key whose value is
    // empty.
    std::optional<std::string> value;
  } const cases[] = {
      {"names in any case", "[INITIALIZE]\r\nGvim_FullPath=a\r\n", "a"},
      {"blanks around everything",
       " \t\x1A[ Initialize\x1A ]\r\n\v gvim_fullpath \x1A\t=  a b \f\x1A\r\n", "a b"},
      {"LF line ends", "[Initialize]\ngvim_fullpath=a\n", "a"},
      {"CR line ends", "[Initialize]\rgvim_fullpath=a\r", "a"},
      {"no line end at the end", "[Initialize]\r\ngvim_fullpath=a", "a"},
      {"double quotes", "[Initialize]\r\ngvim_fullpath=\"C:\\a b\\gvim.exe\"\r\n",
       "C:\\a b\\gvim.exe"},
      {"single quotes", "[Initialize]\r\ngvim_fullpath='a'\r\n", "a"},
      {"quotes that do not match", "[Initialize]\r\ngvim_fullpath=\"a'\r\n", "\"a'"},
      {"a lone quote", "[Initialize]\r\ngvim_fullpath=\"\r\n", "\""},
      {"the first key of the name", "[Initialize]\r\ngvim_fullpath=a\r\ngvim_fullpath=b\r\n", "a"},
      {"the first section of the name",
       "[Initialize]\r\nx=1\r\n[Other]\r\n[Initialize]\r\ngvim_fullpath=b\r\n", std::nullopt},
      {"a comment is a key of another name", "[Initialize]\r\n;gvim_fullpath=a\r\n", std::nullopt},
      {"keys before any section", "gvim_fullpath=a\r\n[Initialize]\r\n", std::nullopt},
      {"a \"[\" line without \"]\" is a key", "[Initialize]\r\n[gvim_fullpath=a\r\n", std::nullopt},
      {"the last \"]\" closes the name", "[Initialize]]\r\ngvim_fullpath=a\r\n", std::nullopt},
      {"text after \"]\"", "[Initialize] x\r\ngvim_fullpath=a\r\n", "a"},
      {"a NUL ends the value", std::string("[Initialize]\r\ngvim_fullpath=a\0b\r\n", 33), "a"},
      {"a NUL ends the name", std::string("[Initialize]\r\ngvim_fullpath\0x=a\r\n", 33), "a"},
      {"the first \"=\"", "[Initialize]\r\ngvim_fullpath==a=b\r\n", "=a=b"},
      {"a trail byte that is \"\\\"", "[Initialize]\r\ngvim_fullpath=C:\\" + kanji + "\r\n",
       "C:\\" + kanji},
      {"a lead byte takes the line feed after it", "[Initialize]\r\nx=\x81\ngvim_fullpath=a\r\n",
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Under kAnsi the scan goes by characters, not bytes. In "x=\x81\ngvim_fullpath=a" the lead
    // byte 0x81 pairs with the line feed, so the line of x runs on through "gvim_fullpath=a" and
    // the key is not found.
    EXPECT_EQ(FindValue(c.file, FileEncoding::kAnsi, "Initialize", "gvim_fullpath"), c.value);
  }
}

// A byte order mark decides first, even when the bytes after it are not valid UTF-8. Without one,
// a file counts as UTF-8 only if it is valid as a whole and has a byte above ASCII, so pure ASCII
// and an empty file come out as kAnsi.
TEST(SettingsEncoding, ByTheByteOrderMarkElseUtf8WhenItIsUtf8AndNotAscii) {
  struct {
    const char* name;
    // The refused sequences sit at the edges of what UTF-8 allows. E0 9F BF would give U+07FF,
    // which fits in two bytes; F0 8F BF BF gives U+FFFF, which fits in three; ED A0 80 gives
    // U+D800, the first surrogate; F4 90 80 80 gives 0x110000, one past the last code point.
    std::string bytes;
    FileEncoding encoding;
  } const cases[] = {
      {"empty", "", FileEncoding::kAnsi},
      {"ASCII", "[Initialize]\r\n", FileEncoding::kAnsi},
      {"code page 932", "[\x95\x5C]", FileEncoding::kAnsi},
      {"code page 1252", "C:\\Jos\xE9", FileEncoding::kAnsi},
      {"UTF-8", "C:\\\xE8\xA1\xA8", FileEncoding::kUtf8},
      {"UTF-8 of four bytes", "\xF0\x9F\x98\x80", FileEncoding::kUtf8},
      // Of two bytes, only C0 and C1 lead an overlong form: bytes that UTF-8
      // never has, refused as such.
      {"a lead byte of two that only an overlong form has (C0)", "\xC0\x80", FileEncoding::kAnsi},
      {"a lead byte of two that only an overlong form has (C1)", "\xC1\xBF", FileEncoding::kAnsi},
      {"an overlong form of three bytes", "\xE0\x9F\xBF", FileEncoding::kAnsi},
      {"an overlong form of four bytes", "\xF0\x8F\xBF\xBF", FileEncoding::kAnsi},
      {"a surrogate", "\xED\xA0\x80", FileEncoding::kAnsi},
      {"above U+10FFFF", "\xF4\x90\x80\x80", FileEncoding::kAnsi},
      {"a cut sequence", "a\xE8\xA1", FileEncoding::kAnsi},
      {"UTF-8 with its mark", "\xEF\xBB\xBF[a]", FileEncoding::kUtf8Bom},
      {"UTF-8's mark before bytes that are not UTF-8", "\xEF\xBB\xBF\x95\x5C",
       FileEncoding::kUtf8Bom},
      {"UTF-16 little-endian", "\xFF\xFE[\0", FileEncoding::kUtf16Le},
      {"UTF-16 big-endian", "\xFE\xFF\0[", FileEncoding::kUtf16Be},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EncodingOf(c.bytes), c.encoding);
  }
}

// The one edit of a file: exact bytes.
TEST_F(SettingsFileTest, TheEditChangesTheValueAndNothingElse) {
  // The value goes in without quotes, and blanks around the old one stay. Where there is no old
  // value, it goes directly after "=", before any blanks: "=  " becomes "=NEW  ".
  struct {
    const char* name;
    std::string before;
    // Added lines take the line end the file already uses, and CR LF when it has none. A key added
    // at the end of a file without a final line end gets none after it either, while an added
    // section does end its last line.
    std::string after;
  } const cases[] = {
      {"the value in place, blanks and other lines kept",
       "; mine\n\n[Other]\nk = v\n[Initialize]\n  gvim_fullpath =  old  \n\ndebug=1\n",
       "; mine\n\n[Other]\nk = v\n[Initialize]\n  gvim_fullpath =  NEW  \n\ndebug=1\n"},
      {"a quoted value replaced whole", "[Initialize]\r\ngvim_fullpath=\"old\"\r\n",
       "[Initialize]\r\ngvim_fullpath=NEW\r\n"},
      {"an empty value", "[Initialize]\r\ngvim_fullpath=\r\n",
       "[Initialize]\r\ngvim_fullpath=NEW\r\n"},
      {"blanks only after \"=\"", "[Initialize]\r\ngvim_fullpath=  \r\n",
       "[Initialize]\r\ngvim_fullpath=NEW  \r\n"},
      {"a value after a NUL goes with it", std::string("[Initialize]\ngvim_fullpath=a\0b\n", 31),
       "[Initialize]\ngvim_fullpath=NEW\n"},
      {"a key without \"=\"", "[Initialize]\r\ngvim_fullpath  \r\n",
       "[Initialize]\r\ngvim_fullpath=NEW  \r\n"},
      {"the key added after the section's last line, in the file's line ends",
       "[Initialize]\ndebug=1  \n\n[Other]\nk=v\n",
       "[Initialize]\ndebug=1  \ngvim_fullpath=NEW\n\n[Other]\nk=v\n"},
      {"the key added to a section that ends the file without a line end",
       "[Initialize]\r\ndebug=1", "[Initialize]\r\ndebug=1\r\ngvim_fullpath=NEW"},
      {"the section added at the end", "[Other]\rk=v\r",
       "[Other]\rk=v\r[Initialize]\rgvim_fullpath=NEW\r"},
      {"the section added after a last line without a line end", "[Other]\r\nk=v",
       "[Other]\r\nk=v\r\n[Initialize]\r\ngvim_fullpath=NEW\r\n"},
      {"an empty file", "", "[Initialize]\r\ngvim_fullpath=NEW\r\n"},
      // A NUL keeps the lead byte from taking the line end, and its value as it was.
      {"a lead byte alone at the end", "[Other]\nk=\x81",
       std::string("[Other]\nk=\x81\0\n[Initialize]\ngvim_fullpath=NEW\n", 44)},
      {"a lead byte alone at the end of the section", "[Initialize]\nk=\x81",
       std::string("[Initialize]\nk=\x81\0\ngvim_fullpath=NEW", 35)},
      {"the first of two keys", "[initialize]\ngvim_fullpath=a\ngvim_fullpath=b\n",
       "[initialize]\ngvim_fullpath=NEW\ngvim_fullpath=b\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the first matching key changes; a second one of the same name stays, as reading would
    // not reach it.
    EXPECT_EQ(WithValue(c.before, FileEncoding::kAnsi, "Initialize", "gvim_fullpath", "NEW"),
              c.after);
  }
}

// A UTF-16 file of odd length: its last byte is no part of its text, and
// stays after it; every edit goes in between, on a code unit's boundary.
TEST(SettingsEdit, AUtf16FileOfOddLengthKeepsWholeUnitsAndItsLastByteAfterTheText) {
  // Rows hold text only. The mark, the byte order and the odd last byte are added in the loop, so
  // one table serves both byte orders.
  struct {
    const char* name;
    std::u16string before;
    std::u16string after;
  } const cases[] = {
      {"the key added to a section that ends the file", u"[Initialize]\r\na=b",
       u"[Initialize]\r\na=b\r\ngvim_fullpath=NEW"},
      {"the value replaced at the end", u"[Initialize]\r\ngvim_fullpath=old",
       u"[Initialize]\r\ngvim_fullpath=NEW"},
      {"a key without \"=\" at the end", u"[Initialize]\r\ngvim_fullpath",
       u"[Initialize]\r\ngvim_fullpath=NEW"},
      {"the section added", u"[Other]", u"[Other]\r\n[Initialize]\r\ngvim_fullpath=NEW\r\n"},
      {"only the mark", u"", u"[Initialize]\r\ngvim_fullpath=NEW\r\n"},
  };
  for (const bool bigEndian : {false, true}) {
    const FileEncoding encoding = bigEndian ? FileEncoding::kUtf16Be : FileEncoding::kUtf16Le;
    // WithValue takes the new value in the file's own encoding, while the section and key names
    // are passed as plain ASCII.
    const std::string value = BytesOf(u"NEW", encoding);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (bigEndian ? ", big-endian" : ", little-endian"));
      // The mark and the text make an even number of bytes, so the "x" is half a code unit. With
      // the empty text, the file is the two bytes of the mark and this one.
      const std::string before = Utf16File(c.before, bigEndian) + "x";
      const std::string after = WithValue(before, encoding, "Initialize", "gvim_fullpath", value);
      // Text appended after the "x" would have each of its units shifted by one byte, so the new
      // text must end up before it.
      EXPECT_EQ(after, Utf16File(c.after, bigEndian) + "x");
      // The edited value is the last text in some rows, so this also shows that reading stops
      // before the odd byte.
      EXPECT_EQ(FindValue(after, encoding, "Initialize", "gvim_fullpath"), value);
      // Writing the value a second time must change nothing: the key just added has to be found,
      // not added again.
      EXPECT_EQ(WithValue(after, encoding, "Initialize", "gvim_fullpath", value), after);
    }
  }
  // A key on the last line reads without the byte after it.
  EXPECT_EQ(FindValue(Utf16File(u"[Initialize]\r\ndebug=1", false) + "x", FileEncoding::kUtf16Le,
                      "Initialize", "debug"),
            BytesOf(u"1", FileEncoding::kUtf16Le));
}

}  // namespace
}  // namespace lumbra::testing
