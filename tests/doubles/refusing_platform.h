// A platform that takes no call: every operation reports itself through
// Unexpected() and gives nothing. The unit tests fail the test there, the
// fuzz targets abort; each double overrides just the calls it answers.
#pragma once

#include <string>
#include <type_traits>

#include "platform/platform.h"

namespace lumbra::testing {

// Answers platform calls by handing the call's name to Unexpected() and then, if that returns,
// giving the caller an empty value. Most overrides go through the private template Refuse; the few
// whose empty value would read as success call Unexpected() themselves and return a failure value.
// Unexpected() is pure, so a derived double must define it before it can be created. The class
// keeps no state, and calls need no order. A double that overrides one overload of a name, such as
// CloseHandle, hides the others for calls made through its own type, though calls through Platform
// still reach them.
class RefusingPlatform : public Platform {
 public:
  // Reports a call that this double does not answer.
  virtual void Unexpected(const char* call) = 0;

  // ---- This process: its executable, command line, last error, environment, heap. ----
  std::uint32_t GetModuleFileNameA(std::span<char>) override {
    return Refuse<std::uint32_t>("GetModuleFileNameA");
  }
  std::uint32_t GetModuleFileNameW(std::span<char16_t>) override {
    return Refuse<std::uint32_t>("GetModuleFileNameW");
  }
  std::uint32_t GetCurrentProcessId() override {
    return Refuse<std::uint32_t>("GetCurrentProcessId");
  }
  // An empty string comes back, which holds not even a program name; code that splits the line
  // must cope with that if Unexpected() returns.
  std::string GetCommandLineA() override { return Refuse<std::string>("GetCommandLineA"); }
  std::u16string GetCommandLineW() override { return Refuse<std::u16string>("GetCommandLineW"); }
  std::uint32_t GetLastError() override { return Refuse<std::uint32_t>("GetLastError"); }
  // Zero is what the system gives when the expansion fails, and the buffer is left untouched.
  std::uint32_t ExpandEnvironmentStringsA(const std::string&, std::span<char>) override {
    return Refuse<std::uint32_t>("ExpandEnvironmentStringsA");
  }
  // Null reads as a failed allocation, so a caller that goes on takes its out-of-memory path.
  char* HeapAlloc(std::size_t) override { return Refuse<char*>("HeapAlloc"); }
  void HeapFree(char*) override { Refuse<void>("HeapFree"); }

  // ---- An error that escapes the run: the debugger and the system's own handling. ----
  bool IsDebuggerPresent() override { return Refuse<bool>("IsDebuggerPresent"); }
  // Zero is EXCEPTION_CONTINUE_SEARCH, so a filter that goes on with this value does not handle
  // the error.
  long FilterLauncherError(std::uintptr_t) override { return Refuse<long>("FilterLauncherError"); }
  void RaiseLauncherError(std::uintptr_t) override { Refuse<void>("RaiseLauncherError"); }

  // ---- Libraries: the system folder, and libraries loaded at run time. ----
  std::uint32_t GetSystemDirectoryA(std::span<char>) override {
    return Refuse<std::uint32_t>("GetSystemDirectoryA");
  }
  ModuleHandle LoadLibraryA(const std::string&) override {
    return Refuse<ModuleHandle>("LoadLibraryA");
  }
  ModuleHandle GetModuleHandleA(const std::string&) override {
    return Refuse<ModuleHandle>("GetModuleHandleA");
  }
  void FreeLibrary(ModuleHandle) override { Refuse<void>("FreeLibrary"); }

 protected:
  // The report says "GetProcAddress", without the "Of" of this method's name, so look for that
  // shorter name in a test's output. The address given is 0, as for an entry that the library
  // lacks.
  std::uintptr_t GetProcAddressOf(ModuleHandle, const char*) override {
    return Refuse<std::uintptr_t>("GetProcAddress");
  }

