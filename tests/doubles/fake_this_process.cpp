// The recording double's part of this process and its libraries.
#include "tests/doubles/fake_this_process.h"

#include <utility>

#include "tests/doubles/fake_text.h"

namespace lumbra::testing {

using fake_text::Id;
using fake_text::Number;

// Plays this process for tests: its paths, command line, environment, heap and libraries, answered
// from script fields that the constructor fills with the expected libraries and their functions.
// LoadLibraryA and GetModuleHandleA note a module's name under its handle, GetProcAddressOf makes
// up an address for a function and notes it in entries_, and ExpectEntry later checks that a call
// came through an address made for that function. In the same way heap_ holds the blocks of
// HeapAlloc, so that IsHeapBlock can judge the buffers passed to other calls.
FakeThisProcess::FakeThisProcess() {
  libraries[std::string(kPsapiPath)] = {"GetModuleBaseNameA"};
  libraries[std::string(kComdlgPath)] = {"GetOpenFileNameW", "CommDlgExtendedError"};
  loadedModules["kernel32.dll"] = {"QueryFullProcessImageNameA", "QueryFullProcessImageNameW",
                                   "GetFinalPathNameByHandleW"};
}

void FakeThisProcess::ExpectEntry(std::uintptr_t address, std::string_view name) {
  const auto entry = entries_.find(address);
  // Entries read "module!function". The "!" in the comparison makes the whole function name match,
  // not just its end; the module is not compared.
  if (entry == entries_.end() || !entry->second.ends_with("!" + std::string(name))) {
    problems_.push_back(std::string(name) + " through an address that is not its entry");
  }
}

bool FakeThisProcess::IsHeapBlock(std::span<const char> buffer) const {
  const auto it = heap_.find(buffer.data());
  // The buffer must begin where the block begins, but may be shorter than it; a span into the
  // middle of a block is not found.
  return it != heap_.end() && buffer.size() <= it->second.size();
}

// ---- This process: its executable, command line, last error, environment, heap. ----

// As the system gives its path: cut to fit the buffer, and then the count
// is the buffer's size.
std::uint32_t FakeThisProcess::GetModuleFileNameA(std::span<char> path) {
  Record("GetModuleFileNameA");
  const std::uint32_t n = CopyOut<char>(ownPath, path);
  // A path of 19 characters gives 19 with a buffer of 20, and 10 with a buffer of 10. A count
  // equal to the buffer's size is how the caller learns that the path was cut.
  return n < ownPath.size() ? static_cast<std::uint32_t>(path.size()) : n;
}

std::uint32_t FakeThisProcess::GetModuleFileNameW(std::span<char16_t> path) {
  Record("GetModuleFileNameW");
  // Without ownPathW the wide path is the ANSI one converted, so setting ownPath alone serves both
  // calls.
  const std::u16string own =
      ownPathW ? *ownPathW : MultiByteToWideChar(win::kCpAcp, ownPath).value_or(u"");
  const std::uint32_t n = CopyOut<char16_t>(own, path);
  return n < own.size() ? static_cast<std::uint32_t>(path.size()) : n;
}

std::uint32_t FakeThisProcess::GetCurrentProcessId() { return ownProcessId; }

std::string FakeThisProcess::GetCommandLineA() {
  Record("GetCommandLineA");
  return commandLine;
}

std::u16string FakeThisProcess::GetCommandLineW() {
  Record("GetCommandLineW");
  if (commandLineW) return *commandLineW;
  return MultiByteToWideChar(win::kCpAcp, commandLine).value_or(u"");
}

std::uint32_t FakeThisProcess::GetLastError() { return lastError_; }

std::uint32_t FakeThisProcess::ExpandEnvironmentStringsA(const std::string& source,
                                                         std::span<char> expanded) {
  Record("ExpandEnvironmentStringsA " + source + " " +
         (expanded.empty() ? "null" : Number(expanded.size())));
  if (expansionFails) return 0;
  std::string result;
  for (std::size_t i = 0; i < source.size();) {
    // A "%" with no partner, or around a name that is not set, is copied as plain text. Then only
    // that one character is passed, so the closing "%" can still open the next name: with only
    // TEMP set, to D:\, "%NO%TEMP%" becomes "%NOD:\".
    const std::size_t close = source[i] == '%' ? source.find('%', i + 1) : std::string::npos;
    const auto value = close == std::string::npos
                           ? environment.end()
                           : environment.find(source.substr(i + 1, close - i - 1));
    if (value != environment.end()) {
      result += value->second;
      i = close + 1;
    } else {
      result += source[i++];
    }
  }
  // The size counts the terminating NUL and is the same whether or not the text fits, so the
  // caller has to compare it with its buffer's size.
  const auto needed = static_cast<std::uint32_t>(result.size() + 1);
  if (expanded.size() < needed) return needed;  // nothing written: the size it needs
  CopyOut<char>(result, expanded);
  return needed;
}

char* FakeThisProcess::HeapAlloc(std::size_t size) {
  Record("HeapAlloc " + Number(size));
  // The count includes the refused call, so a failHeapAllocAt of 2 fails the second allocation and
  // lets the third through.
  if (++heapAllocs_ == failHeapAllocAt) return nullptr;
  std::vector<char> block(size);
  char* p = block.data();
  // The move hands over the vector's own buffer, so p is both the key and the start of the block
  // held. A copy would leave p dangling.
  heap_.emplace(p, std::move(block));  // the bytes stay where they are
  return p;
}

void FakeThisProcess::HeapFree(char* block) {
  Record("HeapFree");
  // Erasing the entry frees the memory at once, so a second HeapFree of the same block is noted
  // here.
  if (heap_.erase(block) == 0) problems_.push_back("HeapFree of a block that is not allocated");
}

// ---- An error that escapes the run: the debugger and the system's own handling. ----

bool FakeThisProcess::IsDebuggerPresent() {
  Record("IsDebuggerPresent");
  return debuggerPresent;
}

long FakeThisProcess::FilterLauncherError(std::uintptr_t /*place*/) {
  Record("FilterLauncherError");
  return filterAnswer;
}

// Only recorded: nothing is raised, and control returns to the caller.
void FakeThisProcess::RaiseLauncherError(std::uintptr_t /*place*/) { Record("RaiseLauncherError"); }

// ---- Libraries: the system folder, and libraries loaded at run time. ----

// As the system gives its folder: nothing copied into a buffer too small,
// and the size it needs, NUL included.
std::uint32_t FakeThisProcess::GetSystemDirectoryA(std::span<char> folder) {
  Record("GetSystemDirectoryA");
  // A folder of 19 characters needs a buffer of 20: with 19 the answer is 20 and nothing is
  // written. An answer below the buffer's size therefore means success.
  if (folder.size() <= systemDir.size()) return static_cast<std::uint32_t>(systemDir.size() + 1);
  return CopyOut<char>(systemDir, folder);
}

ModuleHandle FakeThisProcess::LoadLibraryA(const std::string& path) {
  Record("LoadLibraryA " + path);
  // The path must equal a key of `libraries` exactly, so loading by another spelling of the path
  // finds nothing.
  if (!libraries.contains(path)) return win::kNoModule;
  const std::uintptr_t id = Give("library", path);
  moduleNames_[id] = path;
  return ModuleHandle(id);
}

ModuleHandle FakeThisProcess::GetModuleHandleA(const std::string& name) {
  Record("GetModuleHandleA " + name);
  if (!loadedModules.contains(name)) return win::kNoModule;
  // A module already noted under this name keeps its handle, so asking again gives the same one.
  for (const auto& [id, module] : moduleNames_) {
    if (module == name) return ModuleHandle(id);
  }
  // The number is taken straight from next_ and not through Give, because GetModuleHandleA adds no
  // reference and the caller has nothing to free.
  const std::uintptr_t id = next_;
  next_ += 4;
  moduleNames_[id] = name;
  return ModuleHandle(id);
}

void FakeThisProcess::FreeLibrary(ModuleHandle module) {
  const auto id = Id(module);
  Record("FreeLibrary " + (moduleNames_.contains(id) ? moduleNames_[id] : Number(id)));
  // The name is forgotten only if the handle was one to give back, so a module from
  // GetModuleHandleA keeps its name.
  if (TakeBack(id, "library", "FreeLibrary")) moduleNames_.erase(id);
}

std::uintptr_t FakeThisProcess::GetProcAddressOf(ModuleHandle module, const char* name) {
  Record("GetProcAddress " + std::string(name));
  const auto it = moduleNames_.find(Id(module));
  if (it == moduleNames_.end()) {
    problems_.push_back("GetProcAddress on a module that is not loaded");
    return 0;
  }
  const auto& entries =
      libraries.contains(it->second) ? libraries[it->second] : loadedModules[it->second];
  if (!entries.contains(name)) return 0;
  // The first address is 0x7000, the next 0x7010, and so on. Asking for the same function twice
  // gives two addresses, and ExpectEntry accepts both. FreeLibrary does not remove them.
  const std::uintptr_t address = 0x7000 + entries_.size() * 0x10;
  entries_[address] = it->second + "!" + name;
  return address;
}

}  // namespace lumbra::testing
