// The recording double of the platform.
#include "fake_platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace lumbra::testing {

namespace {

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

std::string Number(std::uintptr_t value) { return std::to_string(value); }

template <typename Handle>
std::uintptr_t Id(Handle handle) {
  return static_cast<std::uintptr_t>(handle);
}

}  // namespace

FakePlatform::FakePlatform() {
  libraries[std::string(kPsapiPath)] = {"GetModuleBaseNameA"};
  libraries[std::string(kComdlgPath)] = {"GetOpenFileNameA", "CommDlgExtendedError"};
  loadedModules["kernel32.dll"] = {"QueryFullProcessImageNameA"};
}

// ---- Records and checks. ----

void FakePlatform::Record(std::string text) { calls_.push_back({std::move(text), mark()}); }

std::uint32_t FakePlatform::CopyOut(const std::string& text, std::span<char> buffer) {
  if (buffer.empty()) return 0;
  const std::size_t n = std::min(text.size(), buffer.size() - 1);
  std::memcpy(buffer.data(), text.data(), n);
  buffer[n] = '\0';
  return static_cast<std::uint32_t>(n);
}

std::vector<std::string> FakePlatform::Calls() const {
  std::vector<std::string> texts;
  for (const Call& call : calls_) texts.push_back(call.text);
  return texts;
}

std::vector<std::string> FakePlatform::CallsNamed(
    std::initializer_list<std::string_view> names) const {
  std::vector<std::string> texts;
  for (const Call& call : calls_) {
    const std::string_view name = std::string_view(call.text).substr(0, call.text.find(' '));
    if (std::find(names.begin(), names.end(), name) != names.end()) texts.push_back(call.text);
  }
  return texts;
}

std::size_t FakePlatform::CountOf(std::string_view prefix) const {
  return std::count_if(calls_.begin(), calls_.end(),
                       [&](const Call& call) { return call.text.starts_with(prefix); });
}

std::size_t FakePlatform::MarkAt(std::string_view prefix) const {
  for (const Call& call : calls_) {
    if (call.text.starts_with(prefix)) return call.mark;
  }
  ADD_FAILURE() << "no call " << prefix;
  return 0;
}

void FakePlatform::ExpectBalanced() const {
  for (const std::string& problem : problems_) ADD_FAILURE() << problem;
  for (const auto& [id, resource] : out_) {
    if (resource.kind == "library" && resource.what == kPsapiPath) continue;
    ADD_FAILURE() << resource.kind << " " << resource.what << " not released";
  }
  if (!heap_.empty()) ADD_FAILURE() << heap_.size() << " heap block(s) not freed";
}

std::uintptr_t FakePlatform::Give(std::string kind, std::string what) {
  const std::uintptr_t id = next_;
  next_ += 4;
  out_[id] = {std::move(kind), std::move(what)};
  return id;
}

std::optional<FakePlatform::Resource> FakePlatform::TakeBack(std::uintptr_t id,
                                                             std::string_view kind,
                                                             std::string_view by) {
  const auto it = out_.find(id);
  if (it == out_.end()) {
    problems_.push_back(std::string(by) + " of " + Number(id) + ", which is not open");
    return std::nullopt;
  }
  if (it->second.kind != kind) {
    problems_.push_back(std::string(by) + " of a " + it->second.kind + " handle");
    return std::nullopt;
  }
  Resource resource = it->second;
  out_.erase(it);
  return resource;
}

void FakePlatform::ExpectEntry(std::uintptr_t address, std::string_view name) {
  const auto entry = entries_.find(address);
  if (entry == entries_.end() || !entry->second.ends_with("!" + std::string(name))) {
    problems_.push_back(std::string(name) + " through an address that is not its entry");
  }
}

bool FakePlatform::IsHeapBlock(std::span<const char> buffer) const {
  const auto it = heap_.find(buffer.data());
  return it != heap_.end() && buffer.size() <= it->second.size();
}

const FakeProcess* FakePlatform::ProcessOf(ProcessHandle handle) {
  const auto id = Id(handle);
  if (!out_.contains(id) || out_[id].kind != "process") {
    problems_.push_back("name query on a handle that is not an open process");
    return nullptr;
  }
  const auto it = processes.find(processIds_[id]);
  return it == processes.end() ? nullptr : &it->second;
}

// ---- The process. ----

std::string FakePlatform::GetModuleFileNameA() {
  Record("GetModuleFileNameA");
  return ownPath;
}

std::string FakePlatform::GetCommandLineA() {
  Record("GetCommandLineA");
  return commandLine;
}

