// The Windows operations the launcher relies on, behind one interface.
//
// Every procedure of the launcher reaches the system through TheSystem(), so the
// order of its calls and the release of what it holds can be run and checked
// without Windows. An operation is one of two kinds:
//
// - A system call, under its own name: that one call, with the arguments
//   the launcher chooses (one it always passes the same, such as no owner
//   window, the process heap or the paging file, is fixed by the Win32
//   implementation and told where the call is declared), giving what the
//   system gave and nothing more: no text converted, nothing kept from one
//   call to the next, no other call made but the same one asked first for
//   the room it needs.
// - An operation of the launcher's own, named for what it does and marked
//   "The launcher's own" where it is declared: the list of processes with
//   their UTF-16 names (ListProcesses), the answer window and what came to
//   it (CreateAnswerWindow, SendCopyData, TakeAnswers), and the launcher's
//   error offered to a debugger (FilterLauncherError, RaiseLauncherError).
//   Each does what one call cannot: reads a list that the system lays out
//   in a buffer, keeps what a window procedure receives, makes an
//   exception record.
//
// Values are plain: byte strings (the ANSI code page for the ...A calls),
// UTF-16 strings for the ...W calls, integers, spans of the caller's buffers
// and typed handles. The conversions between code pages are the system's
// own calls here; the launcher makes them in one place above the platform
// (common/wording).
//
// One convention for every call. It gives back its result as its value: one
// value, or a small named struct where the system gives several (a status
// with what came with it), or a std::optional where "none" is the only other
// answer. Nothing comes back through an argument but the bytes the system
// writes into a span of the caller's buffer; the caller chooses each
// buffer's size. An input that may be left out is a std::optional. A handle
// that comes back is the caller's to put in its owner (platform/owned.h) at
// once. Each result is what the system gives; the caller reads it by that
// call's own convention. The Win32 implementation forwards; the doubles
// live with the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fixed_name.h"

