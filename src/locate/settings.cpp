// The settings file beside the launcher: the editor path and the debug switch.
#include "locate/settings.h"

#include <cstdint>
#include <optional>
#include <span>

#include "common/errors.h"
#include "common/path_text.h"
#include "common/run_state.h"
#include "common/texts.h"
#include "common/wording.h"
#include "locate/settings_file.h"
#include "platform/owned.h"
#include "platform/platform.h"

namespace lumbra {

namespace {

constexpr std::size_t kValueLimit = 2047;  // the bytes of a value that a read gives

enum class FileRead { kRead, kAbsent, kRefused };

// The whole settings file at `path`, opened with `access` and shared with
// other readers and writers, and with a run that puts a new file in its
// place. A missing file, or a folder in its place, is absent: it reads as
// empty.
FileRead ReadSettingsFile(const std::u16string& path, std::uint32_t access, std::string& bytes) {
  const std::uint32_t share = win::kFileShareRead | win::kFileShareWrite | win::kFileShareDelete;
  File file(Sys().CreateFileW(path, access, share, win::kOpenExisting, win::kFileAttributeNormal));
  if (!file) {
    const std::uint32_t error = Sys().GetLastError();
    if (error == win::kErrorFileNotFound || error == win::kErrorPathNotFound)
      return FileRead::kAbsent;
    const std::uint32_t attributes = Sys().GetFileAttributesW(path);
    const bool folder = attributes != win::kInvalidFileAttributes &&
                        (attributes & win::kFileAttributeDirectory) != 0;
    return folder ? FileRead::kAbsent : FileRead::kRefused;
  }
  constexpr std::size_t kChunk = 65536;
  for (;;) {
    const std::size_t size = bytes.size();
    bytes.resize(size + kChunk);
    const Transfer read = Sys().ReadFile(file.get(), std::span<char>(bytes.data() + size, kChunk));
    bytes.resize(size + (read.succeeded ? read.done : 0));
    if (!read.succeeded) return FileRead::kRefused;
    if (read.done == 0) return FileRead::kRead;
  }
}

// The value of `key` in section Initialize, in the ANSI code page, as a read
// of at most 2047 bytes gives it; nothing when the key has none.
std::optional<std::string> ReadValue(const std::string& bytes, FileEncoding encoding,
                                     std::string_view key) {
  std::optional<std::string> value = FindValue(bytes, encoding, kSettingsSection, key);
  if (!value) return value;
  if (encoding != FileEncoding::kAnsi) *value = SystemOfWide(Utf16Of(*value, encoding));
  return CutToCharacters(std::move(*value), kValueLimit);
}

// A file beside the settings file, for the new content: removed again
// unless it has taken the settings file's place.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::u16string path) : path_(std::move(path)) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (!placed_) Sys().DeleteFileW(path_);
  }
  const std::u16string& path() const { return path_; }
  void Placed() { placed_ = true; }

 private:
  std::u16string path_;
  bool placed_ = false;
};

std::u16string HexOf(std::uint32_t number) {
  char16_t digits[8];
  std::size_t at = 8;
  do {
    digits[--at] = u"0123456789ABCDEF"[number & 0xF];
    number >>= 4;
  } while (number != 0);
  return std::u16string(digits + at, digits + 8);
}

// Writes all of `content` to `file`, through to the disk.
bool WriteWhole(const File& file, const std::string& content) {
  const Transfer written = Sys().WriteFile(file.get(), content);
  return written.succeeded && written.done == content.size() && Sys().FlushFileBuffers(file.get());
}

