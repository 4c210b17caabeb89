// The settings file beside the launcher: the editor path and the debug switch.
#include "locate/settings.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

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

// The settings file opened, or why not.
struct OpenedFile {
  FileRead outcome = FileRead::kAbsent;
  File file;
};

// The settings file at `path`, opened with `access` and shared with other
// readers and writers, and with a run that puts a new file in its place. A
// missing file, or a folder in its place, is absent: it reads as empty.
OpenedFile OpenSettingsFile(const std::u16string& path, std::uint32_t access) {
  const std::uint32_t share = win::kFileShareRead | win::kFileShareWrite | win::kFileShareDelete;
  File file(
      TheSystem().CreateFileW(path, access, share, win::kOpenExisting, win::kFileAttributeNormal));
  if (file) return {FileRead::kRead, std::move(file)};
  const std::uint32_t error = TheSystem().GetLastError();
  if (error == win::kErrorFileNotFound || error == win::kErrorPathNotFound) return {};
  const std::uint32_t attributes = TheSystem().GetFileAttributesW(path);
  const bool folder =
      attributes != win::kInvalidFileAttributes && (attributes & win::kFileAttributeDirectory) != 0;
  return {folder ? FileRead::kAbsent : FileRead::kRefused, File()};
}

// The whole of an open file, from where it stands; false when a read is refused.
bool ReadWhole(const File& file, std::string& bytes) {
  constexpr std::size_t kChunk = 65536;
  for (;;) {
    const std::size_t size = bytes.size();
    bytes.resize(size + kChunk);
    const Transfer read =
        TheSystem().ReadFile(file.get(), std::span<char>(bytes.data() + size, kChunk));
    bytes.resize(size + (read.succeeded ? read.done : 0));
    if (!read.succeeded) return false;
    if (read.done == 0) return true;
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

// What the settings file is, read from its open handle.
struct FileFacts {
  std::u16string place;  // the file itself, through any symbolic link
  std::uint32_t attributes = win::kFileAttributeNormal;
  std::uint32_t names = 1;  // more than one for a hard-linked file
};

FileFacts FactsOf(const File& file, const std::u16string& path) {
  FileFacts facts{path};
  if (const auto information = TheSystem().GetFileInformationByHandle(file.get())) {
    facts.attributes = information->attributes;
    facts.names = information->numberOfLinks;
  }
  // Looked up at run time, as a system without it has no links to files.
  const ModuleHandle kernel = TheSystem().GetModuleHandleA("kernel32.dll");
  const auto finalPath = kernel == win::kNoModule
                             ? GetFinalPathNameByHandleEntry{}
                             : TheSystem().GetProcAddress<GetFinalPathNameByHandleEntry>(kernel);
  if (finalPath) {
    if (auto place = TheSystem().GetFinalPathNameByHandleW(finalPath, file.get())) {
      facts.place = std::move(*place);
    }
  }
  return facts;
}

// The attributes that a new file takes from CreateFileW; a file with any
// other (compressed, encrypted, sparse...) can only be written in place.
constexpr std::uint32_t kCarriedAttributes = win::kFileAttributeHidden | win::kFileAttributeSystem |
                                             win::kFileAttributeArchive |
                                             win::kFileAttributeNotContentIndexed;
constexpr std::uint32_t kSecurityParts =
    win::kOwnerSecurityInformation | win::kGroupSecurityInformation | win::kDaclSecurityInformation;
constexpr std::u16string_view kTemporaryEnd = u".tmp";

// A file beside the settings file, for the new content: removed again
// unless it has taken the settings file's place.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::u16string path) : path_(std::move(path)) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (!placed_) TheSystem().DeleteFileW(path_);
  }
  const std::u16string& path() const { return path_; }
  void Placed() { placed_ = true; }

 private:
  std::u16string path_;
  bool placed_ = false;
};

// The name of a temporary file beside `place`: `place`.<id>.tmp.
std::u16string TemporaryPath(const std::u16string& place, std::u16string_view id) {
  std::u16string path = place;
  path.append(u".").append(id).append(kTemporaryEnd);
  return path;
}