namespace lumbra {

// One type per kind of handle, so that a handle can go back only to the call
// that releases its kind.
enum class WindowHandle : std::uintptr_t {};
enum class FindHandle : std::uintptr_t {};     // a file search
enum class FileHandle : std::uintptr_t {};     // an open file
enum class ProcessHandle : std::uintptr_t {};  // a process opened, or started
enum class MutexHandle : std::uintptr_t {};
enum class RegistryKey : std::uintptr_t {};
enum class ModuleHandle : std::uintptr_t {};
enum class MappingHandle : std::uintptr_t {};  // a named file mapping

// Windows constants the launcher passes through the interface, each kind
// beside the group of calls that takes it; first the value of each handle
// that stands for none. The Win32 implementation checks each against the
// system headers at compile time.
namespace win {
inline constexpr FindHandle kInvalidFind{~std::uintptr_t{0}};  // INVALID_HANDLE_VALUE
inline constexpr FileHandle kInvalidFile{~std::uintptr_t{0}};  // INVALID_HANDLE_VALUE
inline constexpr WindowHandle kNoWindow{0};
inline constexpr ProcessHandle kNoProcess{0};
inline constexpr MutexHandle kNoMutex{0};
inline constexpr RegistryKey kNoKey{0};
inline constexpr ModuleHandle kNoModule{0};
inline constexpr MappingHandle kNoMapping{0};
}  // namespace win

// The groups of calls, in the order in which the class below, the Win32
// implementation and the test doubles all list them: this process, an error
// that escapes the run, libraries, other processes, windows, window
// messages, files by name, open files, registry, shell and dialogs, the
// mutex, shared memory, time, code pages. The constants and structs of a
// group come here under its name, its calls in the class.

// ---- This process. ----

// The system's error codes, as GetLastError gives them and the registry
// calls return them.
namespace win {
inline constexpr long kErrorSuccess = 0;
inline constexpr std::uint32_t kErrorFileNotFound = 2;
inline constexpr std::uint32_t kErrorPathNotFound = 3;
inline constexpr std::uint32_t kErrorAccessDenied = 5;
}  // namespace win

// ---- An error that escapes the run. ----

namespace win {
inline constexpr long kExceptionContinueSearch = 0;
}  // namespace win

// ---- Libraries. ----

// An entry point looked up in a library at run time. Its type names the
// function, so it can be handed only to the operation that calls that
// function, which calls it by the function's own declaration. Each group
// names the entries its calls take.
template <FixedName Name>
struct Entry {
  static constexpr const char* kName = Name.text;
  std::uintptr_t address = 0;
  explicit operator bool() const { return address != 0; }
};

// ---- Other processes. ----

using GetModuleBaseNameEntry = Entry<"GetModuleBaseNameA">;                   // PSAPI
using QueryFullProcessImageNameEntry = Entry<"QueryFullProcessImageNameA">;   // kernel32
using QueryFullProcessImageNameWEntry = Entry<"QueryFullProcessImageNameW">;  // kernel32

namespace win {
// GetCurrentProcess's pseudo handle: it needs no closing.
inline constexpr ProcessHandle kCurrentProcess{~std::uintptr_t{0}};
inline constexpr std::uint32_t kProcessQueryInformation = 0x0400;
inline constexpr std::uint32_t kProcessVmRead = 0x0010;
inline constexpr std::uint32_t kProcessQueryLimitedInformation = 0x1000;
inline constexpr std::uint32_t kSynchronize = 0x100000;

// What a wait gives, for a process or the mutex.
inline constexpr std::uint32_t kWaitObject0 = 0;
inline constexpr std::uint32_t kWaitAbandoned = 0x80;
inline constexpr std::uint32_t kWaitTimeout = 0x102;
}  // namespace win

// A running process, as ListProcesses gives it.
struct RunningProcess {
  std::uint32_t processId = 0;
  std::u16string exeFile;  // its executable's file name, without the folder
};

// ---- Windows. ----

namespace win {
inline constexpr int kSwShowNormal = 1;
inline constexpr int kSwShowNoActivate = 4;
inline constexpr int kSwShow = 5;
inline constexpr int kSwRestore = 9;
inline constexpr WindowHandle kHwndTop{0};
inline constexpr std::uint32_t kSwpNoSize = 0x1;
inline constexpr std::uint32_t kSwpNoMove = 0x2;
inline constexpr std::uint32_t kSwpNoActivate = 0x10;
inline constexpr std::uint32_t kSwpAsyncWindowPos = 0x4000;
inline constexpr std::uint32_t kWmNull = 0x0;
inline constexpr std::uint32_t kSmtoAbortIfHung = 0x2;
}  // namespace win

// Called once per top-level window; answers whether to go on. It must not
// throw: no exception may unwind through the system's frames.
using WindowVisitor = bool (*)(WindowHandle window, std::intptr_t value) noexcept;

// ---- Window messages. ----

// A WM_COPYDATA message: its kind (dwData) and its bytes.
struct CopyData {
  std::uintptr_t kind = 0;
  std::string bytes;
};

// What a message sent with a timeout did: whether the window's thread took
// it within the wait (SendMessageTimeoutA's own result), and what the
// window's procedure gave back (its lpdwResult).
struct [[nodiscard]] SentMessage {
  bool taken = false;
  std::intptr_t result = 0;
};

// ---- Files by name. ----

namespace win {
inline constexpr std::uint32_t kFileAttributeHidden = 0x2;
inline constexpr std::uint32_t kFileAttributeSystem = 0x4;
inline constexpr std::uint32_t kFileAttributeDirectory = 0x10;
inline constexpr std::uint32_t kFileAttributeArchive = 0x20;
inline constexpr std::uint32_t kFileAttributeNormal = 0x80;
inline constexpr std::uint32_t kFileAttributeNotContentIndexed = 0x2000;
inline constexpr std::uint32_t kInvalidFileAttributes = 0xFFFFFFFFu;
inline constexpr std::uint32_t kMoveFileReplaceExisting = 0x1;
inline constexpr std::uint32_t kMoveFileWriteThrough = 0x8;
inline constexpr std::uint32_t kOwnerSecurityInformation = 0x1;
inline constexpr std::uint32_t kGroupSecurityInformation = 0x2;
inline constexpr std::uint32_t kDaclSecurityInformation = 0x4;
}  // namespace win

// FindFirstFileA's search, kInvalidFind when it finds nothing, and the
// attributes of the first entry it found.
struct [[nodiscard]] FoundFile {
  FindHandle search = win::kInvalidFind;
  std::uint32_t attributes = 0;
};

// One entry of a FindFirstFileW search: its name (no folder), attributes
// and last write (a FILETIME, 100 ns units).
struct FoundEntry {
  std::u16string name;
  std::uint32_t attributes = 0;
  std::uint64_t lastWriteTime = 0;
};

// FindFirstFileW's search, kInvalidFind when it finds nothing, and the
// first entry it found.
struct [[nodiscard]] FoundFileW {
  FindHandle search = win::kInvalidFind;
  FoundEntry first;
};

// ---- Open files. ----

using GetFinalPathNameByHandleEntry = Entry<"GetFinalPathNameByHandleW">;  // kernel32

namespace win {
inline constexpr std::uint32_t kGenericRead = 0x80000000u;
inline constexpr std::uint32_t kGenericWrite = 0x40000000u;
// Without the right to write anywhere else: every write goes to the end.
inline constexpr std::uint32_t kFileAppendData = 0x4;
inline constexpr std::uint32_t kFileShareRead = 0x1;
inline constexpr std::uint32_t kFileShareWrite = 0x2;
inline constexpr std::uint32_t kFileShareDelete = 0x4;
inline constexpr std::uint32_t kCreateAlways = 2;
inline constexpr std::uint32_t kOpenExisting = 3;
inline constexpr std::uint32_t kOpenAlways = 4;
}  // namespace win

// What ReadFile or WriteFile did: false when the system refused, and the
// bytes it took (0 read: the file's end).
struct [[nodiscard]] Transfer {
  bool succeeded = false;
  std::uint32_t done = 0;
};

// What GetFileInformationByHandle tells of an open file.
struct FileInformation {
  std::uint32_t attributes = 0;
  std::uint32_t numberOfLinks = 0;  // its names: more than one for a hard-linked file
  // Which file it is: two handles of one volume and index are one file,
  // whatever names they were opened by.
  std::uint32_t volumeSerialNumber = 0;
  std::uint64_t fileIndex = 0;
};

// ---- Registry. ----

namespace win {
inline constexpr RegistryKey kClassesRoot{0x80000000u};  // HKEY_CLASSES_ROOT
inline constexpr std::uint32_t kKeyRead = 0x20019;       // KEY_READ
inline constexpr std::uint32_t kRegSz = 1;
inline constexpr std::uint32_t kRegExpandSz = 2;
}  // namespace win

// RegOpenKeyExA's error code, kErrorSuccess on success, and the key it opened.
struct [[nodiscard]] OpenedKey {
  long status = 0;
  RegistryKey key = win::kNoKey;
};

// RegQueryValueExA's error code, kErrorSuccess on success, and the value's
// type and size in bytes: the size it needs, or the bytes it read.
struct [[nodiscard]] QueriedValue {
  long status = 0;
  std::uint32_t type = 0;
  std::uint32_t size = 0;
};

// ---- Shell and dialogs. ----

using GetOpenFileNameEntry = Entry<"GetOpenFileNameW">;           // comdlg32
using CommDlgExtendedErrorEntry = Entry<"CommDlgExtendedError">;  // comdlg32

namespace win {
inline constexpr std::intptr_t kShellExecuteMaxError = 32;  // a result above it: started

inline constexpr unsigned kMbOk = 0x0;
inline constexpr unsigned kMbIconStop = 0x10;
inline constexpr unsigned kMbTaskModal = 0x2000;

inline constexpr std::uint32_t kOfnHideReadOnly = 0x4;
inline constexpr std::uint32_t kOfnNoChangeDir = 0x8;
inline constexpr std::uint32_t kOfnEnableSizing = 0x800000;
inline constexpr std::uint32_t kOfnExplorer = 0x80000;
}  // namespace win

// What ShellExecuteEx gave: its own result (false: it started nothing,
// whatever it left in hInstApp), hInstApp (above kShellExecuteMaxError once
// the program started, else the error), and the process it started: its
// handle when the system gave one (none for a program that is not a Windows
// one), else kNoProcess.
struct [[nodiscard]] ShellStart {
  bool succeeded = false;
  std::intptr_t instApp = 0;
  ProcessHandle process = win::kNoProcess;
};

// The settings of one GetOpenFileNameW call.
struct OpenFileName {
  std::optional<std::u16string> initialDir;  // none: the system's choice
  std::u16string filter;                     // pairs of NUL-terminated texts
  std::uint32_t filterIndex = 1;
  std::u16string title;
  std::u16string file;        // preset of the file-name field
  std::uint32_t maxFile = 0;  // the size of the file-name buffer, in UTF-16 units
  std::uint32_t flags = 0;
};

// ---- Shared memory. ----

namespace win {
inline constexpr std::uint32_t kMemCommit = 0x1000;
inline constexpr std::uint32_t kPageReadWrite = 0x04;
}  // namespace win

// What VirtualQuery tells of the pages at an address: the region of pages
// alike that holds them (where it begins, its size in bytes), their state
// (kMemCommit: backed; reserved pages fault at the first touch) and their
// protection.
struct MemoryRegion {
  const char* base = nullptr;
  std::size_t size = 0;
  std::uint32_t state = 0;
  std::uint32_t protect = 0;
};

// ---- Code pages. ----

namespace win {
inline constexpr std::uint32_t kCpAcp = 0;  // the system's ANSI code page
inline constexpr std::uint32_t kCpUtf8 = 65001;
inline constexpr std::uint32_t kWcNoBestFitChars = 0x400;
}  // namespace win

// WideCharToMultiByte's text, and whether it needed the default character
// (told only when asked for).
struct ConvertedText {
  std::string text;
  bool usedDefaultChar = false;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // ---- This process: its executable, command line, last error, environment, heap. ----