bool FakePlatform::IsDBCSLeadByte(unsigned char byte) {
  return codePage932 && ((byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC));
}

bool FakePlatform::IsDebuggerPresent() {
  Record("IsDebuggerPresent");
  return debuggerPresent;
}

long FakePlatform::UnhandledExceptionFilter(std::uintptr_t /*place*/) {
  Record("UnhandledExceptionFilter");
  return filterAnswer;
}

void FakePlatform::RaiseException(std::uintptr_t /*place*/) { Record("RaiseException"); }

int FakePlatform::MessageBoxA(const std::string& text, const std::string& caption, unsigned type) {
  Record("MessageBoxA " + Hex(type));
  messageBoxes.push_back({text, caption, type});
  return 1;  // IDOK
}

// ---- Profile files. ----

std::string FakePlatform::GetPrivateProfileStringA(const std::string& section,
                                                   const std::string& key,
                                                   const std::string& fallback,
                                                   const std::string& path) {
  Record("GetPrivateProfileStringA " + section + " " + key + " " + path);
  const auto file = profiles.find(path);
  if (file == profiles.end()) return fallback;
  const auto keys = file->second.find(section);
  if (keys == file->second.end()) return fallback;
  const auto value = keys->second.find(key);
  if (value == keys->second.end()) return fallback;
  return value->second.substr(0, 2047);
}

bool FakePlatform::WritePrivateProfileStringA(const std::string& section, const std::string& key,
                                              const std::string& value, const std::string& path) {
  Record("WritePrivateProfileStringA " + section + " " + key + " " + path + " =" + value);
  if (profileWritesFail) return false;
  profiles[path][section][key] = value;
  return true;
}

// ---- File search. ----

FindHandle FakePlatform::FindFirstFileA(const std::string& path, FindData& found) {
  Record("FindFirstFileA " + path);
  const auto it = files.find(path);
  if (it == files.end()) return win::kInvalidFind;
  found.attributes = it->second.attributes;
  return FindHandle(Give("search", path));
}

void FakePlatform::FindClose(FindHandle search) {
  Record("FindClose");
  TakeBack(Id(search), "search", "FindClose");
}

// ---- Registry. ----

const FakeRegistryValue& FakePlatform::RegistryValueAt(const std::string& subKey) const {
  return subKey.ends_with("\\shell\\edit\\command") ? editEntry : registry;
}

long FakePlatform::RegOpenKeyExA(RegistryKey root, const std::string& subKey, std::uint32_t access,
                                 RegistryKey* key) {
  const std::string rootName =
      root == win::kClassesRoot ? "HKCR" : Hex(static_cast<std::uint32_t>(root));
  Record("RegOpenKeyExA " + rootName + " " + subKey + " " + Hex(access));
  const long openResult = RegistryValueAt(subKey).openResult;
  if (openResult != win::kErrorSuccess) return openResult;
  *key = RegistryKey(Give("key", subKey));
  return win::kErrorSuccess;
}

long FakePlatform::RegQueryValueExA(RegistryKey key, const std::string& name, std::uint32_t& type,
                                    std::span<char> data, std::uint32_t& size) {
  Record("RegQueryValueExA '" + name + "' " + (data.empty() ? "null" : Number(data.size())));
  if (!out_.contains(Id(key)) || out_[Id(key)].kind != "key") {
    problems_.push_back("RegQueryValueExA on a key that is not open");
    return 6;  // ERROR_INVALID_HANDLE
  }
  const FakeRegistryValue& value = RegistryValueAt(out_[Id(key)].what);
  constexpr long kFileNotFound = 2;
  constexpr long kMoreData = 234;
  if (!value.present) return kFileNotFound;
  type = value.type;
  if (data.empty()) {
    size = static_cast<std::uint32_t>(value.data.size());
    return win::kErrorSuccess;
  }
  if (value.dataReadFails || data.size() < value.data.size()) return kMoreData;
  std::memcpy(data.data(), value.data.data(), value.data.size());
  size = static_cast<std::uint32_t>(value.data.size());
  return win::kErrorSuccess;
}

void FakePlatform::RegCloseKey(RegistryKey key) {
  Record("RegCloseKey");
  TakeBack(Id(key), "key", "RegCloseKey");
}

// ---- The environment. ----