 public:
  // ---- Other processes: listed, opened, named, waited for. ----
  std::vector<RunningProcess> ListProcesses() override {
    // The list is empty, so a caller that goes on sees no running process at all.
    return Refuse<std::vector<RunningProcess>>("ListProcesses");
  }
  ProcessHandle OpenProcess(std::uint32_t, bool, std::uint32_t) override {
    return Refuse<ProcessHandle>("OpenProcess");
  }
  std::uint32_t GetModuleBaseNameA(GetModuleBaseNameEntry, ProcessHandle,
                                   std::span<char>) override {
    return Refuse<std::uint32_t>("GetModuleBaseNameA");
  }
  std::uint32_t QueryFullProcessImageNameA(QueryFullProcessImageNameEntry, ProcessHandle,
                                           std::span<char>) override {
    return Refuse<std::uint32_t>("QueryFullProcessImageNameA");
  }
  // nullopt means that no name was had, which a caller can tell from an empty name.
  std::optional<std::u16string> QueryFullProcessImageNameW(QueryFullProcessImageNameWEntry,
                                                           ProcessHandle) override {
    return Refuse<std::optional<std::u16string>>("QueryFullProcessImageNameW");
  }
  // nullopt keeps a refused call apart from a creation time of 0.
  std::optional<std::uint64_t> GetProcessTimes(ProcessHandle) override {
    return Refuse<std::optional<std::uint64_t>>("GetProcessTimes");
  }
  std::uint32_t GetProcessId(ProcessHandle) override {
    return Refuse<std::uint32_t>("GetProcessId");
  }
  // Zero is the system's value for a wait that succeeded, so a caller that goes on takes the
  // process as ready. Only the report shows the refusal.
  std::uint32_t WaitForInputIdle(ProcessHandle, std::uint32_t) override {
    return Refuse<std::uint32_t>("WaitForInputIdle");
  }
  // Zero is WAIT_OBJECT_0: the value alone would say that the process has ended. The mutex
  // overload further down reports the same name, so the text does not tell which of the two was
  // called.
  std::uint32_t WaitForSingleObject(ProcessHandle, std::uint32_t) override {
    return Refuse<std::uint32_t>("WaitForSingleObject");
  }
  // With nullopt a refused call cannot be mistaken for exit code 0, which commonly means success.
  std::optional<std::uint32_t> GetExitCodeProcess(ProcessHandle) override {
    return Refuse<std::optional<std::uint32_t>>("GetExitCodeProcess");
  }
  // The overloads for files, mutexes and mappings report this same name; the handle's type has to
  // be found from the caller.
  void CloseHandle(ProcessHandle) override { Refuse<void>("CloseHandle"); }

  // ---- Windows: the top-level windows, their text, state and place. ----
  bool EnumWindows(WindowVisitor, std::intptr_t) override { return Refuse<bool>("EnumWindows"); }
  WindowHandle FindWindowExA(WindowHandle, const char*) override {
    return Refuse<WindowHandle>("FindWindowExA");
  }
  // Zero is also the length of an empty title, so the value does not tell a refused call from an
  // untitled window.
  int GetWindowTextLengthA(WindowHandle) override { return Refuse<int>("GetWindowTextLengthA"); }
  int GetWindowTextA(WindowHandle, std::span<char>) override {
    return Refuse<int>("GetWindowTextA");
  }
  int GetClassNameA(WindowHandle, std::span<char>) override { return Refuse<int>("GetClassNameA"); }
  // Zero is no window's process here: FakeWindows gives the same for a window that is gone or
  // unknown.
  std::uint32_t GetWindowThreadProcessId(WindowHandle) override {
    return Refuse<std::uint32_t>("GetWindowThreadProcessId");
  }
  bool IsIconic(WindowHandle) override { return Refuse<bool>("IsIconic"); }
  bool IsWindowVisible(WindowHandle) override { return Refuse<bool>("IsWindowVisible"); }
  void ShowWindowAsync(WindowHandle, int) override { Refuse<void>("ShowWindowAsync"); }
  void SetForegroundWindow(WindowHandle) override { Refuse<void>("SetForegroundWindow"); }
  void SetWindowPos(WindowHandle, WindowHandle, std::uint32_t) override {
    Refuse<void>("SetWindowPos");
  }
  SentMessage SendMessageTimeoutA(WindowHandle, std::uint32_t, std::uintptr_t, std::intptr_t,
                                  std::uint32_t, std::uint32_t) override {
    return Refuse<SentMessage>("SendMessageTimeoutA");
  }