  // GetModuleFileNameA and W put the path of the launcher's own executable
  // in the caller's buffer and give the system's count: the units copied,
  // or the buffer's size when the path was cut to fit; 0 when they failed.
  virtual std::uint32_t GetModuleFileNameA(std::span<char> path) = 0;
  virtual std::uint32_t GetModuleFileNameW(std::span<char16_t> path) = 0;
  virtual std::uint32_t GetCurrentProcessId() = 0;
  virtual std::string GetCommandLineA() = 0;
  virtual std::u16string GetCommandLineW() = 0;
  // The error code of the last call that failed.
  virtual std::uint32_t GetLastError() = 0;
  // The environment's variables in `source` replaced by their values. With
  // `expanded` empty, asks for the size only. Gives the system's count: the
  // bytes the expansion needs or took, its terminating NUL included; 0 when
  // it failed.
  virtual std::uint32_t ExpandEnvironmentStringsA(const std::string& source,
                                                  std::span<char> expanded) = 0;
  // The process heap.
  virtual char* HeapAlloc(std::size_t size) = 0;  // null when refused
  virtual void HeapFree(char* block) = 0;

  // ---- An error that escapes the run: the debugger and the system's own handling. ----

  virtual bool IsDebuggerPresent() = 0;
  // The launcher's own: its error that escaped the run at `place`, as an
  // exception record of the launcher's own code with the context of this
  // call, offered to UnhandledExceptionFilter (and so to a debugger); gives
  // the filter's answer.
  virtual long FilterLauncherError(std::uintptr_t place) = 0;
  // The launcher's own: RaiseException of that error, not to be continued,
  // for the system's own handling. It does not return on Windows.
  virtual void RaiseLauncherError(std::uintptr_t place) = 0;