std::uint32_t FakePlatform::ExpandEnvironmentStringsA(const std::string& source,
                                                      std::span<char> expanded) {
  Record("ExpandEnvironmentStringsA " + source + " " +
         (expanded.empty() ? "null" : Number(expanded.size())));
  if (expansionFails) return 0;
  std::string result;
  for (std::size_t i = 0; i < source.size();) {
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
  const auto needed = static_cast<std::uint32_t>(result.size() + 1);
  if (expanded.size() < needed) return needed;  // nothing written: the size it needs
  CopyOut(result, expanded);
  return needed;
}

// ---- Libraries. ----

std::string FakePlatform::GetSystemDirectoryA() {
  Record("GetSystemDirectoryA");
  return std::string(kSystemDir);
}

ModuleHandle FakePlatform::LoadLibraryA(const std::string& path) {
  Record("LoadLibraryA " + path);
  if (!libraries.contains(path)) return win::kNoModule;
  const std::uintptr_t id = Give("library", path);
  moduleNames_[id] = path;
  return ModuleHandle(id);
}

ModuleHandle FakePlatform::GetModuleHandleA(const std::string& name) {
  Record("GetModuleHandleA " + name);
  if (!loadedModules.contains(name)) return win::kNoModule;
  for (const auto& [id, module] : moduleNames_) {
    if (module == name) return ModuleHandle(id);
  }
  const std::uintptr_t id = next_;
  next_ += 4;
  moduleNames_[id] = name;
  return ModuleHandle(id);
}

std::uintptr_t FakePlatform::GetProcAddressOf(ModuleHandle module, const char* name) {
  Record("GetProcAddress " + std::string(name));
  const auto it = moduleNames_.find(Id(module));
  if (it == moduleNames_.end()) {
    problems_.push_back("GetProcAddress on a module that is not loaded");
    return 0;
  }
  const auto& entries =
      libraries.contains(it->second) ? libraries[it->second] : loadedModules[it->second];
  if (!entries.contains(name)) return 0;
  const std::uintptr_t address = 0x7000 + entries_.size() * 0x10;
  entries_[address] = it->second + "!" + name;
  return address;
}

void FakePlatform::FreeLibrary(ModuleHandle module) {
  const auto id = Id(module);
  Record("FreeLibrary " + (moduleNames_.contains(id) ? moduleNames_[id] : Number(id)));
  if (TakeBack(id, "library", "FreeLibrary")) moduleNames_.erase(id);
}

bool FakePlatform::GetOpenFileNameA(GetOpenFileNameEntry entry, const OpenFileName& settings,
                                    std::string& chosen) {
  Record("GetOpenFileNameA");
  ExpectEntry(entry.address, "GetOpenFileNameA");
  dialogSettings = settings;
  if (!dialogAnswer) return false;
  chosen = *dialogAnswer;
  return true;
}

std::uint32_t FakePlatform::CommDlgExtendedError(CommDlgExtendedErrorEntry entry) {
  Record("CommDlgExtendedError");
  ExpectEntry(entry.address, "CommDlgExtendedError");
  return dialogError;
}

std::intptr_t FakePlatform::ShellExecuteA(const std::string& verb, const std::string& file,
                                          const std::string* parameters, int show) {
  Record("ShellExecuteA " + verb + " " + file + " " + (parameters ? *parameters : "(null)") + " " +
         Number(static_cast<std::uintptr_t>(show)));
  shellExecutes.push_back(
      {verb, file, parameters ? std::optional(*parameters) : std::nullopt, show});
  return shellExecuteResult;
}

// ---- Windows and processes. ----

bool FakePlatform::EnumWindows(WindowVisitor visit, std::intptr_t value) {
  Record("EnumWindows");
  for (const FakeWindow& window : windows) {
    const bool goOn = visit(window.handle, value);
    visitorAnswers.push_back(goOn);
    if (!goOn) return false;
  }
  return true;
}

const FakeWindow* FakePlatform::WindowOf(WindowHandle window) const {
  for (const FakeWindow& fake : windows) {
    if (fake.handle == window) return &fake;
  }
  return nullptr;
}

int FakePlatform::GetWindowTextA(WindowHandle window, std::span<char> title) {
  Record("GetWindowTextA " + Number(Id(window)) + " " + Number(title.size()));
  if (!IsHeapBlock(title)) {
    problems_.push_back("GetWindowTextA into a buffer that is not a heap block");
    return 0;
  }
  const FakeWindow* fake = WindowOf(window);
  return fake ? static_cast<int>(CopyOut(fake->title, title)) : 0;
}

std::uint32_t FakePlatform::GetWindowThreadProcessId(WindowHandle window) {
  Record("GetWindowThreadProcessId " + Number(Id(window)));
  const FakeWindow* fake = WindowOf(window);
  return fake ? fake->processId : 0;
}

ProcessHandle FakePlatform::OpenProcess(std::uint32_t access, bool inherit,
                                        std::uint32_t processId) {
  Record("OpenProcess " + Hex(access) + " " + (inherit ? "1" : "0") + " " + Number(processId));
  const auto it = processes.find(processId);
  if (it == processes.end() || it->second.openRefused) return win::kNoProcess;
  const std::uintptr_t id = Give("process", Number(processId));
  processIds_[id] = processId;
  return ProcessHandle(id);
}

std::uint32_t FakePlatform::GetModuleBaseNameA(GetModuleBaseNameEntry entry, ProcessHandle process,
                                               std::span<char> name) {
  Record("GetModuleBaseNameA " + Number(name.size()));
  ExpectEntry(entry.address, "GetModuleBaseNameA");
  if (!IsHeapBlock(name)) problems_.push_back("GetModuleBaseNameA into no heap block");
  const FakeProcess* fake = ProcessOf(process);
  return fake ? CopyOut(fake->baseName, name) : 0;
}

std::uint32_t FakePlatform::QueryFullProcessImageNameA(QueryFullProcessImageNameEntry entry,
                                                       ProcessHandle process,
                                                       std::span<char> path) {
  Record("QueryFullProcessImageNameA " + Number(path.size()));
  ExpectEntry(entry.address, "QueryFullProcessImageNameA");
  if (!IsHeapBlock(path)) problems_.push_back("QueryFullProcessImageNameA into no heap block");
  const FakeProcess* fake = ProcessOf(process);
  // The system refuses a path that does not fit, rather than cutting it.
  if (!fake || fake->imagePath.size() >= path.size()) return 0;
  return CopyOut(fake->imagePath, path);
}

void FakePlatform::CloseHandle(ProcessHandle process) {
  Record("CloseHandle process");
  TakeBack(Id(process), "process", "CloseHandle");
}

bool FakePlatform::IsIconic(WindowHandle window) {
  Record("IsIconic " + Number(Id(window)));
  const FakeWindow* fake = WindowOf(window);
  return fake && fake->iconic;
}

bool FakePlatform::IsWindowVisible(WindowHandle window) {
  Record("IsWindowVisible " + Number(Id(window)));
  const FakeWindow* fake = WindowOf(window);
  return fake && fake->visible;
}

void FakePlatform::ShowWindowAsync(WindowHandle window, int show) {
  Record("ShowWindowAsync " + Number(Id(window)) + " " + std::to_string(show));
}

void FakePlatform::SetForegroundWindow(WindowHandle window) {
  Record("SetForegroundWindow " + Number(Id(window)));
}

// ---- Heap and files. ----

char* FakePlatform::HeapAlloc(std::size_t size) {
  Record("HeapAlloc " + Number(size));
  if (++heapAllocs_ == failHeapAllocAt) return nullptr;
  std::vector<char> block(size);
  char* p = block.data();
  heap_.emplace(p, std::move(block));  // the bytes stay where they are
  return p;
}

void FakePlatform::HeapFree(char* block) {
  Record("HeapFree");
  if (heap_.erase(block) == 0) problems_.push_back("HeapFree of a block that is not allocated");
}

FileHandle FakePlatform::CreateFileA(const std::string& path, std::uint32_t access,
                                     std::uint32_t share, std::uint32_t disposition,
                                     std::uint32_t attributes) {
  Record("CreateFileA " + path + " " + Hex(access) + " " + Hex(share) + " " + Hex(disposition) +
         " " + Hex(attributes));
  if (createFileRefused) return win::kInvalidFile;
  const std::uintptr_t id = Give("file", path);
  filePaths_[id] = path;
  written[path].clear();  // created anew
  return FileHandle(id);
}

bool FakePlatform::WriteFile(FileHandle file, std::span<const char> data, std::uint32_t& count) {
  Record("WriteFile " + Number(data.size()));
  const auto id = Id(file);
  if (!out_.contains(id) || out_[id].kind != "file") {
    problems_.push_back("WriteFile to a handle that is not an open file");
    return false;
  }
  switch (writeOutcome) {
    case WriteOutcome::kAll:
      written[filePaths_[id]].append(data.data(), data.size());
      count = static_cast<std::uint32_t>(data.size());
      return true;
    case WriteOutcome::kShort:
      count = data.empty() ? 0 : static_cast<std::uint32_t>(data.size() - 1);
      written[filePaths_[id]].append(data.data(), count);
      return true;
    case WriteOutcome::kRefused:
      count = 0;
      return false;
  }
  return false;
}

void FakePlatform::CloseHandle(FileHandle file) {
  Record("CloseHandle file");
  TakeBack(Id(file), "file", "CloseHandle");
}

}  // namespace lumbra::testing
