// The Windows operations the launcher relies on, behind one interface.
//
// Every procedure of the launcher reaches the system through Sys(), so the
// order of its calls and the release of what it holds can be run and checked
// without Windows. Operations keep the names of the system calls they stand
// for and take and give plain values: byte strings in the ANSI code page,
// integers and opaque handles. The Win32 implementation forwards; a recording
// double lives with the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace lumbra {

enum class WindowHandle : std::uintptr_t {};
enum class KernelHandle : std::uintptr_t {};  // process, file, file search
enum class RegistryKey : std::uintptr_t {};
enum class ModuleHandle : std::uintptr_t {};
enum class ProcAddress : std::uintptr_t {};

// Windows constants the launcher passes through the interface. The Win32
// implementation checks each against the system headers at compile time.
namespace win {
inline constexpr KernelHandle kNullHandle{0};
inline constexpr KernelHandle kInvalidHandle{~std::uintptr_t{0}};  // INVALID_HANDLE_VALUE
inline constexpr RegistryKey kClassesRoot{0x80000000u};            // HKEY_CLASSES_ROOT

inline constexpr long kErrorSuccess = 0;
inline constexpr std::uint32_t kKeyRead = 0x20019;  // KEY_READ
inline constexpr std::uint32_t kRegSz = 1;
inline constexpr std::uint32_t kRegExpandSz = 2;

inline constexpr std::uint32_t kFileAttributeDirectory = 0x10;
inline constexpr std::uint32_t kFileAttributeNormal = 0x80;
inline constexpr std::uint32_t kGenericRead = 0x80000000u;
inline constexpr std::uint32_t kGenericWrite = 0x40000000u;
inline constexpr std::uint32_t kCreateAlways = 2;

inline constexpr std::uint32_t kProcessQueryInformation = 0x0400;
inline constexpr std::uint32_t kProcessVmRead = 0x0010;

inline constexpr int kSwShowNormal = 1;

inline constexpr unsigned kMbOk = 0x0;
inline constexpr unsigned kMbIconStop = 0x10;
inline constexpr unsigned kMbTaskModal = 0x2000;

inline constexpr std::uint32_t kOfnHideReadOnly = 0x4;
inline constexpr std::uint32_t kOfnNoChangeDir = 0x8;
inline constexpr std::uint32_t kOfnEnableSizing = 0x800000;
inline constexpr std::uint32_t kOfnExplorer = 0x80000;

inline constexpr long kExceptionContinueSearch = 0;
}  // namespace win

// What FindFirstFileA reports of the first entry it finds.
struct FindData {
  std::uint32_t attributes = 0;
  std::uint64_t lastWriteTime = 0;  // FILETIME, 100 ns since 1601, UTC
};

// The settings of one GetOpenFileNameA call.
struct OpenFileName {
  bool hasInitialDir = false;
  std::string initialDir;
  std::string filter;  // pairs of NUL-terminated texts
  std::uint32_t filterIndex = 1;
  std::string title;
  std::string file;  // preset of the file-name field
  std::uint32_t maxFile = 260;
  std::uint32_t flags = 0;
};

// Called once per top-level window; answers whether to go on. It must not
// throw: no exception may unwind through the system's frames.
using WindowVisitor = bool (*)(WindowHandle window, std::intptr_t value) noexcept;

class Platform {
 public:
  virtual ~Platform() = default;

  // The process.
  virtual std::string GetModuleFileNameA() = 0;  // own module, 261-byte buffer
  virtual std::string GetCommandLineA() = 0;
  virtual bool IsDBCSLeadByte(unsigned char byte) = 0;
  virtual bool IsDebuggerPresent() = 0;
  // Offers an error that escaped the run at `place`; gives the filter's answer.
  virtual long UnhandledExceptionFilter(std::uintptr_t place) = 0;
  // Hands the error to the system's own handling. Does not return on Windows.
  virtual void RaiseException(std::uintptr_t place) = 0;
  virtual int MessageBoxA(const std::string& text, const std::string& caption, unsigned type) = 0;