  // ---- Libraries: the system folder, and libraries loaded at run time. ----

  // The system folder, in the caller's buffer. Gives the system's count: the
  // bytes copied without the NUL, or the size it needs, NUL included, when
  // the buffer is too small (nothing copied then); 0 when it failed.
  virtual std::uint32_t GetSystemDirectoryA(std::span<char> folder) = 0;
  // LoadLibraryA and GetModuleHandleA give kNoModule, and a lookup an empty
  // entry, when there is none.
  virtual ModuleHandle LoadLibraryA(const std::string& path) = 0;
  virtual ModuleHandle GetModuleHandleA(const std::string& name) = 0;
  template <typename E>
  E GetProcAddress(ModuleHandle module) {
    return E{GetProcAddressOf(module, E::kName)};
  }
  virtual void FreeLibrary(ModuleHandle module) = 0;

 protected:
  // The address of `name` in `module`, 0 when it has none.
  virtual std::uintptr_t GetProcAddressOf(ModuleHandle module, const char* name) = 0;

 public:
  // ---- Other processes: listed, opened, named, waited for. ----

  // The launcher's own: the processes running now, read out of
  // NtQuerySystemInformation's SystemProcessInformation list, each name in
  // UTF-16 as the system keeps it; none when the list is refused.
  virtual std::vector<RunningProcess> ListProcesses() = 0;
  // OpenProcess gives kNoProcess when refused.
  virtual ProcessHandle OpenProcess(std::uint32_t access, bool inherit,
                                    std::uint32_t processId) = 0;
  // The name of the process's executable (no module: the executable itself),
  // in the caller's buffer; its length, 0 when there is none.
  virtual std::uint32_t GetModuleBaseNameA(GetModuleBaseNameEntry entry, ProcessHandle process,
                                           std::span<char> name) = 0;
  virtual std::uint32_t QueryFullProcessImageNameA(QueryFullProcessImageNameEntry entry,
                                                   ProcessHandle process, std::span<char> path) = 0;
  // The full path of the process's executable, whatever its characters;
  // none when it cannot be read.
  virtual std::optional<std::u16string> QueryFullProcessImageNameW(
      QueryFullProcessImageNameWEntry entry, ProcessHandle process) = 0;
  // When a process was created (its FILETIME, 100 ns units); none when
  // that cannot be read.
  virtual std::optional<std::uint64_t> GetProcessTimes(ProcessHandle process) = 0;
  virtual std::uint32_t GetProcessId(ProcessHandle process) = 0;
  // Waits until the process waits for input with none pending, or has ended;
  // gives the system's result.
  virtual std::uint32_t WaitForInputIdle(ProcessHandle process, std::uint32_t milliseconds) = 0;
  // Waits at most `milliseconds` for the process to end; gives the system's
  // result (kWaitTimeout: it still runs).
  virtual std::uint32_t WaitForSingleObject(ProcessHandle process, std::uint32_t milliseconds) = 0;
  // The exit code of a process that has ended; none when it cannot be read.
  virtual std::optional<std::uint32_t> GetExitCodeProcess(ProcessHandle process) = 0;
  virtual void CloseHandle(ProcessHandle process) = 0;