  // ---- Window messages: WM_COPYDATA between the run and an editor's server. ----
  WindowHandle CreateAnswerWindow() override { return Refuse<WindowHandle>("CreateAnswerWindow"); }
  void DestroyWindow(WindowHandle) override { Refuse<void>("DestroyWindow"); }
  SentMessage SendCopyData(WindowHandle, WindowHandle, const CopyData&, std::uint32_t,
                           std::uint32_t) override {
    return Refuse<SentMessage>("SendCopyData");
  }
  // An empty list looks the same as an answer window that nothing has reached yet, so a caller
  // that polls would go on waiting.
  std::vector<CopyData> TakeAnswers(WindowHandle) override {
    return Refuse<std::vector<CopyData>>("TakeAnswers");
  }

  // ---- Files by name: full paths, attributes, security, moves, deletes, searches. ----
  std::optional<std::u16string> GetFullPathNameW(const std::u16string&) override {
    return Refuse<std::optional<std::u16string>>("GetFullPathNameW");
  }
  std::uint32_t GetFileAttributesW(const std::u16string&) override {
    // Zero would be a set of attributes with no bit set, and so a file that exists. The invalid
    // value says that the attributes could not be read.
    Unexpected("GetFileAttributesW");
    return win::kInvalidFileAttributes;
  }
  std::optional<std::string> GetFileSecurityW(const std::u16string&, std::uint32_t) override {
    return Refuse<std::optional<std::string>>("GetFileSecurityW");
  }
  bool MoveFileExW(const std::u16string&, const std::u16string&, std::uint32_t) override {
    return Refuse<bool>("MoveFileExW");
  }
  bool DeleteFileW(const std::u16string&) override { return Refuse<bool>("DeleteFileW"); }
  FoundFile FindFirstFileA(const std::string&) override {
    return Refuse<FoundFile>("FindFirstFileA");  // none found
  }
  FoundFileW FindFirstFileW(const std::u16string&) override {
    return Refuse<FoundFileW>("FindFirstFileW");
  }
  // nullopt holds no entry, so a loop that runs while entries come ends at its first step.
  std::optional<FoundEntry> FindNextFileW(FindHandle) override {
    return Refuse<std::optional<FoundEntry>>("FindNextFileW");
  }
  void FindClose(FindHandle) override { Refuse<void>("FindClose"); }

  // ---- Open files: opened by their UTF-16 names, read, written, cut. ----
  FileHandle CreateFileW(const std::u16string&, std::uint32_t, std::uint32_t, std::uint32_t,
                         std::uint32_t) override {
    // CreateFileW signals failure with INVALID_HANDLE_VALUE and not with null, so a zero handle
    // could pass a caller's check as an open file.
    Unexpected("CreateFileW");
    return win::kInvalidFile;
  }
  Transfer ReadFile(FileHandle, std::span<char>) override { return Refuse<Transfer>("ReadFile"); }
  Transfer WriteFile(FileHandle, std::span<const char>) override {
    return Refuse<Transfer>("WriteFile");
  }
  bool SetEndOfFile(FileHandle) override { return Refuse<bool>("SetEndOfFile"); }
  bool FlushFileBuffers(FileHandle) override { return Refuse<bool>("FlushFileBuffers"); }
  std::optional<FileInformation> GetFileInformationByHandle(FileHandle) override {
    return Refuse<std::optional<FileInformation>>("GetFileInformationByHandle");
  }
  std::optional<std::u16string> GetFinalPathNameByHandleW(GetFinalPathNameByHandleEntry,
                                                          FileHandle) override {
    return Refuse<std::optional<std::u16string>>("GetFinalPathNameByHandleW");
  }
  void CloseHandle(FileHandle) override { Refuse<void>("CloseHandle"); }

  // ---- Registry: read only. ----
  OpenedKey RegOpenKeyExA(RegistryKey, const std::string&, std::uint32_t) override {
    // Registry calls return their error code, and 0 is ERROR_SUCCESS: an empty result would read
    // as a key that was opened.
    Unexpected("RegOpenKeyExA");
    return {2};  // ERROR_FILE_NOT_FOUND
  }
  QueriedValue RegQueryValueExA(RegistryKey, const std::string&, std::span<char>) override {
    // The same holds for a value: code 2 keeps the caller from taking the untouched buffer as data
    // that was read.
    Unexpected("RegQueryValueExA");
    return {2};
  }
  void RegCloseKey(RegistryKey) override { Refuse<void>("RegCloseKey"); }