// The process id in the name of a temporary file of `file` (a file name,
// without its folder): `file`.<id in hexadecimal>.tmp; none for another name.
std::optional<std::uint32_t> TemporaryFileOwner(std::u16string_view name,
                                                std::u16string_view file) {
  if (!name.starts_with(file) || !name.ends_with(kTemporaryEnd)) return std::nullopt;
  name.remove_prefix(file.size());
  name.remove_suffix(kTemporaryEnd.size());
  if (name.size() < 2 || name.size() > 9 || name[0] != u'.') return std::nullopt;
  std::uint32_t id = 0;
  for (const char16_t c : name.substr(1)) {
    const int digit = c >= u'0' && c <= u'9'   ? c - u'0'
                      : c >= u'A' && c <= u'F' ? c - u'A' + 10
                                               : -1;
    if (digit < 0) return std::nullopt;
    id = id << 4 | static_cast<std::uint32_t>(digit);
  }
  return id;
}

// Removes the temporary files that earlier runs left beside `place` when
// they ended between making one and putting it in place: those written
// before this run began, and those of a process that no longer runs. Runs
// write while they hold the mutex that serialises them, so such a file is
// no other run's work in progress.
void RemoveLeftovers(const std::u16string& place) {
  const std::size_t cut = place.rfind(u'\\') + 1;  // npos + 1: no folder
  const std::u16string folder = place.substr(0, cut);
  const std::u16string file = place.substr(cut);
  FoundFileW found = TheSystem().FindFirstFileW(TemporaryPath(place, u"*"));
  const FileSearch search(found.search);
  if (!search) return;
  const std::optional<std::uint64_t> started = TheSystem().GetProcessTimes(win::kCurrentProcess);
  std::optional<std::vector<RunningProcess>> running;
  const auto runs = [&running](std::uint32_t id) {
    if (!running) running = TheSystem().ListProcesses();
    // A refused list holds nothing, not even this process: it tells nothing.
    for (const RunningProcess& process : *running) {
      if (process.processId == id) return true;
    }
    return running->empty();
  };
  for (std::optional<FoundEntry> entry = std::move(found.first); entry;
       entry = TheSystem().FindNextFileW(search.get())) {
    const std::optional<std::uint32_t> owner = TemporaryFileOwner(entry->name, file);
    if (!owner || (entry->attributes & win::kFileAttributeDirectory) != 0) continue;
    if ((started && entry->lastWriteTime < *started) || !runs(*owner)) {
      TheSystem().DeleteFileW(folder + entry->name);
    }
  }
}

// Writes all of `content` to `file`.
bool WriteWhole(const File& file, const std::string& content) {
  const Transfer written = TheSystem().WriteFile(file.get(), content);
  return written.succeeded && written.done == content.size();
}

// Writes `content` over the file at `path`, which stays the file it is: its
// names, links, attributes and security stay as they are. The new bytes go
// in whole before the end is set, so that a write that fails midway leaves
// the file no shorter than either content.
bool WriteInPlace(const std::u16string& path, const std::string& content) {
  File file(TheSystem().CreateFileW(path, win::kGenericWrite, win::kFileShareRead,
                                    win::kOpenExisting, win::kFileAttributeNormal));
  return file && WriteWhole(file, content) && TheSystem().SetEndOfFile(file.get()) &&
         TheSystem().FlushFileBuffers(file.get());
}

enum class Replacement { kPlaced, kFailed, kNoNewFile, kCannotKeep };

// Puts a new file with `content` and `attributes` in place of the file at
// `place`: written whole beside it, then moved over it. With `security`
// given, only when the new file has that security descriptor.
Replacement Replace(const std::u16string& place, const std::string& content,
                    std::uint32_t attributes, const std::optional<std::string>& security) {
  const std::string id = HexDigits(TheSystem().GetCurrentProcessId(), 8);
  TemporaryFile temporary(TemporaryPath(place, std::u16string(id.begin(), id.end())));
  {
    File file(TheSystem().CreateFileW(temporary.path(), win::kGenericWrite, 0, win::kCreateAlways,
                                      attributes));
    if (!file) {
      // Refused, not failed: a full disk must not cost the file its content.
      return TheSystem().GetLastError() == win::kErrorAccessDenied ? Replacement::kNoNewFile
                                                                   : Replacement::kFailed;
    }
    if (!WriteWhole(file, content) || !TheSystem().FlushFileBuffers(file.get()))
      return Replacement::kFailed;
  }
  if (security && TheSystem().GetFileSecurityW(temporary.path(), kSecurityParts) != security) {
    return Replacement::kCannotKeep;
  }
  if (!TheSystem().MoveFileExW(temporary.path(), place,
                               win::kMoveFileReplaceExisting | win::kMoveFileWriteThrough)) {
    return Replacement::kFailed;
  }
  temporary.Placed();
  return Replacement::kPlaced;
}

