// A platform that takes no call: every operation reports itself through
// Unexpected() and gives nothing. The unit tests fail the test there, the
// fuzz targets abort; each double overrides just the calls it answers.
#pragma once

#include <string>
#include <type_traits>

#include "platform/platform.h"

namespace lumbra::testing {

class RefusingPlatform : public Platform {
 public:
  // Reports a call that this double does not answer.
  virtual void Unexpected(const char* call) = 0;

  std::uint32_t GetModuleFileNameA(std::span<char>) override {
    return Refuse<std::uint32_t>("GetModuleFileNameA");
  }
  std::uint32_t GetModuleFileNameW(std::span<char16_t>) override {
    return Refuse<std::uint32_t>("GetModuleFileNameW");
  }
  std::uint32_t GetCurrentProcessId() override {
    return Refuse<std::uint32_t>("GetCurrentProcessId");
  }
  std::uint32_t GetLastError() override { return Refuse<std::uint32_t>("GetLastError"); }
  std::string GetCommandLineA() override { return Refuse<std::string>("GetCommandLineA"); }
  std::u16string GetCommandLineW() override { return Refuse<std::u16string>("GetCommandLineW"); }
  bool IsDBCSLeadByte(unsigned char) override { return Refuse<bool>("IsDBCSLeadByte"); }
  bool IsDebuggerPresent() override { return Refuse<bool>("IsDebuggerPresent"); }
  long UnhandledExceptionFilter(std::uintptr_t) override {
    return Refuse<long>("UnhandledExceptionFilter");
  }
  void RaiseException(std::uintptr_t) override { Refuse<void>("RaiseException"); }
  int MessageBoxW(const std::u16string&, const std::u16string&, unsigned) override {
    return Refuse<int>("MessageBoxW");
  }
  std::optional<std::u16string> MultiByteToWideChar(std::uint32_t, std::string_view) override {
    return Refuse<std::optional<std::u16string>>("MultiByteToWideChar");
  }
  std::optional<ConvertedText> WideCharToMultiByte(std::uint32_t, std::uint32_t,
                                                   std::u16string_view, std::optional<char>,
                                                   bool) override {
    return Refuse<std::optional<ConvertedText>>("WideCharToMultiByte");
  }
  MutexHandle CreateMutexA(const std::string&) override {
    return Refuse<MutexHandle>("CreateMutexA");
  }
  std::uint32_t WaitForSingleObject(MutexHandle, std::uint32_t) override {
    return Refuse<std::uint32_t>("WaitForSingleObject");
  }
  void ReleaseMutex(MutexHandle) override { Refuse<void>("ReleaseMutex"); }
  void CloseHandle(MutexHandle) override { Refuse<void>("CloseHandle"); }
  FoundFile FindFirstFileA(const std::string&) override {
    return Refuse<FoundFile>("FindFirstFileA");  // none found
  }
  void FindClose(FindHandle) override { Refuse<void>("FindClose"); }
  OpenedKey RegOpenKeyExA(RegistryKey, const std::string&, std::uint32_t) override {
    Unexpected("RegOpenKeyExA");
    return {2};  // ERROR_FILE_NOT_FOUND
  }
  QueriedValue RegQueryValueExA(RegistryKey, const std::string&, std::span<char>) override {
    Unexpected("RegQueryValueExA");
    return {2};
  }
  void RegCloseKey(RegistryKey) override { Refuse<void>("RegCloseKey"); }
  std::uint32_t ExpandEnvironmentStringsA(const std::string&, std::span<char>) override {
    return Refuse<std::uint32_t>("ExpandEnvironmentStringsA");
  }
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
  std::optional<std::u16string> GetOpenFileNameW(GetOpenFileNameEntry,
                                                 const OpenFileName&) override {
    return Refuse<std::optional<std::u16string>>("GetOpenFileNameW");
  }
  std::uint32_t CommDlgExtendedError(CommDlgExtendedErrorEntry) override {
    return Refuse<std::uint32_t>("CommDlgExtendedError");
  }
  ShellStart ShellExecuteExA(const std::string&, const std::string&,
                             const std::optional<std::string>&, int) override {
    return Refuse<ShellStart>("ShellExecuteExA");
  }
  ShellStart ShellExecuteExW(const std::u16string&, const std::u16string&,
                             const std::optional<std::u16string>&, int) override {
    return Refuse<ShellStart>("ShellExecuteExW");
  }
  std::uint32_t WaitForInputIdle(ProcessHandle, std::uint32_t) override {
    return Refuse<std::uint32_t>("WaitForInputIdle");
  }
  std::uint32_t WaitForSingleObject(ProcessHandle, std::uint32_t) override {
    return Refuse<std::uint32_t>("WaitForSingleObject");
  }
  std::uint32_t GetProcessId(ProcessHandle) override {
    return Refuse<std::uint32_t>("GetProcessId");
  }
  std::optional<std::uint32_t> GetExitCodeProcess(ProcessHandle) override {
    return Refuse<std::optional<std::uint32_t>>("GetExitCodeProcess");
  }
  WindowHandle FindWindowExA(WindowHandle, const std::string&) override {
    return Refuse<WindowHandle>("FindWindowExA");
  }
  int GetWindowTextLengthA(WindowHandle) override { return Refuse<int>("GetWindowTextLengthA"); }
  int GetClassNameA(WindowHandle, std::span<char>) override { return Refuse<int>("GetClassNameA"); }
  bool EnumWindows(WindowVisitor, std::intptr_t) override { return Refuse<bool>("EnumWindows"); }
  int GetWindowTextA(WindowHandle, std::span<char>) override {
    return Refuse<int>("GetWindowTextA");
  }
  std::uint32_t GetWindowThreadProcessId(WindowHandle) override {
    return Refuse<std::uint32_t>("GetWindowThreadProcessId");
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
  void CloseHandle(ProcessHandle) override { Refuse<void>("CloseHandle"); }
  bool IsIconic(WindowHandle) override { return Refuse<bool>("IsIconic"); }
  bool IsWindowVisible(WindowHandle) override { return Refuse<bool>("IsWindowVisible"); }
  void ShowWindowAsync(WindowHandle, int) override { Refuse<void>("ShowWindowAsync"); }
  void SetForegroundWindow(WindowHandle) override { Refuse<void>("SetForegroundWindow"); }
  void SetWindowPos(WindowHandle, WindowHandle, std::uint32_t) override {
    Refuse<void>("SetWindowPos");
  }
  bool SendMessageTimeoutA(WindowHandle, std::uint32_t, std::uint32_t, std::uint32_t) override {
    return Refuse<bool>("SendMessageTimeoutA");
  }
  WindowHandle CreateWindowExA() override { return Refuse<WindowHandle>("CreateWindowExA"); }
  void DestroyWindow(WindowHandle) override { Refuse<void>("DestroyWindow"); }
  SentMessage SendMessageTimeoutA(WindowHandle, WindowHandle, const CopyData&, std::uint32_t,
                                  std::uint32_t) override {
    return Refuse<SentMessage>("SendMessageTimeoutA");
  }
  std::vector<CopyData> TakeCopyData(WindowHandle) override {
    return Refuse<std::vector<CopyData>>("TakeCopyData");
  }
  MappingHandle CreateFileMappingA(const std::string&, std::uint32_t) override {
    return Refuse<MappingHandle>("CreateFileMappingA");
  }
  char* MapViewOfFile(MappingHandle, std::uint32_t) override {
    return Refuse<char*>("MapViewOfFile");
  }
  void UnmapViewOfFile(char*) override { Refuse<void>("UnmapViewOfFile"); }
  void CloseHandle(MappingHandle) override { Refuse<void>("CloseHandle"); }
  std::optional<std::uint64_t> GetProcessTimes(ProcessHandle) override {
    return Refuse<std::optional<std::uint64_t>>("GetProcessTimes");
  }
  std::vector<RunningProcess> CreateToolhelp32Snapshot() override {
    return Refuse<std::vector<RunningProcess>>("CreateToolhelp32Snapshot");
  }
  std::uint32_t GetTickCount() override { return Refuse<std::uint32_t>("GetTickCount"); }
  void Sleep(std::uint32_t) override { Refuse<void>("Sleep"); }
  char* HeapAlloc(std::size_t) override { return Refuse<char*>("HeapAlloc"); }
  void HeapFree(char*) override { Refuse<void>("HeapFree"); }
  FileHandle CreateFileW(const std::u16string&, std::uint32_t, std::uint32_t, std::uint32_t,
                         std::uint32_t) override {
    Unexpected("CreateFileW");
    return win::kInvalidFile;
  }
  Transfer ReadFile(FileHandle, std::span<char>) override { return Refuse<Transfer>("ReadFile"); }
  Transfer WriteFile(FileHandle, std::span<const char>) override {
    return Refuse<Transfer>("WriteFile");
  }
  bool FlushFileBuffers(FileHandle) override { return Refuse<bool>("FlushFileBuffers"); }
  void CloseHandle(FileHandle) override { Refuse<void>("CloseHandle"); }
  std::uint32_t GetFileAttributesW(const std::u16string&) override {
    Unexpected("GetFileAttributesW");
    return win::kInvalidFileAttributes;
  }
  bool MoveFileExW(const std::u16string&, const std::u16string&, std::uint32_t) override {
    return Refuse<bool>("MoveFileExW");
  }
  bool DeleteFileW(const std::u16string&) override { return Refuse<bool>("DeleteFileW"); }
  std::optional<std::u16string> GetFullPathNameW(const std::u16string&) override {
    return Refuse<std::optional<std::u16string>>("GetFullPathNameW");
  }
  bool SetEndOfFile(FileHandle) override { return Refuse<bool>("SetEndOfFile"); }
  std::optional<FileInformation> GetFileInformationByHandle(FileHandle) override {
    return Refuse<std::optional<FileInformation>>("GetFileInformationByHandle");
  }
  std::optional<std::u16string> GetFinalPathNameByHandleW(GetFinalPathNameByHandleEntry,
                                                          FileHandle) override {
    return Refuse<std::optional<std::u16string>>("GetFinalPathNameByHandleW");
  }
  std::optional<std::string> GetFileSecurityW(const std::u16string&, std::uint32_t) override {
    return Refuse<std::optional<std::string>>("GetFileSecurityW");
  }
  FoundFileW FindFirstFileW(const std::u16string&) override {
    return Refuse<FoundFileW>("FindFirstFileW");
  }
  std::optional<FoundEntry> FindNextFileW(FindHandle) override {
    return Refuse<std::optional<FoundEntry>>("FindNextFileW");
  }

 protected:
  std::uintptr_t GetProcAddressOf(ModuleHandle, const char*) override {
    return Refuse<std::uintptr_t>("GetProcAddress");
  }

 private:
  // Reports `call` and gives the value that means "nothing" for most calls.
  template <typename Result>
  Result Refuse(const char* call) {
    Unexpected(call);
    if constexpr (!std::is_void_v<Result>) return Result{};
  }
};

}  // namespace lumbra::testing