  // ---- Shell and dialogs: programs started, the message box, the open-file dialog. ----
  ShellStart ShellExecuteExA(const std::string&, const std::string&,
                             const std::optional<std::string>&, int) override {
    return Refuse<ShellStart>("ShellExecuteExA");
  }
  ShellStart ShellExecuteExW(const std::u16string&, const std::u16string&,
                             const std::optional<std::u16string>&, int) override {
    return Refuse<ShellStart>("ShellExecuteExW");
  }
  // Zero is no button's value; the system gives it when the box could not be shown.
  int MessageBoxW(const std::u16string&, const std::u16string&, unsigned) override {
    return Refuse<int>("MessageBoxW");
  }
  std::optional<std::u16string> GetOpenFileNameW(GetOpenFileNameEntry,
                                                 const OpenFileName&) override {
    return Refuse<std::optional<std::u16string>>("GetOpenFileNameW");
  }
  // After a dialog that gave no file, zero means that the user cancelled or closed it, so the
  // value alone does not show an error.
  std::uint32_t CommDlgExtendedError(CommDlgExtendedErrorEntry) override {
    return Refuse<std::uint32_t>("CommDlgExtendedError");
  }

  // ---- The mutex that serialises runs. ----
  MutexHandle CreateMutexA(const std::string&) override {
    return Refuse<MutexHandle>("CreateMutexA");
  }
  // Zero is WAIT_OBJECT_0, so a caller that goes on believes it owns the mutex and will later call
  // ReleaseMutex, which is refused in its turn.
  std::uint32_t WaitForSingleObject(MutexHandle, std::uint32_t) override {
    return Refuse<std::uint32_t>("WaitForSingleObject");
  }
  void ReleaseMutex(MutexHandle) override { Refuse<void>("ReleaseMutex"); }
  void CloseHandle(MutexHandle) override { Refuse<void>("CloseHandle"); }

  // ---- Shared memory: named, for the runs of one launcher to meet in. ----
  MappingHandle CreateFileMappingA(const std::string&, std::uint32_t) override {
    return Refuse<MappingHandle>("CreateFileMappingA");
  }
  // Null is the system's answer for a view that could not be mapped, so there is no memory to read
  // or to unmap.
  char* MapViewOfFile(MappingHandle, std::uint32_t) override {
    return Refuse<char*>("MapViewOfFile");
  }
  std::optional<MemoryRegion> VirtualQuery(const char*) override {
    return Refuse<std::optional<MemoryRegion>>("VirtualQuery");
  }
  void UnmapViewOfFile(char*) override { Refuse<void>("UnmapViewOfFile"); }
  void CloseHandle(MappingHandle) override { Refuse<void>("CloseHandle"); }

  // ---- Time: the system's millisecond count since it started, and a pause. ----
  std::uint32_t GetTickCount() override { return Refuse<std::uint32_t>("GetTickCount"); }
  void Sleep(std::uint32_t) override { Refuse<void>("Sleep"); }

  // ---- Code pages: the ANSI code page's lead bytes, and conversions. ----
  bool IsDBCSLeadByte(unsigned char) override { return Refuse<bool>("IsDBCSLeadByte"); }
  // nullopt marks a conversion that failed; an empty string would be the valid result for empty
  // input.
  std::optional<std::u16string> MultiByteToWideChar(std::uint32_t, std::string_view) override {
    return Refuse<std::optional<std::u16string>>("MultiByteToWideChar");
  }
  std::optional<ConvertedText> WideCharToMultiByte(std::uint32_t, std::uint32_t,
                                                   std::u16string_view, std::optional<char>,
                                                   bool) override {
    return Refuse<std::optional<ConvertedText>>("WideCharToMultiByte");
  }

 private:
  // Reports `call` and gives the value that means "nothing" for most calls.
  template <typename Result>
  Result Refuse(const char* call) {
    // The report comes before any value is made, so an Unexpected() that aborts or throws keeps
    // the caller from going on with an empty result.
    Unexpected(call);
    // For void the branch is dropped and the function just ends. Otherwise the value is
    // value-initialised: false for bool, 0 for numbers, null for char*, nullopt for an optional. A
    // struct gets its own default member values, so what it then means is settled where the struct
    // is declared.
    if constexpr (!std::is_void_v<Result>) return Result{};
  }
};

}  // namespace lumbra::testing