  // ---- Windows: the top-level windows, their text, state and place. ----

  // The text and name queries fill the caller's buffer and give the length,
  // 0 when there is none; GetWindowThreadProcessId gives 0 for a window
  // that is gone.
  virtual bool EnumWindows(WindowVisitor visit, std::intptr_t value) = 0;
  // The top-level window of the class `className` after `after` in the
  // z-order (kNoWindow: the first), hidden ones included; kNoWindow when
  // there is none, and when `after` has gone away meanwhile. `className`
  // ends in a NUL.
  virtual WindowHandle FindWindowExA(WindowHandle after, const char* className) = 0;
  virtual int GetWindowTextLengthA(WindowHandle window) = 0;
  virtual int GetWindowTextA(WindowHandle window, std::span<char> title) = 0;
  virtual int GetClassNameA(WindowHandle window, std::span<char> className) = 0;
  virtual std::uint32_t GetWindowThreadProcessId(WindowHandle window) = 0;
  // The window's state, read without waiting for the window's thread.
  virtual bool IsIconic(WindowHandle window) = 0;
  virtual bool IsWindowVisible(WindowHandle window) = 0;
  // Posts the show to the window's thread and returns at once, whether or
  // not that thread answers.
  virtual void ShowWindowAsync(WindowHandle window, int show) = 0;
  virtual void SetForegroundWindow(WindowHandle window) = 0;
  // Moves the window in the z-order, its place and size left as they are
  // (kSwpNoMove and kSwpNoSize go with `flags`). With kSwpAsyncWindowPos the
  // move is posted to the window's thread and the call returns at once.
  virtual void SetWindowPos(WindowHandle window, WindowHandle insertAfter, std::uint32_t flags) = 0;
  // Sends `message` to the window's thread and waits at most `milliseconds`
  // for its answer (with kSmtoAbortIfHung, not at all when the system deems
  // the thread hung).
  virtual SentMessage SendMessageTimeoutA(WindowHandle window, std::uint32_t message,
                                          std::uintptr_t wParam, std::intptr_t lParam,
                                          std::uint32_t flags, std::uint32_t milliseconds) = 0;

