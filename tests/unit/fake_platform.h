// A recording double of the platform: it keeps every call in order, answers
// from what the test set up, and tracks every handle, key, library and heap
// block it gave out, so that a test can check each was released exactly once.
// It knows nothing of the launcher's run state.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace lumbra::testing {

// `bytes` converted by iconv from `from` to `to`; nullopt when any of it
// does not convert.
std::optional<std::string> Iconv(const char* to, const char* from, std::string_view bytes);

inline constexpr std::string_view kSystemDir = "C:\\windows\\system32";
inline constexpr std::string_view kPsapiPath = "C:\\windows\\system32\\PSAPI.dll";
inline constexpr std::string_view kComdlgPath = "C:\\windows\\system32\\comdlg32.dll";

struct FakeFile {
  std::uint32_t attributes = win::kFileAttributeNormal;
};

struct FakeRegistryValue {
  long openResult = win::kErrorSuccess;  // anything else: the key cannot be opened
  bool present = true;                   // the default value exists
  std::uint32_t type = win::kRegSz;
  std::string data = "";  // as stored, terminating NUL included when wanted
  bool dataReadFails = false;
};

struct FakeWindow {
  WindowHandle handle{0};
  std::string title = "";
  std::uint32_t processId = 0;  // 0: the window is gone
  bool iconic = false;          // minimised
  bool visible = true;
  bool answers = true;         // its thread answers a message sent to it
  std::string className = "";  // what FindWindowExA looks for, and GetClassNameA gives
  // It exists once the started process has been waited for this many times
  // (a server named while the run waits).
  int existsAfterWaits = 0;
  // `windows` is the z-order, top first; a move to the top takes the window
  // there, but for this many moves, which leave it where it is (as under a
  // window manager, when another editor takes its place above it
  // meanwhile). A window that does not answer makes no move.
  int lostRaises = 0;
  // For this many moves to the top, the window gets there only at the
  // caller's next Sleep (a window manager that restacks it a moment later).
  int lateRaises = 0;
};

struct FakeProcess {
  std::string baseName = "";   // what GetModuleBaseNameA gives; empty: it fails
  std::string imagePath = "";  // what QueryFullProcessImageNameA and W give; empty: they fail
  bool openRefused = false;
  std::uint64_t creation = 0;  // what GetProcessTimes gives
  bool ended = false;          // a wait for it finds it ended
};

struct MessageBoxCall {
  std::string text;     // as the box showed it, in code page 932 ("?" for what it lacks)
  std::string caption;  // likewise
  unsigned type;
  std::u16string wideText;  // as the box was given it
  std::u16string wideCaption;
};

struct ShellExecuteCall {
  bool wide = false;  // ShellExecuteExW; else ShellExecuteExA
  std::string verb;
  std::string file;                       // ShellExecuteExA's
  std::optional<std::string> parameters;  // nullopt: no parameter string
  std::u16string wideFile;                // ShellExecuteExW's
  std::optional<std::u16string> wideParameters;
  int show;
};

enum class WriteOutcome { kAll, kRefused, kShort };

class FakePlatform final : public Platform {
 public:
  FakePlatform();

  // ---- The script. ----
  std::string ownPath = "C:\\tools\\Lumbra.exe";
  // GetModuleFileNameW's; nullopt: ownPath read in the ANSI code page.
  std::optional<std::u16string> ownPathW;
  std::string commandLine = "\"C:\\tools\\Lumbra.exe\"";
  // GetCommandLineW's; nullopt: commandLine read in the ANSI code page.
  std::optional<std::u16string> commandLineW;
  std::string systemDir = std::string(kSystemDir);  // what GetSystemDirectoryA gives
  bool codePage932 = true;                          // else a single-byte code page such as 1252
  bool debuggerPresent = false;
  long filterAnswer = 1;  // EXCEPTION_EXECUTE_HANDLER

  std::map<std::string, FakeFile> files;  // what FindFirstFileA finds, by exact path
  // The default values of the association's key and of the "Open with"
  // entry's key (...\\shell\\edit\\command); ERROR_FILE_NOT_FOUND: no such key.
  FakeRegistryValue registry{.openResult = 2};
  FakeRegistryValue editEntry{.openResult = 2};

  // The environment's variables, which ExpandEnvironmentStringsA puts in
  // place of %NAME%; a name it lacks stays as written, as the system leaves it.
  std::map<std::string, std::string> environment;
  bool expansionFails = false;

  // Libraries LoadLibraryA finds, by exact path, with their entries; and
  // modules already loaded, which GetModuleHandleA finds by name.
  std::map<std::string, std::set<std::string>> libraries;
  std::map<std::string, std::set<std::string>> loadedModules;

