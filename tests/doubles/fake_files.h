// The recording double's part of the files: by name (full paths,
// attributes, security, moves, deletes, searches) and open (read, written,
// cut), with the links and descriptors that a file may have.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tests/doubles/fake_windows.h"

namespace lumbra::testing {

struct FakeFile {
  std::uint32_t attributes = win::kFileAttributeNormal;
};

enum class WriteOutcome { kAll, kRefused, kShort };

class FakeFiles : public FakeWindows {
 public:
  // ---- The script. ----
  std::map<std::string, FakeFile> files;  // what FindFirstFileA finds, by exact path
  // What GetFullPathNameW takes a relative name against.
  std::u16string currentFolder = u"C:\\work";

  // The files that CreateFileW opens, by their names in UTF-8: what a test
  // put there and what the launcher wrote. A folder is an entry of `files`
  // with its attribute.
  std::map<std::string, std::string> written;
  // CreateFileW of these names fails with the error given (32: another
  // program holds the file open without sharing; 5: access denied).
  std::map<std::string, std::uint32_t> openErrors;
  std::map<std::string, std::uint32_t> attributes;  // GetFileAttributesW's, where not normal
  // Files that may be read but not written or replaced (error 5).
  std::set<std::string> readOnly;
  bool readFails = false;  // ReadFile refuses
  bool moveFails = false;  // MoveFileExW refuses
  WriteOutcome writeOutcome = WriteOutcome::kAll;
  // Names that lead to the file of another name (the name in `written`): a
  // hard link, another name of the same file, counted in its number of
  // names; a symbolic link, which opens through to its target, whose path
  // the handle's final path gives. A file moved onto such a name replaces
  // the name itself, as on Windows. A path may begin with "\\?\".
  std::map<std::string, std::string> hardLinks;
  std::map<std::string, std::string> symbolicLinks;
  // Security descriptors by file; a file without one, and a file made new,
  // has the one its folder gives, `inheritedSecurity`.
  std::map<std::string, std::string> security;
  std::string inheritedSecurity = "inherited";
  bool securityUnreadable = false;  // GetFileSecurityW refuses
  // The last write of each file, as a search gives it; 0 where not given.
  std::map<std::string, std::uint64_t> lastWriteTimes;

  // ---- The platform. ----
  // Files by name: full paths, attributes, security, moves, deletes, searches.
  std::optional<std::u16string> GetFullPathNameW(const std::u16string& path) override;
  std::uint32_t GetFileAttributesW(const std::u16string& path) override;
  std::optional<std::string> GetFileSecurityW(const std::u16string& path,
                                              std::uint32_t information) override;
  bool MoveFileExW(const std::u16string& from, const std::u16string& to,
                   std::uint32_t flags) override;
  bool DeleteFileW(const std::u16string& path) override;
  FoundFile FindFirstFileA(const std::string& path) override;
  FoundFileW FindFirstFileW(const std::u16string& pattern) override;
  std::optional<FoundEntry> FindNextFileW(FindHandle search) override;
  void FindClose(FindHandle search) override;

  // Open files: opened by their UTF-16 names, read, written, cut.
  FileHandle CreateFileW(const std::u16string& path, std::uint32_t access, std::uint32_t share,
                         std::uint32_t disposition, std::uint32_t attributes) override;
  Transfer ReadFile(FileHandle file, std::span<char> data) override;
  Transfer WriteFile(FileHandle file, std::span<const char> data) override;
  bool SetEndOfFile(FileHandle file) override;
  bool FlushFileBuffers(FileHandle file) override;
  std::optional<FileInformation> GetFileInformationByHandle(FileHandle file) override;
  std::optional<std::u16string> GetFinalPathNameByHandleW(GetFinalPathNameByHandleEntry entry,
                                                          FileHandle file) override;
  void CloseHandle(FileHandle file) override;

 protected:
  // The file an open handle stands for; notes a problem when it is none.
  const std::string* FileOf(FileHandle file, std::string_view by);
  // The name in `written` whose file `path` leads to, through its links.
  std::string StoredAt(const std::string& path) const;
  // A file's name or link is replaced: other names of it keep their file.
  void Unlink(const std::string& path);

  std::map<std::uintptr_t, std::string> filePaths_;          // file handle -> name in `written`
  std::map<std::uintptr_t, std::string> openedAs_;           // file handle -> the name opened
  std::map<std::uintptr_t, std::size_t> readAt_;             // file handle -> its place in the file
  std::map<std::uintptr_t, std::vector<FoundEntry>> found_;  // search -> entries still to give
};

}  // namespace lumbra::testing