// Puts `content` in place of the file at `path`, whole or not at all: it is
// written to a file of its own beside it, which then replaces it. The
// attributes the user gave the file stay. A folder that takes no new file
// may still let its settings file be written: an existing one is then
// written in place, as the system's profile routines write it.
bool ReplaceFileContent(const std::u16string& path, const std::string& content, bool exists) {
  const std::uint32_t old = Sys().GetFileAttributesW(path);
  const std::uint32_t kept =
      win::kFileAttributeHidden | win::kFileAttributeSystem | win::kFileAttributeArchive;
  const std::uint32_t attributes = old != win::kInvalidFileAttributes && (old & kept) != 0
                                       ? old & kept
                                       : win::kFileAttributeNormal;
  TemporaryFile temporary(path + u"." + HexOf(Sys().GetCurrentProcessId()) + u".tmp");
  {
    File file(
        Sys().CreateFileW(temporary.path(), win::kGenericWrite, 0, win::kCreateAlways, attributes));
    if (!file) {
      // Refused, not failed: a full disk must not cost the file its content.
      if (!exists || Sys().GetLastError() != win::kErrorAccessDenied) return false;
      File same(Sys().CreateFileW(path, win::kGenericWrite, win::kFileShareRead,
                                  win::kTruncateExisting, win::kFileAttributeNormal));
      return same && WriteWhole(same, content);
    }
    if (!WriteWhole(file, content)) return false;
  }
  if (!Sys().MoveFileExW(temporary.path(), path,
                         win::kMoveFileReplaceExisting | win::kMoveFileWriteThrough)) {
    return false;
  }
  temporary.Placed();
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of `text` as a signed 32-bit number; false when it is none.
bool ParseInteger(const std::string& text, std::int64_t& value) {
  std::size_t i = text.find_first_not_of(' ');
  if (i == std::string::npos) return false;

  std::size_t digits = i;
  bool hex = false;
  if (text[i] == '$' || text[i] == 'x' || text[i] == 'X') {
    hex = true;
    digits = i + 1;
  } else if (text[i] == '0' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    digits = i + 2;
  }
  if (hex) {
    if (digits == text.size()) return false;
    std::uint64_t n = 0;
    for (std::size_t k = digits; k < text.size(); ++k) {
      const int d = HexDigit(text[k]);
      if (d < 0) return false;
      n = n * 16 + static_cast<std::uint64_t>(d);
      if (n > 0xFFFFFFFFu) return false;
    }
    value = static_cast<std::int32_t>(static_cast<std::uint32_t>(n));
    return true;
  }

  bool negative = false;
  if (text[i] == '+' || text[i] == '-') {
    negative = text[i] == '-';
    ++digits;
  }
  if (digits == text.size()) return false;
  std::int64_t n = 0;
  for (std::size_t k = digits; k < text.size(); ++k) {
    if (text[k] < '0' || text[k] > '9') return false;
    n = n * 10 + (text[k] - '0');
    if (n > std::int64_t{0x80000000}) return false;
  }
  if (negative) n = -n;
  if (n > 0x7FFFFFFF) return false;
  value = n;
  return true;
}

}  // namespace

bool DebugSwitchFromText(const std::string& text) {
  std::int64_t value = 0;
  return ParseInteger(text, value) && value != 0;
}

void LoadSettings(const std::u16string& path) {
  std::string bytes;
  if (ReadSettingsFile(path, win::kGenericRead, bytes) == FileRead::kRefused) {
    Raise<Exception>(Wording().System(SystemOfWide(path)).Own(text::kCannotRead));
  }
  const FileEncoding encoding = EncodingOf(bytes);
  const std::optional<std::string> gvim = ReadValue(bytes, encoding, kGvimPathKey);
  S.GvimPathRead = gvim;
  S.sGvim = gvim.value_or(std::string(kDefaultGvimPath));
  // A relative path's file lies in the launcher's folder: so does its folder.
  S.GvimDir = DirectoryPart(ResolvePath(S.LauncherDir, S.sGvim));
  S.DebugEnabled = DebugSwitchFromText(ReadValue(bytes, encoding, kDebugKey).value_or(""));
}

void SaveSettings(const std::u16string& path) {
  const auto refused = [&path] {
    Raise<Exception>(Wording().System(SystemOfWide(path)).Own(text::kCannotWrite));
  };
  // Read again: the file may have changed since the run read it. Opened for
  // writing too, so that a file that may not be written is refused here,
  // also when the value stays as it is.
  std::string bytes;
  const FileRead read = ReadSettingsFile(path, win::kGenericRead | win::kGenericWrite, bytes);
  if (read == FileRead::kRefused) refused();
  const FileEncoding encoding = EncodingOf(bytes);
  // A value that reads as sGvim stays as it is written, quotes and all.
  if (read == FileRead::kRead && ReadValue(bytes, encoding, kGvimPathKey) == S.sGvim) return;
  const std::string value =
      encoding == FileEncoding::kAnsi ? S.sGvim : BytesOf(WideOfSystem(S.sGvim), encoding);
  if (!ReplaceFileContent(path, WithValue(bytes, encoding, kSettingsSection, kGvimPathKey, value),
                          read == FileRead::kRead)) {
    refused();
  }
}

}  // namespace lumbra