  std::optional<std::string> dialogAnswer;  // nullopt: the dialog gives nothing
  std::uint32_t dialogError = 0;            // CommDlgExtendedError then: 0 means cancelled
  std::optional<OpenFileName> dialogSettings;

  std::intptr_t shellExecuteResult = 42;  // above 32: started
  int failStartAt = 0;            // the n-th start (from 1) fails, whatever shellExecuteResult says
  bool startGivesProcess = true;  // a Windows program: its handle comes back
  std::uint32_t inputIdleResult = 0;      // what WaitForInputIdle gives
  std::uint32_t startedProcessId = 7000;  // what GetProcessId gives of a started process
  // How many waits for a started process find it still running; the next
  // one finds it ended.
  int processRunsForWaits = 0;
  // What GetExitCodeProcess gives of a started process; nullopt: it fails.
  std::optional<std::uint32_t> startedExitCode = 0;

  bool mutexRefused = false;                        // CreateMutexA gives none
  std::uint32_t mutexWait = win::kWaitObject0;      // the run mutex's
  std::uint32_t burstLockWait = win::kWaitObject0;  // the burst queue's; every other one is had

  // This process, as GetCurrentProcessId and GetProcessTimes give it.
  std::uint32_t ownProcessId = 0x1234;
  std::uint64_t ownCreation = 1000;
  bool mappingRefused = false;  // CreateFileMappingA gives none
  bool viewRefused = false;     // MapViewOfFile gives none
  // VirtualQuery: the views' pages are only reserved, as in memory another
  // program made with SEC_RESERVE.
  bool viewReserved = false;
  // VirtualQuery: only this many bytes at the start of each view are
  // committed, and the pages after them reserved.
  std::optional<std::size_t> viewCommitted;
  // Named shared memory by name: it outlives the runs of a test, as the
  // system's lives while any run holds it, so that a test can play the
  // other runs of a burst on it.
  std::map<std::string, std::shared_ptr<std::vector<std::uint64_t>>> mappings;
  std::uint32_t tick = 100000;  // GetTickCount; Sleep moves it on
  // The processes a snapshot lists besides this one (C:\\tools\\Lumbra.exe).
  std::vector<RunningProcess> otherProcesses;
  // Called at every wait but the queue's own (the run mutex, a started
  // editor, an opened process, a Sleep): a test plays the other runs of a
  // burst there, as they act while this one waits.
  std::function<void()> meanwhile;

  std::vector<FakeWindow> windows;
  std::map<std::uint32_t, FakeProcess> processes;

  // An editor's server: what it answers to an expression sent to `server`
  // (a result, WM_COPYDATA kind 11); nullopt: no answer at all, as a window
  // that is no editor's server gives none. Unset: no window answers.
  std::function<std::optional<std::string>(WindowHandle server, const std::string& expression)>
      serverAnswer;
  // Servers whose thread takes no message in time (busy or hung).
  std::set<std::uintptr_t> busyServers;
  // Answers to questions that timed out, which a server sends once it gets
  // to them: they come in before its answer to the next question.
  std::vector<std::string> lateAnswers;
  bool messageWindowRefused = false;  // CreateWindowExA gives none
  // What GetFullPathNameW takes a relative name against.
  std::u16string currentFolder = u"C:\\work";

  int failHeapAllocAt = 0;  // the n-th HeapAlloc (from 1) gives null; 0: none does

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

  // Asked at every call; what it gives is kept with the call (MarkAt).
  std::function<std::size_t()> mark = [] { return std::size_t{0}; };

  // ---- What the double saw. ----
  std::vector<MessageBoxCall> messageBoxes;
  std::vector<ShellExecuteCall> shellExecutes;
  std::vector<bool> visitorAnswers;  // one per window EnumWindows visited

  // Every call, in order, as "Name argument ...".
  std::vector<std::string> Calls() const;
  // The calls whose name (first word) is one of `names`.
  std::vector<std::string> CallsNamed(std::initializer_list<std::string_view> names) const;
  // The calls that begin with one of `prefixes`.
  std::vector<std::string> CallsBeginningWith(
      std::initializer_list<std::string_view> prefixes) const;
  // How many calls begin with `prefix`.
  std::size_t CountOf(std::string_view prefix) const;
  // The calls made on the file at `path` or on files whose names begin with
  // it (its temporary files): by name, or through a handle or search of it.
  std::vector<std::string> CallsOnFile(std::string_view path) const;
  // What `mark` gave at the first call that begins with `prefix`; fails the
  // test when there is no such call.
  std::size_t MarkAt(std::string_view prefix) const;

  // Fails the test for every resource not released, or released wrongly.
  void ExpectBalanced() const;

