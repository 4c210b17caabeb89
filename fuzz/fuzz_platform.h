// The platform as the fuzz targets see it: code page 932's lead bytes, and
// nothing else unless a target answers for it. Any other call is a fault of
// the routine under test, so it aborts.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace lumbra::fuzz {

// Fails the run with `what` when `holds` is false; libFuzzer keeps the input.
inline void Check(bool holds, const char* what) {
  // A property that holds costs one branch and prints nothing, so Check can sit inside loops over
  // every byte or word of an input.
  if (holds) return;
  // The message goes out before the abort, since nothing after it runs; stderr is unbuffered, so
  // the text isn't lost when the process dies.
  std::fprintf(stderr, "property failed: %s\n", what);
  std::abort();
}

// A target derives from this class and overrides just the calls its routine may make. Whatever it
// leaves alone ends the process with the call's name, so a routine that starts to use another
// system call shows up at once instead of working on a made-up answer.
class FuzzPlatform : public Platform {
 public:
  // Bytes between the two ranges stand alone: 0x95 and 0xE0 lead a pair, while 0x5C and 0xB1 do
  // not. CharacterStarts repeats these ranges, so the two must change together.
  bool IsDBCSLeadByte(unsigned char byte) override {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
  }

  // The noreturn mark is what lets the overrides below have a return type but no return statement.
  // No caller gets a value back, and reference parameters are left untouched.
  [[noreturn]] static void Unexpected(const char* call) {
    std::fprintf(stderr, "unexpected platform call: %s\n", call);
    std::abort();
  }

  std::string GetModuleFileNameA() override { Unexpected("GetModuleFileNameA"); }
  std::string GetCommandLineA() override { Unexpected("GetCommandLineA"); }
  bool IsDebuggerPresent() override { Unexpected("IsDebuggerPresent"); }
  long UnhandledExceptionFilter(std::uintptr_t) override { Unexpected("UnhandledExceptionFilter"); }
  void RaiseException(std::uintptr_t) override { Unexpected("RaiseException"); }
  int MessageBoxA(const std::string&, const std::string&, unsigned) override {
    Unexpected("MessageBoxA");
  }
  std::string GetPrivateProfileStringA(const std::string&, const std::string&, const std::string&,
                                       const std::string&) override {
    Unexpected("GetPrivateProfileStringA");
  }
  bool WritePrivateProfileStringA(const std::string&, const std::string&, const std::string&,
                                  const std::string&) override {
    Unexpected("WritePrivateProfileStringA");
  }
  KernelHandle FindFirstFileA(const std::string&, FindData&) override {
    Unexpected("FindFirstFileA");
  }
  void FindClose(KernelHandle) override { Unexpected("FindClose"); }
  bool FileTimeToLocalFileTime(std::uint64_t, std::uint64_t&) override {
    Unexpected("FileTimeToLocalFileTime");
  }
  bool FileTimeToDosDateTime(std::uint64_t) override { Unexpected("FileTimeToDosDateTime"); }
  long RegOpenKeyExA(RegistryKey, const std::string&, std::uint32_t, RegistryKey&) override {
    Unexpected("RegOpenKeyExA");
  }
  long RegQueryValueExA(RegistryKey, const std::string&, std::uint32_t&, char*,
                        std::uint32_t&) override {
    Unexpected("RegQueryValueExA");
  }
  void RegCloseKey(RegistryKey) override { Unexpected("RegCloseKey"); }
  std::string GetSystemDirectoryA() override { Unexpected("GetSystemDirectoryA"); }
  ModuleHandle LoadLibraryA(const std::string&) override { Unexpected("LoadLibraryA"); }
  ModuleHandle GetModuleHandleA(const std::string&) override { Unexpected("GetModuleHandleA"); }
  ProcAddress GetProcAddress(ModuleHandle, const std::string&) override {
    Unexpected("GetProcAddress");
  }
  void FreeLibrary(ModuleHandle) override { Unexpected("FreeLibrary"); }
  bool GetOpenFileNameA(ProcAddress, const OpenFileName&, std::string&) override {
    Unexpected("GetOpenFileNameA");
  }
  void ShellExecuteA(const std::string&, const std::string&, const std::string*, int) override {
    Unexpected("ShellExecuteA");
  }
  bool EnumWindows(WindowVisitor, std::intptr_t) override { Unexpected("EnumWindows"); }
  int GetWindowTextA(WindowHandle, char*, int) override { Unexpected("GetWindowTextA"); }
  std::uint32_t GetWindowThreadProcessId(WindowHandle) override {
    Unexpected("GetWindowThreadProcessId");
  }
  KernelHandle OpenProcess(std::uint32_t, bool, std::uint32_t) override {
    Unexpected("OpenProcess");
  }
  std::uint32_t GetModuleBaseNameA(ProcAddress, KernelHandle, char*, std::uint32_t) override {
    Unexpected("GetModuleBaseNameA");
  }
  std::uint32_t QueryFullProcessImageNameA(ProcAddress, KernelHandle, char*,
                                           std::uint32_t) override {
    Unexpected("QueryFullProcessImageNameA");
  }
  void CloseHandle(KernelHandle) override { Unexpected("CloseHandle"); }
  void ShowWindow(WindowHandle, int) override { Unexpected("ShowWindow"); }
  void SetForegroundWindow(WindowHandle) override { Unexpected("SetForegroundWindow"); }
  void* HeapAlloc(std::size_t) override { Unexpected("HeapAlloc"); }
  void HeapFree(void*) override { Unexpected("HeapFree"); }
  KernelHandle CreateFileA(const std::string&, std::uint32_t, std::uint32_t, std::uint32_t,
                           std::uint32_t) override {
    Unexpected("CreateFileA");
  }
  bool WriteFile(KernelHandle, const std::string&, std::uint32_t&) override {
    Unexpected("WriteFile");
  }
};

// Code page 932 read character by character: the start of every character of
// `text`, a lead byte with a byte after it taking two.
inline std::vector<std::size_t> CharacterStarts(const std::string& text) {
  // Offsets come out in ascending order, beginning with 0; an empty text gives an empty list.
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < text.size();) {
    starts.push_back(i);
    const auto byte = static_cast<unsigned char>(text[i]);
    // The test needs the unsigned value: where char is signed, 0x95 would be negative and match
    // neither range.
    const bool lead = (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    // Stepping over the second byte keeps it from being taken for a character of its own. The
    // bytes 0x95 0x5C 0x61 give the starts 0 and 2, so the 0x5C is not seen as a backslash. A lead
    // byte at the very end has no partner and counts as one, which keeps i from passing the size.
    i += (lead && i + 1 < text.size()) ? 2 : 1;
  }
  return starts;
}

// Installs a platform for the whole fuzzing process.
template <typename P>
P& Install() {
  // Being static, the object outlives this call and the returned reference stays valid. There is
  // one per type P, built on the first call and not reset later, so state a target stores in it
  // carries over to the next input.
  static P platform;
  UsePlatform(platform);
  return platform;
}

}  // namespace lumbra::fuzz