// Puts `content` in place of the settings file at `path` (`facts`: what
// it is; none when there is no file yet).
//
// A new file put in the old one's place keeps the settings whole through a
// write that fails midway, but it is a new file, so it is put there only
// when it is all the old one was: it goes where the old one lies, through
// any symbolic link, which then leads to it; it takes the old file's
// attributes; and the security descriptor (owner, group, access list) that
// the folder gives it is the old one's, as it is for a file that the user
// made there and left alone. A descriptor is compared, not copied: only an
// administrator may give a file another owner, and a copy can come out
// otherwise than it went in (on a file system that maps rights). Any
// other file (several names, attributes a new file cannot take, a
// descriptor of its own or one that cannot be read) is written in place,
// as is a file in a folder that takes no new file.
bool PutContent(const std::u16string& path, const std::string& content,
                const std::optional<FileFacts>& facts) {
  const std::u16string& place = facts ? facts->place : path;
  RemoveLeftovers(place);
  if (!facts) {
    return Replace(path, content, win::kFileAttributeNormal, std::nullopt) == Replacement::kPlaced;
  }
  const std::uint32_t carried = facts->attributes & kCarriedAttributes;
  const bool keepable =
      facts->names == 1 &&
      (facts->attributes & ~(kCarriedAttributes | win::kFileAttributeNormal)) == 0;
  const std::optional<std::string> security =
      keepable ? TheSystem().GetFileSecurityW(place, kSecurityParts) : std::nullopt;
  if (security) {
    switch (Replace(place, content, carried ? carried : win::kFileAttributeNormal, security)) {
      case Replacement::kPlaced:
        return true;
      case Replacement::kFailed:
        return false;
      case Replacement::kNoNewFile:
      case Replacement::kCannotKeep:
        break;
    }
  }
  return WriteInPlace(path, content);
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
  const OpenedFile opened = OpenSettingsFile(path, win::kGenericRead);
  if (opened.outcome == FileRead::kRefused || (opened.file && !ReadWhole(opened.file, bytes))) {
    Raise<Exception>(Wording().System(SystemOfWide(path)).Own(text::kCannotRead));
  }
  const FileEncoding encoding = EncodingOf(bytes);
  const std::optional<std::string> gvim = ReadValue(bytes, encoding, kGvimPathKey);
  TheRun.GvimPathRead = gvim;
  TheRun.sGvim = gvim.value_or(std::string(kDefaultGvimPath));
  // A relative path's file lies in the launcher's folder: so does its folder.
  TheRun.GvimDir = DirectoryPart(ResolvePath(TheRun.LauncherDir, TheRun.sGvim));
  TheRun.DebugEnabled = DebugSwitchFromText(ReadValue(bytes, encoding, kDebugKey).value_or(""));
}

void SaveSettings(const std::u16string& path) {
  const auto refused = [&path] {
    Raise<Exception>(Wording().System(SystemOfWide(path)).Own(text::kCannotWrite));
  };
  // Read again: the file may have changed since the run read it. Opened for
  // writing too, so that a file that may not be written is refused here,
  // also when the value stays as it is.
  OpenedFile opened = OpenSettingsFile(path, win::kGenericRead | win::kGenericWrite);
  std::string bytes;
  if (opened.outcome == FileRead::kRefused) refused();
  if (opened.file && !ReadWhole(opened.file, bytes)) refused();
  const FileEncoding encoding = EncodingOf(bytes);
  // A value that reads as sGvim stays as it is written, quotes and all.
  if (opened.file && ReadValue(bytes, encoding, kGvimPathKey) == TheRun.sGvim) return;
  std::optional<FileFacts> facts;
  if (opened.file) facts = FactsOf(opened.file, path);
  opened.file.reset();
  const std::string value = encoding == FileEncoding::kAnsi
                                ? TheRun.sGvim
                                : BytesOf(WideOfSystem(TheRun.sGvim), encoding);
  if (!PutContent(path, WithValue(bytes, encoding, kSettingsSection, kGvimPathKey, value), facts)) {
    refused();
  }
}

}  // namespace lumbra