  // ---- The platform. ----
  // This process: its executable, command line, last error, environment, heap.
  std::uint32_t GetModuleFileNameA(std::span<char> path) override;
  std::uint32_t GetModuleFileNameW(std::span<char16_t> path) override;
  std::uint32_t GetCurrentProcessId() override;
  std::string GetCommandLineA() override;
  std::u16string GetCommandLineW() override;
  std::uint32_t GetLastError() override;
  std::uint32_t ExpandEnvironmentStringsA(const std::string& source,
                                          std::span<char> expanded) override;
  char* HeapAlloc(std::size_t size) override;
  void HeapFree(char* block) override;

  // An error that escapes the run: the debugger and the system's own handling.
  bool IsDebuggerPresent() override;
  long UnhandledExceptionFilter(std::uintptr_t place) override;
  void RaiseException(std::uintptr_t place) override;

  // Libraries: the system folder, and libraries loaded at run time.
  std::uint32_t GetSystemDirectoryA(std::span<char> folder) override;
  ModuleHandle LoadLibraryA(const std::string& path) override;
  ModuleHandle GetModuleHandleA(const std::string& name) override;
  void FreeLibrary(ModuleHandle module) override;

 protected:
  std::uintptr_t GetProcAddressOf(ModuleHandle module, const char* name) override;

 public:
  // Other processes: listed, opened, named, waited for.
  std::vector<RunningProcess> NtQuerySystemInformation() override;
  ProcessHandle OpenProcess(std::uint32_t access, bool inherit, std::uint32_t processId) override;
  std::uint32_t GetModuleBaseNameA(GetModuleBaseNameEntry entry, ProcessHandle process,
                                   std::span<char> name) override;
  std::uint32_t QueryFullProcessImageNameA(QueryFullProcessImageNameEntry entry,
                                           ProcessHandle process, std::span<char> path) override;
  std::optional<std::u16string> QueryFullProcessImageNameW(QueryFullProcessImageNameWEntry entry,
                                                           ProcessHandle process) override;
  std::optional<std::uint64_t> GetProcessTimes(ProcessHandle process) override;
  std::uint32_t GetProcessId(ProcessHandle process) override;
  std::uint32_t WaitForInputIdle(ProcessHandle process, std::uint32_t milliseconds) override;
  std::uint32_t WaitForSingleObject(ProcessHandle process, std::uint32_t milliseconds) override;
  std::optional<std::uint32_t> GetExitCodeProcess(ProcessHandle process) override;
  void CloseHandle(ProcessHandle process) override;

  // Windows: the top-level windows, their text, state and place.
  bool EnumWindows(WindowVisitor visit, std::intptr_t value) override;
  WindowHandle FindWindowExA(WindowHandle after, const std::string& className) override;
  int GetWindowTextLengthA(WindowHandle window) override;
  int GetWindowTextA(WindowHandle window, std::span<char> title) override;
  int GetClassNameA(WindowHandle window, std::span<char> className) override;
  std::uint32_t GetWindowThreadProcessId(WindowHandle window) override;
  bool IsIconic(WindowHandle window) override;
  bool IsWindowVisible(WindowHandle window) override;
  void ShowWindowAsync(WindowHandle window, int show) override;
  void SetForegroundWindow(WindowHandle window) override;
  void SetWindowPos(WindowHandle window, WindowHandle insertAfter, std::uint32_t flags) override;
  bool SendMessageTimeoutA(WindowHandle window, std::uint32_t message, std::uint32_t flags,
                           std::uint32_t milliseconds) override;

  // Window messages: WM_COPYDATA between the run and an editor's server.
  WindowHandle CreateWindowExA() override;
  void DestroyWindow(WindowHandle window) override;
  SentMessage SendMessageTimeoutA(WindowHandle window, WindowHandle from, const CopyData& data,
                                  std::uint32_t flags, std::uint32_t milliseconds) override;
  std::vector<CopyData> TakeCopyData(WindowHandle window) override;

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

  // Registry: read only.
  OpenedKey RegOpenKeyExA(RegistryKey root, const std::string& subKey,
                          std::uint32_t access) override;
  QueriedValue RegQueryValueExA(RegistryKey key, const std::string& name,
                                std::span<char> data) override;
  void RegCloseKey(RegistryKey key) override;

  // Shell and dialogs: programs started, the message box, the open-file dialog.
  ShellStart ShellExecuteExA(const std::string& verb, const std::string& file,
                             const std::optional<std::string>& parameters, int show) override;
  ShellStart ShellExecuteExW(const std::u16string& verb, const std::u16string& file,
                             const std::optional<std::u16string>& parameters, int show) override;
  int MessageBoxW(const std::u16string& text, const std::u16string& caption,
                  unsigned type) override;
  std::optional<std::u16string> GetOpenFileNameW(GetOpenFileNameEntry entry,
                                                 const OpenFileName& settings) override;
  std::uint32_t CommDlgExtendedError(CommDlgExtendedErrorEntry entry) override;

