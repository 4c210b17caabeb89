// The recording double's part of this process: its executable, command
// line, last error, environment and heap; the debugger and the system's
// handling of an error that escapes; the system folder and the libraries
// loaded at run time.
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

#include "tests/doubles/fake_base.h"

namespace lumbra::testing {

inline constexpr std::string_view kSystemDir = "C:\\windows\\system32";
inline constexpr std::string_view kPsapiPath = "C:\\windows\\system32\\PSAPI.dll";
inline constexpr std::string_view kComdlgPath = "C:\\windows\\system32\\comdlg32.dll";

class FakeThisProcess : public FakeBase {
 public:
  FakeThisProcess();

  // ---- The script. ----
  std::string ownPath = "C:\\tools\\Lumbra.exe";
  // GetModuleFileNameW's; nullopt: ownPath read in the ANSI code page.
  std::optional<std::u16string> ownPathW;
  std::string commandLine = "\"C:\\tools\\Lumbra.exe\"";
  // GetCommandLineW's; nullopt: commandLine read in the ANSI code page.
  std::optional<std::u16string> commandLineW;
  std::string systemDir = std::string(kSystemDir);  // what GetSystemDirectoryA gives
  bool debuggerPresent = false;
  long filterAnswer = 1;  // EXCEPTION_EXECUTE_HANDLER

  // The environment's variables, which ExpandEnvironmentStringsA puts in
  // place of %NAME%; a name it lacks stays as written, as the system leaves it.
  std::map<std::string, std::string> environment;
  bool expansionFails = false;

  // Libraries LoadLibraryA finds, by exact path, with their entries; and
  // modules already loaded, which GetModuleHandleA finds by name.
  std::map<std::string, std::set<std::string>> libraries;
  std::map<std::string, std::set<std::string>> loadedModules;

  // This process, as GetCurrentProcessId and GetProcessTimes give it.
  std::uint32_t ownProcessId = 0x1234;
  std::uint64_t ownCreation = 1000;

  int failHeapAllocAt = 0;  // the n-th HeapAlloc (from 1) gives null; 0: none does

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
  long FilterLauncherError(std::uintptr_t place) override;
  void RaiseLauncherError(std::uintptr_t place) override;

  // Libraries: the system folder, and libraries loaded at run time.
  std::uint32_t GetSystemDirectoryA(std::span<char> folder) override;
  ModuleHandle LoadLibraryA(const std::string& path) override;
  ModuleHandle GetModuleHandleA(const std::string& name) override;
  void FreeLibrary(ModuleHandle module) override;

 protected:
  std::uintptr_t GetProcAddressOf(ModuleHandle module, const char* name) override;

  // Notes a problem unless `address` is the entry `name` that the double gave out.
  void ExpectEntry(std::uintptr_t address, std::string_view name);
  bool IsHeapBlock(std::span<const char> buffer) const;

  std::map<const char*, std::vector<char>> heap_;
  int heapAllocs_ = 0;
  std::map<std::uintptr_t, std::string> moduleNames_;  // loaded libraries and modules
  std::map<std::uintptr_t, std::string> entries_;      // entry address -> module!name
};

}  // namespace lumbra::testing
