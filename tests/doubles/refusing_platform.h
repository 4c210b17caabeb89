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

  std::string GetModuleFileNameA() override { return Refuse<std::string>("GetModuleFileNameA"); }
  std::string GetCommandLineA() override { return Refuse<std::string>("GetCommandLineA"); }
  bool IsDBCSLeadByte(unsigned char) override { return Refuse<bool>("IsDBCSLeadByte"); }
  bool IsDebuggerPresent() override { return Refuse<bool>("IsDebuggerPresent"); }
  long UnhandledExceptionFilter(std::uintptr_t) override {
    return Refuse<long>("UnhandledExceptionFilter");
  }
  void RaiseException(std::uintptr_t) override { Refuse<void>("RaiseException"); }
  int MessageBoxA(const std::string&, const std::string&, unsigned) override {
    return Refuse<int>("MessageBoxA");
  }
  std::string GetPrivateProfileStringA(const std::string&, const std::string&, const std::string&,
                                       const std::string&) override {
    return Refuse<std::string>("GetPrivateProfileStringA");
  }
  bool WritePrivateProfileStringA(const std::string&, const std::string&, const std::string&,
                                  const std::string&) override {
    return Refuse<bool>("WritePrivateProfileStringA");
  }
  FindHandle FindFirstFileA(const std::string&, FindData&) override {
    Unexpected("FindFirstFileA");
    return win::kInvalidFind;
  }
  void FindClose(FindHandle) override { Refuse<void>("FindClose"); }
  long RegOpenKeyExA(RegistryKey, const std::string&, std::uint32_t, RegistryKey*) override {
    Unexpected("RegOpenKeyExA");
    return 2;  // ERROR_FILE_NOT_FOUND
  }
  long RegQueryValueExA(RegistryKey, const std::string&, std::uint32_t&, std::span<char>,
                        std::uint32_t&) override {
    Unexpected("RegQueryValueExA");
    return 2;
  }
  void RegCloseKey(RegistryKey) override { Refuse<void>("RegCloseKey"); }
  std::uint32_t ExpandEnvironmentStringsA(const std::string&, std::span<char>) override {
    return Refuse<std::uint32_t>("ExpandEnvironmentStringsA");
  }
  std::string GetSystemDirectoryA() override { return Refuse<std::string>("GetSystemDirectoryA"); }
  ModuleHandle LoadLibraryA(const std::string&) override {
    return Refuse<ModuleHandle>("LoadLibraryA");
  }
  ModuleHandle GetModuleHandleA(const std::string&) override {
    return Refuse<ModuleHandle>("GetModuleHandleA");
  }
  void FreeLibrary(ModuleHandle) override { Refuse<void>("FreeLibrary"); }
  bool GetOpenFileNameA(GetOpenFileNameEntry, const OpenFileName&, std::string&) override {
    return Refuse<bool>("GetOpenFileNameA");
  }
  std::uint32_t CommDlgExtendedError(CommDlgExtendedErrorEntry) override {
    return Refuse<std::uint32_t>("CommDlgExtendedError");
  }
  std::intptr_t ShellExecuteA(const std::string&, const std::string&, const std::string*,
                              int) override {
    return Refuse<std::intptr_t>("ShellExecuteA");
  }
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
  char* HeapAlloc(std::size_t) override { return Refuse<char*>("HeapAlloc"); }
  void HeapFree(char*) override { Refuse<void>("HeapFree"); }
  FileHandle CreateFileA(const std::string&, std::uint32_t, std::uint32_t, std::uint32_t,
                         std::uint32_t) override {
    Unexpected("CreateFileA");
    return win::kInvalidFile;
  }
  bool WriteFile(FileHandle, std::span<const char>, std::uint32_t&) override {
    return Refuse<bool>("WriteFile");
  }
  void CloseHandle(FileHandle) override { Refuse<void>("CloseHandle"); }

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
