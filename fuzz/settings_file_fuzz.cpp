// Settings files of any bytes, in any encoding: the one edit the launcher
// makes must read back as the value written and leave every other key as a
// read finds it.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_target.h"
#include "locate/settings_file.h"

namespace lumbra::fuzz {

void FuzzOne(std::span<const std::uint8_t> bytes) {
  Install();
  FuzzedDataProvider input(bytes.data(), bytes.size());
  // A value as a path is: printable ASCII, no blank at either end, no quote
  // at both ends.
  std::string value = input.ConsumeRandomLengthString(40);
  for (char& c : value) c = static_cast<char>(0x21 + static_cast<unsigned char>(c) % 0x5E);
  if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0]) {
    value.back() = 'x';
  }
  const std::string file = input.ConsumeRemainingBytesAsString();

  const FileEncoding encoding = EncodingOf(file);
  const std::string written = encoding == FileEncoding::kAnsi || encoding == FileEncoding::kUtf8 ||
                                      encoding == FileEncoding::kUtf8Bom
                                  ? value
                                  : BytesOf(std::u16string(value.begin(), value.end()), encoding);
  const std::string edited = WithValue(file, encoding, "Initialize", "gvim_fullpath", written);

  // A file without a mark is read by its bytes: once the old value took
  // with it the only bytes that made an ANSI file not UTF-8, or a UTF-8 file
  // not ASCII, it reads as the other, as Notepad would then read it too.
  const auto nonAscii = [](const std::string& bytes) {
    return std::count_if(bytes.begin(), bytes.end(),
                         [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  };
  const bool markless = encoding == FileEncoding::kAnsi || encoding == FileEncoding::kUtf8;
  Check(EncodingOf(edited) == encoding || (encoding == FileEncoding::kAnsi && file.empty()) ||
            (markless && nonAscii(edited) < nonAscii(file)),
        "the file keeps its encoding");
  Check(FindValue(edited, encoding, "Initialize", "gvim_fullpath") == written,
        "the value reads back as written");
  Check(FindValue(edited, encoding, "Initialize", "debug") ==
            FindValue(file, encoding, "Initialize", "debug"),
        "another key reads as before");
  Check(WithValue(edited, encoding, "Initialize", "gvim_fullpath", written) == edited,
        "writing the value again changes nothing");
  Check(edited.size() >= file.size() || FindValue(file, encoding, "Initialize", "gvim_fullpath"),
        "only a value is ever taken out");
}

}  // namespace lumbra::fuzz
