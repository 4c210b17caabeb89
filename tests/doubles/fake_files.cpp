// The recording double's part of the files.
#include "tests/doubles/fake_files.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "tests/doubles/fake_text.h"

namespace lumbra::testing {

using fake_text::Hex;
using fake_text::Id;
using fake_text::Number;
using fake_text::Plain;
using fake_text::Utf16;
using fake_text::Utf8;

namespace {

// Whether `name` matches `pattern`, in which "*" stands for any run of
// characters and "?" for one.
bool Matches(std::string_view pattern, std::string_view name) {
  if (pattern.empty()) return name.empty();
  if (pattern[0] == '*') {
    // Every length of run is tried, from none to the whole name. For "*.tmp" and "a.tmp", skip 0
    // fails on "a" against "." and skip 1 matches. Going up to name.size() itself lets a last "*"
    // match an empty rest.
    for (std::size_t skip = 0; skip <= name.size(); ++skip) {
      if (Matches(pattern.substr(1), name.substr(skip))) return true;
    }
    return false;
  }
  return !name.empty() && (pattern[0] == '?' || pattern[0] == name[0]) &&
         Matches(pattern.substr(1), name.substr(1));
}

}  // namespace

// ---- Files by name: full paths, attributes, security, moves, deletes, searches. ----

std::string FakeFiles::StoredAt(const std::string& path) const {
  // At most one symbolic link is followed, and then one hard link, so a symbolic link may point at
  // a file's second name. A path without links comes back as its plain name whether or not
  // `written` has it, so callers must check that themselves.
  std::string name = Plain(path);
  if (const auto link = symbolicLinks.find(name); link != symbolicLinks.end()) {
    name = Plain(link->second);
  }
  if (const auto link = hardLinks.find(name); link != hardLinks.end()) name = link->second;
  return name;
}

void FakeFiles::Unlink(const std::string& path) {
  const std::string name = Plain(path);
  symbolicLinks.erase(name);
  // A name that is only a hard link takes nothing with it: the file stays under its first name.
  if (hardLinks.erase(name) != 0) return;
  // The first name of a file that has others: the next takes the file.
  std::string heir;
  // The first other name in map order becomes the new first name, and the rest are pointed at it.
  // With b and c both leading to a, unlinking a makes b the heir: b's own entry is dropped below,
  // c leads to b, and b gets a's content.
  for (auto& [other, first] : hardLinks) {
    if (first != name) continue;
    if (heir.empty()) heir = other;
    first = heir;
  }
  // The entry in `written` is left in place here; MoveFileExW then writes over it and DeleteFileW
  // erases it.
  if (heir.empty()) return;
  hardLinks.erase(heir);
  written[heir] = written[name];
  if (const auto it = security.find(name); it != security.end()) security[heir] = it->second;
}

std::optional<std::u16string> FakeFiles::GetFullPathNameW(const std::u16string& path) {
  Record("GetFullPathNameW " + Utf8(path));
  const auto slash = [](char16_t c) { return c == u'\\' || c == u'/'; };
  // This must come before the test for a single slash, or a path such as "\\server\share" would
  // get a drive put before it. Paths that are already full come back unchanged, with no "." or
  // ".." worked out.
  if (path.size() >= 2 && slash(path[0]) && slash(path[1])) return path;
  if (path.size() >= 3 && path[1] == u':' && slash(path[2])) return path;
  // A rooted path takes only the drive, the first two units of currentFolder: "\a.txt" becomes
  // "C:\a.txt", while "a.txt" becomes "C:\work\a.txt".
  if (!path.empty() && slash(path[0])) return currentFolder.substr(0, 2) + path;
  return currentFolder + u"\\" + path;
}

std::uint32_t FakeFiles::GetFileAttributesW(const std::u16string& wide) {
  const std::string path = Plain(Utf8(wide));
  Record("GetFileAttributesW " + Utf8(wide), path);
  // What the test set for this very name wins, then an entry of `files`, such as a folder. Links
  // are followed only for the last question, whether the file exists at all.
  if (const auto it = attributes.find(path); it != attributes.end()) return it->second;
  if (const auto it = files.find(path); it != files.end()) return it->second.attributes;
  return written.contains(StoredAt(path)) ? win::kFileAttributeNormal : win::kInvalidFileAttributes;
}

std::optional<std::string> FakeFiles::GetFileSecurityW(const std::u16string& wide,
                                                       std::uint32_t information) {
  const std::string path = Plain(Utf8(wide));
  Record("GetFileSecurityW " + Utf8(wide) + " " + Hex(information), path);
  const std::string stored = StoredAt(path);
  if (securityUnreadable || !written.contains(stored)) {
    lastError_ = securityUnreadable ? 5 : win::kErrorFileNotFound;
    return std::nullopt;
  }
  // The descriptor is kept under the stored name, so all hard links of a file answer with the same
  // one.
  const auto it = security.find(stored);
  return it != security.end() ? it->second : inheritedSecurity;
}

bool FakeFiles::MoveFileExW(const std::u16string& from, const std::u16string& to,
                            std::uint32_t flags) {
  const std::string source = Plain(Utf8(from));
  const std::string target = Plain(Utf8(to));
  Record("MoveFileExW " + Utf8(from) + " " + Utf8(to) + " " + Hex(flags), target);
  // Entries of openedAs_ outlive their handles, so out_ tells which are still open. An open handle
  // on the source, on the target or on the target's own file is noted as a problem, but the move
  // goes on.
  for (const auto& [id, path] : openedAs_) {
    if (out_.contains(id) && (path == source || path == target || filePaths_[id] == target)) {
      problems_.push_back("MoveFileExW of " + path + ", which is open");
    }
  }
  const auto entry = files.find(target);
  // Everything that can refuse the move is asked before anything changes, so a refused move leaves
  // both names as they were.
  if (moveFails || !written.contains(source) || readOnly.contains(target) ||
      (entry != files.end() && (entry->second.attributes & win::kFileAttributeDirectory))) {
    lastError_ = 5;
    return false;
  }
  // The name is replaced, a link or not: the file it led to stays as it was.
  Unlink(target);
  // Unlink has to come first: it hands the target's old content to the target's other names, which
  // would otherwise receive the new content.
  written[target] = written[source];
  written.erase(source);
  if (const auto it = security.find(source); it != security.end()) {
    security[target] = it->second;
    security.erase(it);
  } else {
    // Without this the moved file would keep answering with the descriptor of the file it
    // replaced.
    security.erase(target);
  }
  return true;
}

bool FakeFiles::DeleteFileW(const std::u16string& wide) {
  const std::string path = Plain(Utf8(wide));
  Record("DeleteFileW " + Utf8(wide), path);
  // Only the link goes; the file it leads to stays.
  if (symbolicLinks.erase(path) != 0) return true;
  if (!written.contains(StoredAt(path))) return false;
  // Asked before Unlink, which erases the entry. When true, `path` is the name in `written`, and
  // its content and descriptor go below; if the file had other names, Unlink has by then copied it
  // to the heir.
  const bool oneName = !hardLinks.contains(path);
  Unlink(path);
  if (oneName) {
    written.erase(path);
    security.erase(path);
  }
  return true;
}

FoundFile FakeFiles::FindFirstFileA(const std::string& path) {
  Record("FindFirstFileA " + path);
  const auto it = files.find(path);
  if (it == files.end()) return {};
  return {FindHandle(Give("search", path)), it->second.attributes};
}

FoundFileW FakeFiles::FindFirstFileW(const std::u16string& wide) {
  const std::string pattern = Plain(Utf8(wide));
  Record("FindFirstFileW " + Utf8(wide), pattern);
  // For "C:\work\*.tmp" the last backslash is at 7, so cut is 8 and the name part is "*.tmp". With
  // no backslash, npos + 1 wraps to 0 and the whole pattern is the name part.
  const std::size_t cut = pattern.rfind('\\') + 1;
  std::vector<FoundEntry> entries;
  for (const auto& [path, content] : written) {
    // The min keeps substr from throwing on a path shorter than the folder part; the comparison
    // below then drops that path. A name with a further backslash lies in a subfolder, which a
    // search does not enter.
    const std::string name = path.substr(std::min(cut, path.size()));
    if (path.compare(0, cut, pattern, 0, cut) != 0 || name.find('\\') != std::string::npos ||
        !Matches(pattern.substr(cut), name)) {
      continue;
    }
    const auto time = lastWriteTimes.find(path);
    entries.push_back(
        {Utf16(name), win::kFileAttributeNormal, time == lastWriteTimes.end() ? 0 : time->second});
  }
  // A search that finds nothing gives out no handle, so there is nothing to close.
  if (entries.empty()) {
    lastError_ = win::kErrorFileNotFound;
    return {};
  }
  const std::uintptr_t id = Give("search", pattern);
  FoundFileW found{FindHandle(id), entries.front()};
  // The first entry went back with the handle; FindNextFileW hands out the rest, in the order of
  // `written`, and then nullopt. The search stays open until FindClose.
  found_[id].assign(entries.begin() + 1, entries.end());
  return found;
}

std::optional<FoundEntry> FakeFiles::FindNextFileW(FindHandle search) {
  Record("FindNextFileW");
  const auto id = Id(search);
  if (!out_.contains(id) || out_[id].kind != "search") {
    problems_.push_back("FindNextFileW of a handle that is not an open search");
    return std::nullopt;
  }
  std::vector<FoundEntry>& entries = found_[id];
  if (entries.empty()) return std::nullopt;
  FoundEntry entry = entries.front();
  entries.erase(entries.begin());
  return entry;
}

void FakeFiles::FindClose(FindHandle search) {
  Record("FindClose");
  TakeBack(Id(search), "search", "FindClose");
}

// ---- Open files: opened by their UTF-16 names, read, written, cut. ----

const std::string* FakeFiles::FileOf(FileHandle file, std::string_view by) {
  const auto id = Id(file);
  // The contains test must come first: out_[id] on an unknown id would add an empty resource,
  // which ExpectBalanced would report as not released.
  if (!out_.contains(id) || out_[id].kind != "file") {
    problems_.push_back(std::string(by) + " on a handle that is not an open file");
    return nullptr;
  }
  return &filePaths_[id];
}

FileHandle FakeFiles::CreateFileW(const std::u16string& wide, std::uint32_t access,
                                  std::uint32_t share, std::uint32_t disposition,
                                  std::uint32_t attributes) {
  const std::string given = Utf8(wide);
  const std::string path = Plain(given);
  Record("CreateFileW " + given + " " + Hex(access) + " " + Hex(share) + " " + Hex(disposition) +
             " " + Hex(attributes),
         path);
  const std::string stored = StoredAt(path);
  const auto error = openErrors.find(path);
  const auto entry = files.find(path);
  // An error set by the test wins over the other outcomes, even for a file that does not exist. It
  // is looked up by the name given, not by the file a link leads to.
  if (error != openErrors.end()) {
    lastError_ = error->second;
    return win::kInvalidFile;
  }
  if (entry != files.end() && (entry->second.attributes & win::kFileAttributeDirectory)) {
    lastError_ = 5;  // ERROR_ACCESS_DENIED, as the system gives for a folder
    return win::kInvalidFile;
  }
  // Either the link's name or the file's own may be marked read-only. Opening for reading alone
  // still works.
  if ((access & (win::kGenericWrite | win::kFileAppendData)) &&
      (readOnly.contains(path) || readOnly.contains(stored))) {
    lastError_ = 5;  // ERROR_ACCESS_DENIED
    return win::kInvalidFile;
  }
  if (disposition == win::kOpenExisting && !written.contains(stored)) {
    lastError_ = win::kErrorFileNotFound;
    return win::kInvalidFile;
  }
  const std::uintptr_t id = Give("file", path);
  // A handle keeps two names: the stored one, fixed at opening, finds the content, and the opened
  // one serves the record, the check in MoveFileExW and the final path.
  filePaths_[id] = stored;
  openedAs_[id] = path;
  if (disposition == win::kCreateAlways) {
    written[stored].clear();  // created anew, or cut to nothing
  }
  // A handle that may only append writes at the file's end (which stays put
  // while the handle is open, none sharing it).
  readAt_[id] = (access & win::kFileAppendData) && !(access & win::kGenericWrite)
                    ? written[stored].size()
                    : 0;
  return FileHandle(id);
}

Transfer FakeFiles::ReadFile(FileHandle file, std::span<char> data) {
  // Recorded before the handle is checked, so a call on a bad handle is seen too. A closed handle
  // still gives its file's name, as CloseHandle leaves openedAs_ alone.
  Record("ReadFile", openedAs_[Id(file)]);
  const std::string* stored = FileOf(file, "ReadFile");
  if (!stored) return {};
  if (readFails) return {};
  const auto id = Id(file);
  const std::string& content = written[*stored];
  // The place may lie past the end if the file was cut meanwhile; without the min, the subtraction
  // below would wrap. Reading 10 bytes into a buffer of 4 gives 4, 4, 2 and then a success with 0,
  // which marks the end.
  const std::size_t at = std::min(readAt_[id], content.size());
  const std::size_t n = std::min(data.size(), content.size() - at);
  std::memcpy(data.data(), content.data() + at, n);
  readAt_[id] = at + n;
  return {true, static_cast<std::uint32_t>(n)};
}

Transfer FakeFiles::WriteFile(FileHandle file, std::span<const char> data) {
  Record("WriteFile " + Number(data.size()), openedAs_[Id(file)]);
  const std::string* stored = FileOf(file, "WriteFile");
  if (!stored) return {};
  std::size_t count = data.size();
  switch (writeOutcome) {
    case WriteOutcome::kAll:
      break;
    case WriteOutcome::kShort:
      // The write still succeeds, one byte short, so only the count tells the caller. The test for
      // empty data keeps 0 - 1 from wrapping.
      count = data.empty() ? 0 : data.size() - 1;
      break;
    case WriteOutcome::kRefused:
      return {};
  }
  // Over the bytes at the file's place, and on past its end.
  std::string& content = written[*stored];
  std::size_t& at = readAt_[Id(file)];
  // The file only grows here: 4 bytes at place 8 of a 10-byte file make it 12, but 2 bytes at
  // place 0 leave the old last 8 until SetEndOfFile cuts them.
  if (content.size() < at + count) content.resize(at + count);
  content.replace(at, count, data.data(), count);
  at += count;
  return {true, static_cast<std::uint32_t>(count)};
}

bool FakeFiles::SetEndOfFile(FileHandle file) {
  Record("SetEndOfFile", openedAs_[Id(file)]);
  const std::string* stored = FileOf(file, "SetEndOfFile");
  if (!stored) return false;
  written[*stored].resize(readAt_[Id(file)]);
  return true;
}

bool FakeFiles::FlushFileBuffers(FileHandle file) {
  Record("FlushFileBuffers", openedAs_[Id(file)]);
  return out_.contains(Id(file));
}

std::optional<FileInformation> FakeFiles::GetFileInformationByHandle(FileHandle file) {
  Record("GetFileInformationByHandle", openedAs_[Id(file)]);
  const std::string* stored = FileOf(file, "GetFileInformationByHandle");
  if (!stored) return std::nullopt;
  // One file, whatever name it was opened by: its stored name tells it.
  FileInformation information{win::kFileAttributeNormal, 1, 1, std::hash<std::string>{}(*stored)};
  // Attributes set for the name opened win over those set for the stored name.
  for (const std::string& name : {openedAs_[Id(file)], *stored}) {
    if (const auto it = attributes.find(name); it != attributes.end()) {
      information.attributes = it->second;
      break;
    }
  }
  // The count starts at 1 for the stored name, so a file with two hard links reports 3.
  for (const auto& [other, first] : hardLinks) {
    if (first == *stored) ++information.numberOfLinks;
  }
  return information;
}

std::optional<std::u16string> FakeFiles::GetFinalPathNameByHandleW(
    GetFinalPathNameByHandleEntry entry, FileHandle file) {
  Record("GetFinalPathNameByHandleW", openedAs_[Id(file)]);
  ExpectEntry(entry.address, "GetFinalPathNameByHandleW");
  if (!FileOf(file, "GetFinalPathNameByHandleW")) return std::nullopt;
  const std::string& opened = openedAs_[Id(file)];
  const auto link = symbolicLinks.find(opened);
  // A file opened by a hard link gives that name, not the stored one. Plain comes before the
  // prefix is added, so that a link target written with "\\?\" does not get it twice.
  return u"\\\\?\\" + Utf16(link != symbolicLinks.end() ? Plain(link->second) : opened);
}

void FakeFiles::CloseHandle(FileHandle file) {
  Record("CloseHandle file", openedAs_[Id(file)]);
  TakeBack(Id(file), "file", "CloseHandle");
}

}  // namespace lumbra::testing