  // ---- Window messages: WM_COPYDATA between the run and an editor's server. ----

  // The launcher's own: a message-only window of its own class, which no
  // user sees and no window enumeration lists; kNoWindow when refused. It
  // keeps every WM_COPYDATA it is sent, for TakeAnswers, and gives 1 for
  // each. What it keeps is its own, and goes with it when DestroyWindow
  // ends it.
  virtual WindowHandle CreateAnswerWindow() = 0;
  virtual void DestroyWindow(WindowHandle window) = 0;
  // The launcher's own: SendMessageTimeoutA of WM_COPYDATA with `data`,
  // `from` (an answer window) as its wParam, waiting at most `milliseconds`
  // (kSmtoAbortIfHung: not at all for a hung thread). While it waits, the
  // messages sent to this thread's windows are handled: an answer sent back
  // in the meantime is there for TakeAnswers at once.
  virtual SentMessage SendCopyData(WindowHandle window, WindowHandle from, const CopyData& data,
                                   std::uint32_t flags, std::uint32_t milliseconds) = 0;
  // The launcher's own: what the answer window `window` was sent since the
  // last call, in the order it came.
  virtual std::vector<CopyData> TakeAnswers(WindowHandle window) = 0;

  // ---- Files by name: full paths, attributes, security, moves, deletes, searches. ----

  // `path` made full against the current folder, as the system resolves a
  // relative name; none when it cannot.
  virtual std::optional<std::u16string> GetFullPathNameW(const std::u16string& path) = 0;
  // kInvalidFileAttributes when there is no such file or folder.
  virtual std::uint32_t GetFileAttributesW(const std::u16string& path) = 0;
  // The parts `information` names (kOwnerSecurityInformation ...) of the
  // file's security descriptor, as self-relative bytes; none when refused.
  virtual std::optional<std::string> GetFileSecurityW(const std::u16string& path,
                                                      std::uint32_t information) = 0;
  virtual bool MoveFileExW(const std::u16string& from, const std::u16string& to,
                           std::uint32_t flags) = 0;
  virtual bool DeleteFileW(const std::u16string& path) = 0;
  virtual FoundFile FindFirstFileA(const std::string& path) = 0;
  // The entries whose names match `pattern` (a path with wildcards in its
  // last part). FindNextFileW gives none after the last; FindClose ends
  // the search.
  virtual FoundFileW FindFirstFileW(const std::u16string& pattern) = 0;
  virtual std::optional<FoundEntry> FindNextFileW(FindHandle search) = 0;
  virtual void FindClose(FindHandle search) = 0;

  // ---- Open files: opened by their UTF-16 names, read, written, cut. ----

  // With the default security and no template file; kInvalidFile when it
  // cannot open or create the file.
  virtual FileHandle CreateFileW(const std::u16string& path, std::uint32_t access,
                                 std::uint32_t share, std::uint32_t disposition,
                                 std::uint32_t attributes) = 0;
  virtual Transfer ReadFile(FileHandle file, std::span<char> data) = 0;
  virtual Transfer WriteFile(FileHandle file, std::span<const char> data) = 0;
  // Cuts the file (or lengthens it) at its current place.
  virtual bool SetEndOfFile(FileHandle file) = 0;
  virtual bool FlushFileBuffers(FileHandle file) = 0;
  virtual std::optional<FileInformation> GetFileInformationByHandle(FileHandle file) = 0;
  // The path of the open file itself, through any symbolic link, as the
  // system normalises it ("\\?\C:\..."); none when it cannot tell.
  virtual std::optional<std::u16string> GetFinalPathNameByHandleW(
      GetFinalPathNameByHandleEntry entry, FileHandle file) = 0;
  virtual void CloseHandle(FileHandle file) = 0;