  // The mutex that serialises runs.
  MutexHandle CreateMutexA(const std::string& name) override;
  std::uint32_t WaitForSingleObject(MutexHandle mutex, std::uint32_t milliseconds) override;
  void ReleaseMutex(MutexHandle mutex) override;
  void CloseHandle(MutexHandle mutex) override;

  // Shared memory: named, for the runs of one launcher to meet in.
  MappingHandle CreateFileMappingA(const std::string& name, std::uint32_t size) override;
  char* MapViewOfFile(MappingHandle mapping, std::uint32_t size) override;
  std::size_t VirtualQuery(const char* address) override;
  void UnmapViewOfFile(char* view) override;
  void CloseHandle(MappingHandle mapping) override;

  // Time: the system's millisecond count since it started, and a pause.
  std::uint32_t GetTickCount() override;
  void Sleep(std::uint32_t milliseconds) override;

  // Code pages: the ANSI code page's lead bytes, and conversions.
  bool IsDBCSLeadByte(unsigned char byte) override;
  std::optional<std::u16string> MultiByteToWideChar(std::uint32_t codePage,
                                                    std::string_view text) override;
  std::optional<ConvertedText> WideCharToMultiByte(std::uint32_t codePage, std::uint32_t flags,
                                                   std::u16string_view text,
                                                   std::optional<char> defaultChar,
                                                   bool askUsedDefaultChar) override;

 private:
  struct Call {
    std::string text;
    std::size_t mark;
    std::string file;  // the file it was made on, without "\\?\"; empty for others
  };
  // A resource the double gave out and not yet taken back.
  struct Resource {
    std::string kind;  // "search", "process", "file", "key", "library"
    std::string what;  // for messages: the path, the process id...
  };

  void Record(std::string text, std::string file = {});
  // The file an open handle stands for; notes a problem when it is none.
  const std::string* FileOf(FileHandle file, std::string_view by);
  // The name in `written` whose file `path` leads to, through its links.
  std::string StoredAt(const std::string& path) const;
  // A file's name or link is replaced: other names of it keep their file.
  void Unlink(const std::string& path);
  std::uintptr_t Give(std::string kind, std::string what);
  // Takes back a resource of `kind`; notes a problem when it is not out.
  std::optional<Resource> TakeBack(std::uintptr_t id, std::string_view kind, std::string_view by);
  // Notes a problem unless `address` is the entry `name` that the double gave out.
  void ExpectEntry(std::uintptr_t address, std::string_view name);
  bool IsHeapBlock(std::span<const char> buffer) const;
  const FakeProcess* ProcessOf(ProcessHandle handle);
  // The code page the double's ANSI code page stands for, as iconv names it.
  const char* CodePageName(std::uint32_t codePage) const;
  // A start of either form: noted, and answered as the double is set to.
  ShellStart Started(ShellExecuteCall call);
  const FakeWindow* WindowOf(WindowHandle window) const;  // null when there is none
  // The value that a key of this name holds: the edit entry's or the association's.
  const FakeRegistryValue& RegistryValueAt(const std::string& subKey) const;
  // Copies `text` into `buffer` as the system does: cut to one unit less than
  // its size and NUL-terminated; gives the units copied.
  template <typename Char>
  static std::uint32_t CopyOut(std::basic_string_view<Char> text, std::span<Char> buffer);

  std::vector<Call> calls_;
  std::uintptr_t next_ = 0x100;
  std::map<std::uintptr_t, Resource> out_;
  std::map<const char*, std::vector<char>> heap_;
  std::map<std::uintptr_t, std::string> moduleNames_;        // loaded libraries and modules
  std::map<std::uintptr_t, std::string> entries_;            // entry address -> module!name
  std::map<std::uintptr_t, std::uint32_t> processIds_;       // process handle -> id
  int processWaits_ = 0;                                     // waits for a started process so far
  int starts_ = 0;                                           // starts made so far
  std::map<std::uintptr_t, std::string> filePaths_;          // file handle -> name in `written`
  std::map<std::uintptr_t, std::string> openedAs_;           // file handle -> the name opened
  std::map<std::uintptr_t, std::size_t> readAt_;             // file handle -> its place in the file
  std::map<std::uintptr_t, std::vector<FoundEntry>> found_;  // search -> entries still to give
  std::uint32_t lastError_ = 0;
  std::vector<std::string> problems_;
  std::vector<WindowHandle> lateRaised_;  // moves to the top made at the next Sleep
  int heapAllocs_ = 0;
  std::set<std::uintptr_t> mutexesHeld_;
  std::map<std::uintptr_t, std::string> mappingNames_;  // mapping handle -> name
  std::multiset<const char*> views_;
  std::map<std::uintptr_t, std::vector<CopyData>>
      received_;  // message window -> what it got  // a peer's view of the same memory lies at the
                  // same place
};

}  // namespace lumbra::testing