  // Profile (settings) files.
  virtual std::string GetPrivateProfileStringA(const std::string& section, const std::string& key,
                                               const std::string& fallback,
                                               const std::string& path) = 0;
  virtual bool WritePrivateProfileStringA(const std::string& section, const std::string& key,
                                          const std::string& value, const std::string& path) = 0;

  // File search and times.
  virtual KernelHandle FindFirstFileA(const std::string& path, FindData& found) = 0;
  virtual void FindClose(KernelHandle search) = 0;
  virtual bool FileTimeToLocalFileTime(std::uint64_t utc, std::uint64_t& local) = 0;
  virtual bool FileTimeToDosDateTime(std::uint64_t local) = 0;

  // Registry.
  virtual long RegOpenKeyExA(RegistryKey root, const std::string& subKey, std::uint32_t access,
                             RegistryKey& key) = 0;
  // With `data` null, asks for type and size only; else reads up to `size` bytes.
  virtual long RegQueryValueExA(RegistryKey key, const std::string& name, std::uint32_t& type,
                                char* data, std::uint32_t& size) = 0;
  virtual void RegCloseKey(RegistryKey key) = 0;

  // Libraries loaded at run time.
  virtual std::string GetSystemDirectoryA() = 0;
  virtual ModuleHandle LoadLibraryA(const std::string& path) = 0;
  virtual ModuleHandle GetModuleHandleA(const std::string& name) = 0;
  virtual ProcAddress GetProcAddress(ModuleHandle module, const std::string& name) = 0;
  virtual void FreeLibrary(ModuleHandle module) = 0;

  // comdlg32's GetOpenFileNameA, reached through `proc`; true and the chosen
  // path when the user confirmed.
  virtual bool GetOpenFileNameA(ProcAddress proc, const OpenFileName& settings,
                                std::string& chosen) = 0;

  // shell32. `parameters` null passes no parameter string at all.
  virtual void ShellExecuteA(const std::string& verb, const std::string& file,
                             const std::string* parameters, int show) = 0;

  // Windows and processes.
  virtual bool EnumWindows(WindowVisitor visit, std::intptr_t value) = 0;
  virtual int GetWindowTextA(WindowHandle window, char* buffer, int size) = 0;
  virtual std::uint32_t GetWindowThreadProcessId(WindowHandle window) = 0;  // 0: none
  virtual KernelHandle OpenProcess(std::uint32_t access, bool inherit, std::uint32_t processId) = 0;
  // PSAPI's GetModuleBaseNameA through `proc`, for the process's executable.
  virtual std::uint32_t GetModuleBaseNameA(ProcAddress proc, KernelHandle process, char* buffer,
                                           std::uint32_t size) = 0;
  // kernel32's QueryFullProcessImageNameA through `proc`; 0 on failure.
  virtual std::uint32_t QueryFullProcessImageNameA(ProcAddress proc, KernelHandle process,
                                                   char* buffer, std::uint32_t size) = 0;
  virtual void CloseHandle(KernelHandle handle) = 0;
  virtual void ShowWindow(WindowHandle window, int show) = 0;
  virtual void SetForegroundWindow(WindowHandle window) = 0;

  // Process heap.
  virtual void* HeapAlloc(std::size_t size) = 0;  // null when refused
  virtual void HeapFree(void* block) = 0;

  // Files.
  virtual KernelHandle CreateFileA(const std::string& path, std::uint32_t access,
                                   std::uint32_t share, std::uint32_t disposition,
                                   std::uint32_t attributes) = 0;
  virtual bool WriteFile(KernelHandle file, const std::string& data, std::uint32_t& written) = 0;
};

// The platform the launcher runs on; set once by the process entry (or a test).
Platform& Sys();
void UsePlatform(Platform& platform);

}  // namespace lumbra