  // ---- Registry: read only. ----

  virtual OpenedKey RegOpenKeyExA(RegistryKey root, const std::string& subKey,
                                  std::uint32_t access) = 0;
  // With `data` empty, asks for type and size only; else reads into `data`.
  virtual QueriedValue RegQueryValueExA(RegistryKey key, const std::string& name,
                                        std::span<char> data) = 0;
  virtual void RegCloseKey(RegistryKey key) = 0;

  // ---- Shell and dialogs: programs started, the message box, the open-file dialog. ----

  // shell32, asking for the started process: no owner window, no working
  // directory. `parameters` none passes no parameter string at all.
  virtual ShellStart ShellExecuteExA(const std::string& verb, const std::string& file,
                                     const std::optional<std::string>& parameters, int show) = 0;
  virtual ShellStart ShellExecuteExW(const std::u16string& verb, const std::u16string& file,
                                     const std::optional<std::u16string>& parameters, int show) = 0;
  // With no owner window, as the dialog below.
  virtual int MessageBoxW(const std::u16string& text, const std::u16string& caption,
                          unsigned type) = 0;
  // comdlg32's open-file dialog: the chosen path when the user confirmed;
  // none when cancelled or failed, which CommDlgExtendedError then tells
  // apart (0: cancelled).
  virtual std::optional<std::u16string> GetOpenFileNameW(GetOpenFileNameEntry entry,
                                                         const OpenFileName& settings) = 0;
  virtual std::uint32_t CommDlgExtendedError(CommDlgExtendedErrorEntry entry) = 0;

  // ---- The mutex that serialises runs. ----

  // CreateMutexA, with the default security and not held at first, gives
  // kNoMutex when it cannot be had; WaitForSingleObject gives the system's
  // wait result.
  virtual MutexHandle CreateMutexA(const std::string& name) = 0;
  virtual std::uint32_t WaitForSingleObject(MutexHandle mutex, std::uint32_t milliseconds) = 0;
  virtual void ReleaseMutex(MutexHandle mutex) = 0;
  virtual void CloseHandle(MutexHandle mutex) = 0;

  // ---- Shared memory: named, for the runs of one launcher to meet in. ----

  // CreateFileMappingA makes (or opens) `size` bytes of the paging file
  // under `name`, to read and write, zero-filled when new; kNoMapping when
  // refused. MapViewOfFile gives its first `size` bytes to read and write,
  // null when refused.
  virtual MappingHandle CreateFileMappingA(const std::string& name, std::uint32_t size) = 0;
  virtual char* MapViewOfFile(MappingHandle mapping, std::uint32_t size) = 0;
  // The pages at `address`; none when the system tells nothing of them.
  virtual std::optional<MemoryRegion> VirtualQuery(const char* address) = 0;
  virtual void UnmapViewOfFile(char* view) = 0;
  virtual void CloseHandle(MappingHandle mapping) = 0;

  // ---- Time: the system's millisecond count since it started, and a pause. ----

  virtual std::uint32_t GetTickCount() = 0;
  // A pause that pumps no messages.
  virtual void Sleep(std::uint32_t milliseconds) = 0;

  // ---- Code pages: the ANSI code page's lead bytes, and conversions. ----

  virtual bool IsDBCSLeadByte(unsigned char byte) = 0;
  // Each conversion gives nothing when the system refuses it.
  // MultiByteToWideChar passes no flags; WideCharToMultiByte passes `defaultChar` (none: the code
  // page's own) and, with `askUsedDefaultChar`, tells whether it was needed; some code pages
  // (UTF-8) take neither, and refuse a conversion that asks.
  virtual std::optional<std::u16string> MultiByteToWideChar(std::uint32_t codePage,
                                                            std::string_view text) = 0;
  virtual std::optional<ConvertedText> WideCharToMultiByte(std::uint32_t codePage,
                                                           std::uint32_t flags,
                                                           std::u16string_view text,
                                                           std::optional<char> defaultChar,
                                                           bool askUsedDefaultChar) = 0;
};

// The platform the launcher runs on; set once by the process entry (or a test).
Platform& TheSystem();
void UsePlatform(Platform& platform);

}  // namespace lumbra
