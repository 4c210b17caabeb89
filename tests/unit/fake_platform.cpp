// The recording double of the platform.
#include "fake_platform.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "common/waits.h"
#include "tests/doubles/cp932_platform.h"

namespace lumbra::testing {

namespace {

// Upper-case digits without leading zeros, so 0x1F gives "0x1F" and 0 gives "0x0". Flags and
// access masks are recorded this way, and a test's expected text has to be spelled alike.
std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

// Decimal, unlike the flags: a window made with handle 0x50 is recorded as 80, as in "IsIconic
// 80".
std::string Number(std::uintptr_t value) { return std::to_string(value); }

// The plain number in a handle is the key of out_ and of the maps beside it, so handles of every
// kind go through this one conversion.
template <typename Handle>
std::uintptr_t Id(Handle handle) {
  return static_cast<std::uintptr_t>(handle);
}

// The low byte goes first whatever the host's own order, to match the "UTF-16LE" that iconv is
// told: U+3042 becomes the bytes 42 30.
std::string AsBytes(std::u16string_view text) {
  std::string bytes;
  for (const char16_t unit : text) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

// The inverse of AsBytes. The loop needs two bytes for a unit, so an odd byte at the end is
// dropped.
std::u16string AsUnits(const std::string& bytes) {
  std::u16string text;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    // Where char is signed, a byte from 0x80 up would widen to a negative number and fill the high
    // half: E9 00 would become FFE9 instead of 00E9.
    text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                         static_cast<unsigned char>(bytes[i + 1]) << 8));
  }
  return text;
}

// UTF-16 as UTF-8, for the record of a call.
std::string Utf8(std::u16string_view text) {
  // Half of a surrogate pair does not convert. The fixed text then stands in the record, and the
  // calls that take a path use it as the path too.
  return Iconv("UTF-8", "UTF-16LE", AsBytes(text)).value_or("(not UTF-16)");
}

// Bytes that are not UTF-8 give an empty string here, with no failure reported.
std::u16string Utf16(std::string_view text) {
  return AsUnits(Iconv("UTF-16LE", "UTF-8", text).value_or(""));
}

// A path without the "\\?\" that a final path begins with.
std::string Plain(std::string_view path) {
  // Four characters once unescaped. The maps of files are keyed by the plain form, so a file
  // opened by its long form and by "C:\a" is found under one key.
  constexpr std::string_view kLong = "\\\\?\\";
  return std::string(path.starts_with(kLong) ? path.substr(kLong.size()) : path);
}

// Whether `name` matches `pattern`, in which "*" stands for any run of
// characters and "?" for one.
bool Matches(std::string_view pattern, std::string_view name) {
  // An empty pattern matches nothing but an empty name, which is where a full match of the
  // recursion ends.
  if (pattern.empty()) return name.empty();
  if (pattern[0] == '*') {
    // The star is tried with each length, from none up to the whole rest. "*.log" against "a.log"
    // fails with nothing skipped and matches once "a" is. The bound includes name.size(), so a
    // star at the end can take all that is left.
    for (std::size_t skip = 0; skip <= name.size(); ++skip) {
      if (Matches(pattern.substr(1), name.substr(skip))) return true;
    }
    return false;
  }
  // The test for an empty name comes first, since name[0] is read after it. Letters are compared
  // exactly, so a pattern has to agree in case with the names in `written`.
  return !name.empty() && (pattern[0] == '?' || pattern[0] == name[0]) &&
         Matches(pattern.substr(1), name.substr(1));
}

}  // namespace

// `bytes` converted by iconv; nullopt when any of it does not convert.
std::optional<std::string> Iconv(const char* to, const char* from, std::string_view bytes) {
  iconv_t convert = iconv_open(to, from);
  // iconv_open reports a missing conversion by this value and not by null. That is a fault of the
  // test machine, so it fails the test, unlike bytes that do not convert.
  if (convert == reinterpret_cast<iconv_t>(-1)) {
    ADD_FAILURE() << "iconv has no " << from << " to " << to;
    return std::nullopt;
  }
  std::string in(bytes);
  // Room for four bytes out of each byte in, and 8 more so that short input has space for a
  // look-alike of several letters. A result that outgrew it would make iconv fail, and so come
  // back as nullopt.
  std::string out(in.size() * 4 + 8, '\0');
  char* inPlace = in.data();
  char* outPlace = out.data();
  std::size_t inLeft = in.size();
  std::size_t outLeft = out.size();
  // iconv moves both pointers on and lowers both counts, which is why it gets copies. What remains
  // in outLeft afterwards is the unused end of `out`.
  const std::size_t result = iconv(convert, &inPlace, &inLeft, &outPlace, &outLeft);
  iconv_close(convert);
  // Text that ends in the middle of a character, such as a lone lead byte of code page 932, counts
  // as failed as well. The converter is closed before this test, so both ways out release it.
  if (result == static_cast<std::size_t>(-1) || inLeft != 0) return std::nullopt;
  out.resize(out.size() - outLeft);
  return out;
}

// The entry points found unless a test changes them. `libraries` are those LoadLibraryA can load,
// `loadedModules` those GetModuleHandleA finds already there. Taking a name out of a set makes
// GetProcAddressOf answer 0 for it.
FakePlatform::FakePlatform() {
  libraries[std::string(kPsapiPath)] = {"GetModuleBaseNameA"};
  libraries[std::string(kComdlgPath)] = {"GetOpenFileNameW", "CommDlgExtendedError"};
  loadedModules["kernel32.dll"] = {"QueryFullProcessImageNameA", "QueryFullProcessImageNameW",
                                   "GetFinalPathNameByHandleW"};
}

// ---- Records and checks. ----

void FakePlatform::Record(std::string text, std::string file) {
  // The mark is what MarkAt gives back for the call. The file is the path the call concerns, and
  // stays empty for calls on no file; CallsOnFile selects by it.
  calls_.push_back({std::move(text), mark(), std::move(file)});
}

// Copies what fits beside the NUL and returns the count without the NUL: "abcdef" into 4 chars
// leaves "abc" and returns 3. A caller sees a cut by comparing the count with the text's size. An
// empty buffer gets nothing, not even the NUL.
template <typename Char>
std::uint32_t FakePlatform::CopyOut(std::basic_string_view<Char> text, std::span<Char> buffer) {
  if (buffer.empty()) return 0;
  const std::size_t n = std::min(text.size(), buffer.size() - 1);
  std::copy_n(text.data(), n, buffer.data());
  buffer[n] = Char{};
  return static_cast<std::uint32_t>(n);
}

std::vector<std::string> FakePlatform::Calls() const {
  std::vector<std::string> texts;
  for (const Call& call : calls_) texts.push_back(call.text);
  return texts;
}

// Selects by the whole first word, so "GetFileAttributes" does not find "GetFileAttributesW".
// Overloads share a word: "CloseHandle" brings the calls for processes, files, mutexes and
// mappings alike.
std::vector<std::string> FakePlatform::CallsNamed(
    std::initializer_list<std::string_view> names) const {
  std::vector<std::string> texts;
  for (const Call& call : calls_) {
    // A call recorded without arguments has no space; find then gives npos and substr takes the
    // whole text.
    const std::string_view name = std::string_view(call.text).substr(0, call.text.find(' '));
    if (std::find(names.begin(), names.end(), name) != names.end()) texts.push_back(call.text);
  }
  return texts;
}

std::vector<std::string> FakePlatform::CallsBeginningWith(
    std::initializer_list<std::string_view> prefixes) const {
  std::vector<std::string> texts;
  for (const Call& call : calls_) {
    for (const std::string_view prefix : prefixes) {
      if (call.text.starts_with(prefix)) {
        texts.push_back(call.text);
        // One matching prefix is enough. Without the break, a call that fits two of them would be
        // listed twice.
        break;
      }
    }
  }
  return texts;
}

// Being a prefix, "WaitForSingleObject" counts the waits on processes and on mutexes together,
// while "WaitForSingleObject process" counts the first kind alone.
std::size_t FakePlatform::CountOf(std::string_view prefix) const {
  return std::count_if(calls_.begin(), calls_.end(),
                       [&](const Call& call) { return call.text.starts_with(prefix); });
}

std::vector<std::string> FakePlatform::CallsOnFile(std::string_view path) const {
  std::vector<std::string> texts;
  for (const Call& call : calls_) {
    // The path is a prefix too: "C:\a" also brings the calls on "C:\a.tmp". The test for an empty
    // file keeps out calls on no file when the path asked for is itself empty.
    if (!call.file.empty() && call.file.starts_with(path)) texts.push_back(call.text);
  }
  return texts;
}

// Gives the mark of the first such call. When there is none the test fails but runs on with 0, so
// a comparison of marks after it may fail as well.
std::size_t FakePlatform::MarkAt(std::string_view prefix) const {
  for (const Call& call : calls_) {
    if (call.text.starts_with(prefix)) return call.mark;
  }
  ADD_FAILURE() << "no call " << prefix;
  return 0;
}

// Reports misuse noted along the way first, then what was given out and not handed back.
// ADD_FAILURE does not stop the test, so one run shows all of them.
void FakePlatform::ExpectBalanced() const {
  for (const std::string& problem : problems_) ADD_FAILURE() << problem;
  for (const auto& [id, resource] : out_) {
    ADD_FAILURE() << resource.kind << " " << resource.what << " not released";
  }
  if (!heap_.empty()) ADD_FAILURE() << heap_.size() << " heap block(s) not freed";
  if (!mutexesHeld_.empty()) ADD_FAILURE() << "a mutex is still held";
  if (!views_.empty()) ADD_FAILURE() << "a view of shared memory is still mapped";
}

// Numbers are shared by all kinds and not used again, so a handle kept after its release is found
// missing from out_ and cannot name a newer resource. What is given here must come back through
// TakeBack, or ExpectBalanced reports it.
std::uintptr_t FakePlatform::Give(std::string kind, std::string what) {
  const std::uintptr_t id = next_;
  next_ += 4;
  out_[id] = {std::move(kind), std::move(what)};
  return id;
}

// Ends a resource's life. A handle of another kind is noted and stays in out_, so closing a search
// with CloseHandle, say, is reported twice: as the wrong release and as a search not released.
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
  // Copied before the erase, which destroys the entry that `it` points to.
  Resource resource = it->second;
  out_.erase(it);
  return resource;
}

// Entries are kept as module, "!" and name, as in "kernel32.dll!QueryFullProcessImageNameW".
// Matching from the "!" on keeps a name from passing as the tail of a longer one. A mismatch is
// noted and the call still goes on.
void FakePlatform::ExpectEntry(std::uintptr_t address, std::string_view name) {
  const auto entry = entries_.find(address);
  if (entry == entries_.end() || !entry->second.ends_with("!" + std::string(name))) {
    problems_.push_back(std::string(name) + " through an address that is not its entry");
  }
}

// The buffer has to begin where a live block begins. It may be shorter than the block but not
// longer.
bool FakePlatform::IsHeapBlock(std::span<const char> buffer) const {
  const auto it = heap_.find(buffer.data());
  return it != heap_.end() && buffer.size() <= it->second.size();
}

// Null has two meanings for the callers: a handle that is no open process, which is noted as a
// problem, or a process whose entry has gone from `processes` since it was opened, which is not.
const FakeProcess* FakePlatform::ProcessOf(ProcessHandle handle) {
  const auto id = Id(handle);
  if (!out_.contains(id) || out_[id].kind != "process") {
    problems_.push_back("name query on a handle that is not an open process");
    return nullptr;
  }
  const auto it = processes.find(processIds_[id]);
  return it == processes.end() ? nullptr : &it->second;
}

// ---- This process: its executable, command line, last error, environment, heap. ----

// As the system gives its path: cut to fit the buffer, and then the count
// is the buffer's size.
std::uint32_t FakePlatform::GetModuleFileNameA(std::span<char> path) {
  Record("GetModuleFileNameA");
  const std::uint32_t n = CopyOut<char>(ownPath, path);
  // With the path "C:\m", a buffer of 4 receives "C:\" and the answer is 4, the buffer's size; a
  // buffer of 5 receives all of it and the answer is again 4, now below the size. Equality with
  // the size is the sign of a cut.
  return n < ownPath.size() ? static_cast<std::uint32_t>(path.size()) : n;
}

std::uint32_t FakePlatform::GetModuleFileNameW(std::span<char16_t> path) {
  Record("GetModuleFileNameW");
  // Without ownPathW the name is ownPath read in the double's ANSI code page, so setting one path
  // serves both forms. ownPathW is needed for a name which that code page lacks.
  const std::u16string own =
      ownPathW ? *ownPathW : MultiByteToWideChar(win::kCpAcp, ownPath).value_or(u"");
  const std::uint32_t n = CopyOut<char16_t>(own, path);
  return n < own.size() ? static_cast<std::uint32_t>(path.size()) : n;
}

std::uint32_t FakePlatform::GetCurrentProcessId() { return ownProcessId; }

std::string FakePlatform::GetCommandLineA() {
  Record("GetCommandLineA");
  return commandLine;
}

std::u16string FakePlatform::GetCommandLineW() {
  Record("GetCommandLineW");
  if (commandLineW) return *commandLineW;
  return MultiByteToWideChar(win::kCpAcp, commandLine).value_or(u"");
}

// Failures of some file calls set this, and a success does not reset it, so it means something
// just after a call that failed. Reading it is not recorded.
std::uint32_t FakePlatform::GetLastError() { return lastError_; }

std::uint32_t FakePlatform::ExpandEnvironmentStringsA(const std::string& source,
                                                      std::span<char> expanded) {
  // A call that only asks for the size passes an empty buffer and is recorded with "null", which
  // sets it apart from the call that fetches the text.
  Record("ExpandEnvironmentStringsA " + source + " " +
         (expanded.empty() ? "null" : Number(expanded.size())));
  if (expansionFails) return 0;
  std::string result;
  for (std::size_t i = 0; i < source.size();) {
    // A name runs to the next "%". If it is unknown, only the first "%" is copied and the search
    // resumes one character on. With just B known, "%A%B%" becomes "%A" followed by B's value,
    // because the second "%" may still open a name.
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
  // The NUL is counted: a result "abc" needs 4. The same 4 comes back whether it was written or
  // not, so a caller has to compare the answer with its buffer's size.
  const auto needed = static_cast<std::uint32_t>(result.size() + 1);
  if (expanded.size() < needed) return needed;  // nothing written: the size it needs
  CopyOut<char>(result, expanded);
  return needed;
}

char* FakePlatform::HeapAlloc(std::size_t size) {
  Record("HeapAlloc " + Number(size));
  // Counted from 1 and before the comparison, so failHeapAllocAt = 1 refuses the first allocation
  // and 0 refuses none. The refused one counts too, and the next succeeds.
  if (++heapAllocs_ == failHeapAllocAt) return nullptr;
  std::vector<char> block(size);
  char* p = block.data();
  // Moving a vector hands over its storage, so `p`, taken before the move, remains the address of
  // the bytes and serves as the key for IsHeapBlock and HeapFree.
  heap_.emplace(p, std::move(block));  // the bytes stay where they are
  return p;
}

void FakePlatform::HeapFree(char* block) {
  Record("HeapFree");
  if (heap_.erase(block) == 0) problems_.push_back("HeapFree of a block that is not allocated");
}

// ---- An error that escapes the run: the debugger and the system's own handling. ----

bool FakePlatform::IsDebuggerPresent() {
  Record("IsDebuggerPresent");
  return debuggerPresent;
}

long FakePlatform::UnhandledExceptionFilter(std::uintptr_t /*place*/) {
  Record("UnhandledExceptionFilter");
  return filterAnswer;
}

// Only records the call and returns, so a caller's code after the raise runs on under test.
void FakePlatform::RaiseException(std::uintptr_t /*place*/) { Record("RaiseException"); }

// ---- Libraries: the system folder, and libraries loaded at run time. ----

// As the system gives its folder: nothing copied into a buffer too small,
// and the size it needs, NUL included.
std::uint32_t FakePlatform::GetSystemDirectoryA(std::span<char> folder) {
  Record("GetSystemDirectoryA");
  // The size has to exceed the folder's length to leave room for the NUL. For a folder of 10
  // characters, a buffer of 10 is answered with 11 and left alone, one of 11 with 10. An answer
  // below the buffer's size means success.
  if (folder.size() <= systemDir.size()) return static_cast<std::uint32_t>(systemDir.size() + 1);
  return CopyOut<char>(systemDir, folder);
}

// The path must be spelled as the key in `libraries`. Each load gives a handle of its own, and
// each of them needs its own FreeLibrary.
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
  // Asked again for the same name, the module answers with the handle it already has.
  for (const auto& [id, module] : moduleNames_) {
    if (module == name) return ModuleHandle(id);
  }
  // Drawn from the same numbers but not through Give, because this call does not pass ownership:
  // nothing is owed back, and a FreeLibrary of such a handle is noted as a problem.
  const std::uintptr_t id = next_;
  next_ += 4;
  moduleNames_[id] = name;
  return ModuleHandle(id);
}

void FakePlatform::FreeLibrary(ModuleHandle module) {
  const auto id = Id(module);
  Record("FreeLibrary " + (moduleNames_.contains(id) ? moduleNames_[id] : Number(id)));
  // The name is forgotten only after a proper release, so a wrong FreeLibrary of a module got by
  // GetModuleHandleA does not take that module away.
  if (TakeBack(id, "library", "FreeLibrary")) moduleNames_.erase(id);
}

std::uintptr_t FakePlatform::GetProcAddressOf(ModuleHandle module, const char* name) {
  Record("GetProcAddress " + std::string(name));
  const auto it = moduleNames_.find(Id(module));
  if (it == moduleNames_.end()) {
    problems_.push_back("GetProcAddress on a module that is not loaded");
    return 0;
  }
  // The handle tells the module's name, and the name is looked up among the loadable libraries
  // first, then among the modules already present.
  const auto& entries =
      libraries.contains(it->second) ? libraries[it->second] : loadedModules[it->second];
  if (!entries.contains(name)) return 0;
  // The first addresses are 0x7000, 0x7010 and 0x7020. entries_ does not shrink here, so each
  // lookup gets an address not given before, and asking twice for one name yields two that both
  // pass ExpectEntry.
  const std::uintptr_t address = 0x7000 + entries_.size() * 0x10;
  entries_[address] = it->second + "!" + name;
  return address;
}

// ---- Other processes: listed, opened, named, waited for. ----

std::vector<RunningProcess> FakePlatform::NtQuerySystemInformation() {
  Record("NtQuerySystemInformation");
  // This process, by its executable's file name.
  const std::u16string own =
      ownPathW ? *ownPathW : MultiByteToWideChar(win::kCpAcp, ownPath).value_or(u"");
  // For a path with no backslash rfind gives npos, and npos + 1 wraps to 0, so the whole text is
  // the name. This process comes first in the list, ahead of the others.
  std::vector<RunningProcess> entries{{ownProcessId, own.substr(own.rfind(u'\\') + 1)}};
  entries.insert(entries.end(), otherProcesses.begin(), otherProcesses.end());
  return entries;
}

ProcessHandle FakePlatform::OpenProcess(std::uint32_t access, bool inherit,
                                        std::uint32_t processId) {
  Record("OpenProcess " + Hex(access) + " " + (inherit ? "1" : "0") + " " + Number(processId));
  const auto it = processes.find(processId);
  // The list of running processes and the ones that can be opened are set apart: an id in
  // otherProcesses that `processes` lacks is listed, yet refused here.
  if (it == processes.end() || it->second.openRefused) return win::kNoProcess;
  // The text kept with the handle is the id in digits, so it cannot equal "started", by which the
  // waits tell a process the run started itself from one it opened.
  const std::uintptr_t id = Give("process", Number(processId));
  processIds_[id] = processId;
  return ProcessHandle(id);
}

std::uint32_t FakePlatform::GetModuleBaseNameA(GetModuleBaseNameEntry entry, ProcessHandle process,
                                               std::span<char> name) {
  Record("GetModuleBaseNameA " + Number(name.size()));
  ExpectEntry(entry.address, "GetModuleBaseNameA");
  // The name must go into memory got from HeapAlloc. A buffer from elsewhere is noted, but still
  // filled.
  if (!IsHeapBlock(name)) problems_.push_back("GetModuleBaseNameA into no heap block");
  const FakeProcess* fake = ProcessOf(process);
  return fake ? CopyOut<char>(fake->baseName, name) : 0;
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
  return CopyOut<char>(fake->imagePath, path);
}

std::optional<std::u16string> FakePlatform::QueryFullProcessImageNameW(
    QueryFullProcessImageNameWEntry entry, ProcessHandle process) {
  Record("QueryFullProcessImageNameW");
  ExpectEntry(entry.address, "QueryFullProcessImageNameW");
  const FakeProcess* fake = ProcessOf(process);
  // An empty imagePath makes the query fail for a process that could be opened.
  if (!fake || fake->imagePath.empty()) return std::nullopt;
  // The path is read as UTF-8 here, whereas the A form above hands out the same bytes unchanged.
  // Outside ASCII the two forms therefore do not describe the same path.
  return Utf16(fake->imagePath);
}

std::optional<std::uint64_t> FakePlatform::GetProcessTimes(ProcessHandle process) {
  Record("GetProcessTimes");
  // Answered before ProcessOf is asked: the current process's handle was not given out by the
  // double, and would be noted there as a handle that is not open.
  if (process == win::kCurrentProcess) return ownCreation;
  const FakeProcess* fake = ProcessOf(process);
  if (!fake) return std::nullopt;
  return fake->creation;
}

std::uint32_t FakePlatform::GetProcessId(ProcessHandle process) {
  Record("GetProcessId");
  if (!out_.contains(Id(process)) || out_[Id(process)].kind != "process") {
    problems_.push_back("GetProcessId of a handle that is not a process");
  }
  // A process started through the shell has no entry in processIds_; its id is the one the test
  // sets in startedProcessId.
  return out_[Id(process)].what == "started" ? startedProcessId : processIds_[Id(process)];
}

std::uint32_t FakePlatform::WaitForInputIdle(ProcessHandle process, std::uint32_t milliseconds) {
  Record("WaitForInputIdle " + Number(milliseconds));
  if (!out_.contains(Id(process)) || out_[Id(process)].what != "started") {
    problems_.push_back("WaitForInputIdle on a handle that is not a started process");
  }
  // The hook runs inside the wait, which lets a test open a window or end a process while the
  // caller is held here.
  if (meanwhile) meanwhile();
  return inputIdleResult;
}

std::uint32_t FakePlatform::WaitForSingleObject(ProcessHandle process, std::uint32_t milliseconds) {
  Record("WaitForSingleObject process " + Number(milliseconds));
  if (!out_.contains(Id(process)) || out_[Id(process)].kind != "process") {
    problems_.push_back("WaitForSingleObject on a handle that is not a process");
    // A bad handle counts as ended, so a loop that waits for the end does not run on after the
    // problem is noted.
    return win::kWaitObject0;
  }
  // An opened process ends when the test says so. The whole timeout passes on the clock, even if
  // the process had ended before, and the hook runs ahead of the lookup, so a process ended by the
  // hook counts as ended in this same wait.
  if (out_[Id(process)].what != "started") {  // an opened process
    tick += milliseconds;
    if (meanwhile) meanwhile();
    const auto fake = processes.find(processIds_[Id(process)]);
    return fake == processes.end() || fake->second.ended ? win::kWaitObject0 : win::kWaitTimeout;
  }
  // A started process ends by the number of waits: with processRunsForWaits = 2 the first two time
  // out and the third sees the end. The clock stays where it is. FindWindowExA uses the same count
  // to let windows appear.
  return ++processWaits_ > processRunsForWaits ? win::kWaitObject0 : win::kWaitTimeout;
}

std::optional<std::uint32_t> FakePlatform::GetExitCodeProcess(ProcessHandle process) {
  Record("GetExitCodeProcess");
  if (!out_.contains(Id(process)) || out_[Id(process)].what != "started") {
    problems_.push_back("GetExitCodeProcess of a handle that is not a started process");
  }
  return startedExitCode;
}

void FakePlatform::CloseHandle(ProcessHandle process) {
  Record("CloseHandle process");
  TakeBack(Id(process), "process", "CloseHandle");
}

// ---- Windows: the top-level windows, their text, state and place. ----

const FakeWindow* FakePlatform::WindowOf(WindowHandle window) const {
  // The order of `windows` is the order on the screen, topmost first. The pointer returned leads
  // into that vector, so it must not be kept across a change to it, such as a raise or a run of
  // the hook.
  for (const FakeWindow& fake : windows) {
    if (fake.handle == window) return &fake;
  }
  return nullptr;
}

bool FakePlatform::EnumWindows(WindowVisitor visit, std::intptr_t value) {
  Record("EnumWindows");
  for (const FakeWindow& window : windows) {
    // The visitor is called in the midst of the loop over `windows`, so it must not add or remove
    // any. Its answers are kept for the test, the one that stops the enumeration included.
    const bool goOn = visit(window.handle, value);
    visitorAnswers.push_back(goOn);
    if (!goOn) return false;
  }
  return true;
}

WindowHandle FakePlatform::FindWindowExA(WindowHandle after, const std::string& className) {
  Record("FindWindowExA " + Number(Id(after)) + " " + className);
  // With no window to start after, the search begins at the top. If `after` is not in the list,
  // `past` stays false and nothing is found.
  bool past = after == win::kNoWindow;
  for (const FakeWindow& window : windows) {
    // A window with existsAfterWaits = 2 is passed over until the started process has been waited
    // for twice, like an editor that needs time to open its window.
    if (past && window.className == className && window.existsAfterWaits <= processWaits_) {
      return window.handle;
    }
    // Set after the test above, so the search goes on below `after` and does not find that window
    // itself again.
    if (window.handle == after) past = true;
  }
  return win::kNoWindow;
}

int FakePlatform::GetWindowTextLengthA(WindowHandle window) {
  Record("GetWindowTextLengthA " + Number(Id(window)));
  const FakeWindow* fake = WindowOf(window);
  // A window that has gone answers 0, just like one with an empty title.
  return fake ? static_cast<int>(fake->title.size()) : 0;
}

int FakePlatform::GetWindowTextA(WindowHandle window, std::span<char> title) {
  Record("GetWindowTextA " + Number(Id(window)) + " " + Number(title.size()));
  // Here a foreign buffer is not written to at all, and the answer is 0.
  if (!IsHeapBlock(title)) {
    problems_.push_back("GetWindowTextA into a buffer that is not a heap block");
    return 0;
  }
  const FakeWindow* fake = WindowOf(window);
  return fake ? static_cast<int>(CopyOut<char>(fake->title, title)) : 0;
}

int FakePlatform::GetClassNameA(WindowHandle window, std::span<char> className) {
  Record("GetClassNameA " + Number(Id(window)) + " " + Number(className.size()));
  const FakeWindow* fake = WindowOf(window);
  return fake ? static_cast<int>(CopyOut<char>(fake->className, className)) : 0;
}

std::uint32_t FakePlatform::GetWindowThreadProcessId(WindowHandle window) {
  Record("GetWindowThreadProcessId " + Number(Id(window)));
  const FakeWindow* fake = WindowOf(window);
  return fake ? fake->processId : 0;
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
  // Recorded only: the window's iconic and visible states stay as the test set them.
  Record("ShowWindowAsync " + Number(Id(window)) + " " + std::to_string(show));
}

void FakePlatform::SetForegroundWindow(WindowHandle window) {
  Record("SetForegroundWindow " + Number(Id(window)));
}

void FakePlatform::SetWindowPos(WindowHandle window, WindowHandle insertAfter,
                                std::uint32_t flags) {
  Record("SetWindowPos " + Number(Id(window)) + " " + Number(Id(insertAfter)) + " " + Hex(flags));
  const auto place = std::find_if(windows.begin(), windows.end(),
                                  [&](const FakeWindow& fake) { return fake.handle == window; });
  if (place == windows.end()) return;
  // A move is made by the window's own thread: one that does not answer
  // makes none, and a caller that asked for it at once would hang.
  if (!place->answers) {
    if (!(flags & win::kSwpAsyncWindowPos)) {
      problems_.push_back("SetWindowPos at once to a window that does not answer");
    }
    return;
  }
  // Only a move to the top changes the order of `windows`; other places are recorded and nothing
  // more.
  if (insertAfter != win::kHwndTop) return;
  // Each lost raise uses up one of the count: with lostRaises = 2 the third request is the first
  // to have an effect. Lost ones are spent before late ones.
  if (place->lostRaises > 0) {
    --place->lostRaises;
    return;
  }
  // Accepted now and carried out in the next Sleep, so a caller that looks at the order at once
  // does not see the window on top yet.
  if (place->lateRaises > 0) {
    --place->lateRaises;
    lateRaised_.push_back(window);
    return;
  }
  // Brings the window to the front and keeps the others in their order: raising C in A, B, C gives
  // C, A, B.
  std::rotate(windows.begin(), place, place + 1);
}

bool FakePlatform::SendMessageTimeoutA(WindowHandle window, std::uint32_t message,
                                       std::uint32_t flags, std::uint32_t milliseconds) {
  Record("SendMessageTimeoutA " + Number(Id(window)) + " " + Hex(message) + " " + Hex(flags) + " " +
         Number(milliseconds));
  const FakeWindow* fake = WindowOf(window);
  // Unlike the form for WM_COPYDATA below, no time passes on the clock when the window does not
  // answer.
  return fake && fake->answers;
}

// ---- Window messages: WM_COPYDATA between the run and an editor's server. ----

WindowHandle FakePlatform::CreateWindowExA() {
  Record("CreateWindowExA");
  if (messageWindowRefused) return win::kNoWindow;
  const std::uintptr_t id = Give("window", "message window");
  // The empty list marks the window as alive: SendMessageTimeoutA accepts a sender that has one,
  // and leaves the replies in it.
  received_[id];
  return WindowHandle(id);
}

void FakePlatform::DestroyWindow(WindowHandle window) {
  Record("DestroyWindow");
  TakeBack(Id(window), "window", "DestroyWindow");
  received_.erase(Id(window));
}

SentMessage FakePlatform::SendMessageTimeoutA(WindowHandle window, WindowHandle from,
                                              const CopyData& data, std::uint32_t flags,
                                              std::uint32_t milliseconds) {
  Record("SendMessageTimeoutA copydata " + Number(Id(window)) + " " + Number(data.kind) + " " +
         data.bytes + " " + Hex(flags) + " " + Number(milliseconds));
  // The replies go to the sender, so it has to be a window made by CreateWindowExA and not yet
  // destroyed.
  if (!received_.contains(Id(from))) {
    problems_.push_back("WM_COPYDATA sent from a window that is not a live message window");
  }
  const FakeWindow* fake = WindowOf(window);
  // A missing or busy server costs the whole timeout on the clock and delivers nothing.
  if (!fake || busyServers.contains(Id(window))) {
    tick += milliseconds;
    return {false, 0};
  }
  // Only kind 10 is put to serverAnswer. Other kinds count as delivered with the result 0, as does
  // an expression to which the server has no answer.
  if (data.kind != 10 || !serverAnswer) return {true, 0};
  const std::string expression = data.bytes.substr(0, data.bytes.find('\0'));
  const std::optional<std::string> answer = serverAnswer(window, expression);
  if (!answer) return {true, 0};
  // Answers left over from earlier questions arrive ahead of the one to this question, so a caller
  // that took the first would read the wrong one. The exchange empties the list, which makes them
  // arrive once.
  for (const std::string& late : std::exchange(lateAnswers, {})) {
    received_[Id(from)].push_back({20, std::string("utf-8", 6)});
    received_[Id(from)].push_back({11, late + std::string(1, '\0')});
  }
  // A reply is two messages in this order, the encoding's name and then the text. The size 6 takes
  // in the NUL of "utf-8". Both are waiting before the call returns, ready for TakeCopyData.
  received_[Id(from)].push_back({20, std::string("utf-8", 6)});
  received_[Id(from)].push_back({11, *answer + std::string(1, '\0')});
  return {true, 1};
}

std::vector<CopyData> FakePlatform::TakeCopyData(WindowHandle window) {
  Record("TakeCopyData");
  // The list is emptied as it is handed over: a second call without a new message returns nothing.
  return std::exchange(received_[Id(window)], {});
}

// ---- Files by name: full paths, attributes, security, moves, deletes, searches. ----

std::string FakePlatform::StoredAt(const std::string& path) const {
  // Gives the key under which `written` holds the content. One symbolic link is followed, then one
  // hard link: if L leads to C:\b and C:\b is another name of C:\a, the result is C:\a. A link to
  // a further symbolic link is not followed on.
  std::string name = Plain(path);
  if (const auto link = symbolicLinks.find(name); link != symbolicLinks.end()) {
    name = Plain(link->second);
  }
  if (const auto link = hardLinks.find(name); link != hardLinks.end()) name = link->second;
  return name;
}

void FakePlatform::Unlink(const std::string& path) {
  const std::string name = Plain(path);
  symbolicLinks.erase(name);
  // hardLinks leads from each further name to the first one. Dropping a further name takes just
  // the link away; the content stays under the first.
  if (hardLinks.erase(name) != 0) return;
  // The first name of a file that has others: the next takes the file.
  std::string heir;
  for (auto& [other, first] : hardLinks) {
    if (first != name) continue;
    // The first further name met becomes the heir and the rest are led to it. With b and c both
    // leading to a, dropping a makes b the heir and leaves c leading to b; b's link to itself is
    // erased below.
    if (heir.empty()) heir = other;
    first = heir;
  }
  if (heir.empty()) return;
  hardLinks.erase(heir);
  // Copied and not moved: the entry under the old name remains, and the caller replaces it
  // (MoveFileExW) or erases it (DeleteFileW).
  written[heir] = written[name];
  if (const auto it = security.find(name); it != security.end()) security[heir] = it->second;
}

std::optional<std::u16string> FakePlatform::GetFullPathNameW(const std::u16string& path) {
  Record("GetFullPathNameW " + Utf8(path));
  const auto slash = [](char16_t c) { return c == u'\\' || c == u'/'; };
  // Names that begin with two slashes or with a drive and a slash are already full. One slash
  // takes the drive from the current folder, two characters such as "C:", and other names are
  // joined to that folder. "." and ".." are left in place.
  if (path.size() >= 2 && slash(path[0]) && slash(path[1])) return path;
  if (path.size() >= 3 && path[1] == u':' && slash(path[2])) return path;
  if (!path.empty() && slash(path[0])) return currentFolder.substr(0, 2) + path;
  return currentFolder + u"\\" + path;
}

std::uint32_t FakePlatform::GetFileAttributesW(const std::u16string& wide) {
  const std::string path = Plain(Utf8(wide));
  Record("GetFileAttributesW " + Utf8(wide), path);
  // Attributes set by the test for this name come first, then the entry in `files`. Content that
  // was merely written counts as a normal file, and for that alone links are followed.
  if (const auto it = attributes.find(path); it != attributes.end()) return it->second;
  if (const auto it = files.find(path); it != files.end()) return it->second.attributes;
  return written.contains(StoredAt(path)) ? win::kFileAttributeNormal : win::kInvalidFileAttributes;
}

std::optional<std::string> FakePlatform::GetFileSecurityW(const std::u16string& wide,
                                                          std::uint32_t information) {
  const std::string path = Plain(Utf8(wide));
  Record("GetFileSecurityW " + Utf8(wide) + " " + Hex(information), path);
  const std::string stored = StoredAt(path);
  if (securityUnreadable || !written.contains(stored)) {
    lastError_ = securityUnreadable ? 5 : win::kErrorFileNotFound;
    return std::nullopt;
  }
  const auto it = security.find(stored);
  // A file without a descriptor of its own answers with the inherited one, as a newly created file
  // does.
  return it != security.end() ? it->second : inheritedSecurity;
}

bool FakePlatform::MoveFileExW(const std::u16string& from, const std::u16string& to,
                               std::uint32_t flags) {
  const std::string source = Plain(Utf8(from));
  const std::string target = Plain(Utf8(to));
  Record("MoveFileExW " + Utf8(from) + " " + Utf8(to) + " " + Hex(flags), target);
  for (const auto& [id, path] : openedAs_) {
    // openedAs_ keeps the names of closed handles as well, so out_ has to say which are still
    // open. The target is compared with the stored name too, to catch a file that was opened
    // through a link.
    if (out_.contains(id) && (path == source || path == target || filePaths_[id] == target)) {
      problems_.push_back("MoveFileExW of " + path + ", which is open");
    }
  }
  const auto entry = files.find(target);
  // A refusal leaves both names as they were. The source is looked up by its own name in
  // `written`, so links are not followed for it.
  if (moveFails || !written.contains(source) || readOnly.contains(target) ||
      (entry != files.end() && (entry->second.attributes & win::kFileAttributeDirectory))) {
    lastError_ = 5;
    return false;
  }
  // The name is replaced, a link or not: the file it led to stays as it was.
  Unlink(target);
  // This has to come after Unlink, which hands the target's old content to its next name. In the
  // other order that name would receive the new content.
  written[target] = written[source];
  written.erase(source);
  // The descriptor travels with the source. If the source has none, the target's old one is
  // dropped, and the file then answers with the inherited descriptor.
  if (const auto it = security.find(source); it != security.end()) {
    security[target] = it->second;
    security.erase(it);
  } else {
    security.erase(target);
  }
  return true;
}

bool FakePlatform::DeleteFileW(const std::u16string& wide) {
  const std::string path = Plain(Utf8(wide));
  Record("DeleteFileW " + Utf8(wide), path);
  // Deleting a symbolic link removes the link and leaves the file it leads to.
  if (symbolicLinks.erase(path) != 0) return true;
  if (!written.contains(StoredAt(path))) return false;
  // Asked before Unlink, which erases the link. It is true for a first name even if others exist;
  // by the time the content under it is erased, Unlink has copied it to the heir.
  const bool oneName = !hardLinks.contains(path);
  Unlink(path);
  if (oneName) {
    written.erase(path);
    security.erase(path);
  }
  return true;
}

FoundFile FakePlatform::FindFirstFileA(const std::string& path) {
  Record("FindFirstFileA " + path);
  // The path is an exact key of `files`: no wildcard is expanded here, as it is in the W form.
  const auto it = files.find(path);
  if (it == files.end()) return {};
  return {FindHandle(Give("search", path)), it->second.attributes};
}

FoundFileW FakePlatform::FindFirstFileW(const std::u16string& wide) {
  const std::string pattern = Plain(Utf8(wide));
  Record("FindFirstFileW " + Utf8(wide), pattern);
  // Where the last part begins: 5 in "C:\d\*.log". What stands before it is compared as it is, and
  // only the part after it is matched as a pattern.
  const std::size_t cut = pattern.rfind('\\') + 1;
  std::vector<FoundEntry> entries;
  for (const auto& [path, content] : written) {
    // A path shorter than `cut` would make substr throw. With the minimum it gives an empty name,
    // and the comparison of the folders rejects it.
    const std::string name = path.substr(std::min(cut, path.size()));
    // A backslash left in the name means the file lies in a folder further down, which a search
    // does not list.
    if (path.compare(0, cut, pattern, 0, cut) != 0 || name.find('\\') != std::string::npos ||
        !Matches(pattern.substr(cut), name)) {
      continue;
    }
    const auto time = lastWriteTimes.find(path);
    entries.push_back(
        {Utf16(name), win::kFileAttributeNormal, time == lastWriteTimes.end() ? 0 : time->second});
  }
  // Nothing found means no handle either, so there is none for the caller to close.
  if (entries.empty()) {
    lastError_ = win::kErrorFileNotFound;
    return {};
  }
  const std::uintptr_t id = Give("search", pattern);
  FoundFileW found{FindHandle(id), entries.front()};
  // The matches are fixed when the search begins: files written or deleted after that do not
  // change what FindNextFileW returns.
  found_[id].assign(entries.begin() + 1, entries.end());
  return found;
}

std::optional<FoundEntry> FakePlatform::FindNextFileW(FindHandle search) {
  Record("FindNextFileW");
  const auto id = Id(search);
  if (!out_.contains(id) || out_[id].kind != "search") {
    problems_.push_back("FindNextFileW of a handle that is not an open search");
    return std::nullopt;
  }
  std::vector<FoundEntry>& entries = found_[id];
  if (entries.empty()) return std::nullopt;
  FoundEntry entry = entries.front();
  entries.erase(entries.begin());
  return entry;
}

void FakePlatform::FindClose(FindHandle search) {
  Record("FindClose");
  TakeBack(Id(search), "search", "FindClose");
}

// ---- Open files: opened by their UTF-16 names, read, written, cut. ----

const std::string* FakePlatform::FileOf(FileHandle file, std::string_view by) {
  const auto id = Id(file);
  if (!out_.contains(id) || out_[id].kind != "file") {
    problems_.push_back(std::string(by) + " on a handle that is not an open file");
    return nullptr;
  }
  return &filePaths_[id];
}

FileHandle FakePlatform::CreateFileW(const std::u16string& wide, std::uint32_t access,
                                     std::uint32_t share, std::uint32_t disposition,
                                     std::uint32_t attributes) {
  const std::string given = Utf8(wide);
  const std::string path = Plain(given);
  Record("CreateFileW " + given + " " + Hex(access) + " " + Hex(share) + " " + Hex(disposition) +
             " " + Hex(attributes),
         path);
  const std::string stored = StoredAt(path);
  // The first reason that applies decides the error: one set by the test, then a folder, then
  // writing to a read-only file, then a missing file. A refusal opens no handle and leaves the
  // content untouched.
  const auto error = openErrors.find(path);
  const auto entry = files.find(path);
  if (error != openErrors.end()) {
    lastError_ = error->second;
    return win::kInvalidFile;
  }
  if (entry != files.end() && (entry->second.attributes & win::kFileAttributeDirectory)) {
    lastError_ = 5;  // ERROR_ACCESS_DENIED, as the system gives for a folder
    return win::kInvalidFile;
  }
  if ((access & (win::kGenericWrite | win::kFileAppendData)) &&
      (readOnly.contains(path) || readOnly.contains(stored))) {
    lastError_ = 5;  // ERROR_ACCESS_DENIED
    return win::kInvalidFile;
  }
  if ((disposition == win::kOpenExisting || disposition == win::kTruncateExisting) &&
      !written.contains(stored)) {
    lastError_ = win::kErrorFileNotFound;
    return win::kInvalidFile;
  }
  const std::uintptr_t id = Give("file", path);
  // Two names are kept: the stored one finds the content, the given one goes into the record of
  // later calls. Links are resolved here, so a change to them afterwards does not lead the handle
  // elsewhere.
  filePaths_[id] = stored;
  openedAs_[id] = path;
  if (disposition == win::kCreateAlways || disposition == win::kTruncateExisting) {
    written[stored].clear();  // created anew, or cut to nothing
  }
  // A handle that may only append writes at the file's end (which stays put
  // while the handle is open, none sharing it).
  readAt_[id] = (access & win::kFileAppendData) && !(access & win::kGenericWrite)
                    ? written[stored].size()
                    : 0;
  return FileHandle(id);
}

Transfer FakePlatform::ReadFile(FileHandle file, std::span<char> data) {
  Record("ReadFile", openedAs_[Id(file)]);
  const std::string* stored = FileOf(file, "ReadFile");
  if (!stored) return {};
  if (readFails) return {};
  const auto id = Id(file);
  const std::string& content = written[*stored];
  // The file may have been cut since this handle last read. Without the minimum the subtraction on
  // the next line would wrap to a huge count.
  const std::size_t at = std::min(readAt_[id], content.size());
  const std::size_t n = std::min(data.size(), content.size() - at);
  std::memcpy(data.data(), content.data() + at, n);
  readAt_[id] = at + n;
  // At the end of the file the read succeeds with 0 bytes. Content of 10 bytes read through a
  // buffer of 4 comes as 4, 4, 2 and then 0.
  return {true, static_cast<std::uint32_t>(n)};
}

Transfer FakePlatform::WriteFile(FileHandle file, std::span<const char> data) {
  Record("WriteFile " + Number(data.size()), openedAs_[Id(file)]);
  const std::string* stored = FileOf(file, "WriteFile");
  if (!stored) return {};
  std::size_t count = data.size();
  switch (writeOutcome) {
    case WriteOutcome::kAll:
      break;
    case WriteOutcome::kShort:
      // A short write still reports success: of 10 bytes 9 are written, and only the count
      // returned tells the caller.
      count = data.empty() ? 0 : data.size() - 1;
      break;
    case WriteOutcome::kRefused:
      return {};
  }
  // Over the bytes at the file's place, and on past its end.
  std::string& content = written[*stored];
  // Despite its name, the handle's one place for reading and writing alike.
  std::size_t& at = readAt_[Id(file)];
  // Grown first, so that the replacement lies within the content. Writing "XY" at 2 over "abcdef"
  // gives "abXYef": what lies beyond stays until SetEndOfFile cuts it.
  if (content.size() < at + count) content.resize(at + count);
  content.replace(at, count, data.data(), count);
  at += count;
  return {true, static_cast<std::uint32_t>(count)};
}

bool FakePlatform::SetEndOfFile(FileHandle file) {
  Record("SetEndOfFile", openedAs_[Id(file)]);
  const std::string* stored = FileOf(file, "SetEndOfFile");
  if (!stored) return false;
  // The end moves to the handle's place: after 4 bytes written from the start over a file of 10,
  // the last 6 old bytes go here.
  written[*stored].resize(readAt_[Id(file)]);
  return true;
}

bool FakePlatform::FlushFileBuffers(FileHandle file) {
  Record("FlushFileBuffers", openedAs_[Id(file)]);
  // The one call on a file handle that notes no problem for a handle not open; it just answers
  // false.
  return out_.contains(Id(file));
}

std::optional<FileInformation> FakePlatform::GetFileInformationByHandle(FileHandle file) {
  Record("GetFileInformationByHandle", openedAs_[Id(file)]);
  const std::string* stored = FileOf(file, "GetFileInformationByHandle");
  if (!stored) return std::nullopt;
  // One file, whatever name it was opened by: its stored name tells it.
  FileInformation information{win::kFileAttributeNormal, 1, 1, std::hash<std::string>{}(*stored)};
  // Attributes set for the name the file was opened by win over those set for its stored name.
  for (const std::string& name : {openedAs_[Id(file)], *stored}) {
    if (const auto it = attributes.find(name); it != attributes.end()) {
      information.attributes = it->second;
      break;
    }
  }
  // The count begins at 1 for the first name, so a file with two further names reports 3 links.
  for (const auto& [other, first] : hardLinks) {
    if (first == *stored) ++information.numberOfLinks;
  }
  return information;
}

std::optional<std::u16string> FakePlatform::GetFinalPathNameByHandleW(
    GetFinalPathNameByHandleEntry entry, FileHandle file) {
  Record("GetFinalPathNameByHandleW", openedAs_[Id(file)]);
  ExpectEntry(entry.address, "GetFinalPathNameByHandleW");
  if (!FileOf(file, "GetFinalPathNameByHandleW")) return std::nullopt;
  const std::string& opened = openedAs_[Id(file)];
  const auto link = symbolicLinks.find(opened);
  // A symbolic link is replaced by its target, but a hard link keeps the name it was opened by,
  // since each name of such a file is a real one.
  return u"\\\\?\\" + Utf16(link != symbolicLinks.end() ? Plain(link->second) : opened);
}

void FakePlatform::CloseHandle(FileHandle file) {
  // openedAs_ keeps its entry after the close, so a second close is still recorded with the file's
  // name before TakeBack notes it.
  Record("CloseHandle file", openedAs_[Id(file)]);
  TakeBack(Id(file), "file", "CloseHandle");
}

// ---- Registry: read only. ----

const FakeRegistryValue& FakePlatform::RegistryValueAt(const std::string& subKey) const {
  // The double holds two values: one for keys that end this way and one for all others, whatever
  // the root.
  return subKey.ends_with("\\shell\\edit\\command") ? editEntry : registry;
}

OpenedKey FakePlatform::RegOpenKeyExA(RegistryKey root, const std::string& subKey,
                                      std::uint32_t access) {
  const std::string rootName =
      root == win::kClassesRoot ? "HKCR" : Hex(static_cast<std::uint32_t>(root));
  Record("RegOpenKeyExA " + rootName + " " + subKey + " " + Hex(access));
  const long openResult = RegistryValueAt(subKey).openResult;
  if (openResult != win::kErrorSuccess) return {openResult, win::kNoKey};
  return {win::kErrorSuccess, RegistryKey(Give("key", subKey))};
}

QueriedValue FakePlatform::RegQueryValueExA(RegistryKey key, const std::string& name,
                                            std::span<char> data) {
  Record("RegQueryValueExA '" + name + "' " + (data.empty() ? "null" : Number(data.size())));
  if (!out_.contains(Id(key)) || out_[Id(key)].kind != "key") {
    problems_.push_back("RegQueryValueExA on a key that is not open");
    return {6};  // ERROR_INVALID_HANDLE
  }
  const FakeRegistryValue& value = RegistryValueAt(out_[Id(key)].what);
  constexpr long kFileNotFound = 2;
  constexpr long kMoreData = 234;
  if (!value.present) return {kFileNotFound};
  const auto size = static_cast<std::uint32_t>(value.data.size());
  // An empty buffer asks for the type and size and succeeds even when dataReadFails is set, so a
  // caller can be made to fail on its second query alone.
  if (data.empty()) return {win::kErrorSuccess, value.type, size};
  if (value.dataReadFails || data.size() < value.data.size()) return {kMoreData, value.type, size};
  // The bytes are copied as the test set them and no NUL is added. If a value is to end in one,
  // its data must contain it.
  std::memcpy(data.data(), value.data.data(), value.data.size());
  return {win::kErrorSuccess, value.type, size};
}

void FakePlatform::RegCloseKey(RegistryKey key) {
  Record("RegCloseKey");
  TakeBack(Id(key), "key", "RegCloseKey");
}

// ---- Shell and dialogs: programs started, the message box, the open-file dialog. ----

ShellStart FakePlatform::Started(ShellExecuteCall call) {
  shellExecutes.push_back(std::move(call));
  const std::intptr_t result =
      ++starts_ == failStartAt ? 2 : shellExecuteResult;  // SE_ERR_FILE_NOT_FOUND
  // Results up to this limit are errors. A start may also succeed without a process handle, and
  // the caller then has nothing to wait for or close.
  if (result <= win::kShellExecuteMaxError || !startGivesProcess) return {result, win::kNoProcess};
  return {result, ProcessHandle(Give("process", "started"))};
}

ShellStart FakePlatform::ShellExecuteExA(const std::string& verb, const std::string& file,
                                         const std::optional<std::string>& parameters, int show) {
  // "(null)" in the record tells absent parameters from empty ones.
  Record("ShellExecuteExA " + verb + " " + file + " " + (parameters ? *parameters : "(null)") +
         " " + std::to_string(show));
  ShellExecuteCall call;
  call.verb = verb;
  call.file = file;
  call.parameters = parameters;
  call.show = show;
  return Started(std::move(call));
}

ShellStart FakePlatform::ShellExecuteExW(const std::u16string& verb, const std::u16string& file,
                                         const std::optional<std::u16string>& parameters,
                                         int show) {
  Record("ShellExecuteExW " + Utf8(verb) + " " + Utf8(file) + " " +
         (parameters ? Utf8(*parameters) : "(null)") + " " + std::to_string(show));
  ShellExecuteCall call;
  call.wide = true;
  call.verb = Utf8(verb);
  // The name and the parameters go into the fields for wide text and leave the narrow ones unset;
  // `wide` tells a test which to read. The verb is kept in the narrow field by both forms.
  call.wideFile = file;
  call.wideParameters = parameters;
  call.show = show;
  return Started(std::move(call));
}

int FakePlatform::MessageBoxW(const std::u16string& text, const std::u16string& caption,
                              unsigned type) {
  Record("MessageBoxW " + Hex(type));
  auto in932 = [&](const std::u16string& wide) {
    // Always code page 932, whatever the double's ANSI code page is, with "?" for what 932 lacks.
    // A text with other letters has to be checked through the wide copies kept beside it.
    const auto bytes = WideCharToMultiByte(932, win::kWcNoBestFitChars, wide, '?', false);
    return bytes ? bytes->text : std::string();
  };
  messageBoxes.push_back({in932(text), in932(caption), type, text, caption});
  return 1;  // IDOK
}

std::optional<std::u16string> FakePlatform::GetOpenFileNameW(GetOpenFileNameEntry entry,
                                                             const OpenFileName& settings) {
  Record("GetOpenFileNameW");
  ExpectEntry(entry.address, "GetOpenFileNameW");
  dialogSettings = settings;
  // No answer covers both a dialog that was cancelled and one that failed. The caller tells them
  // apart through CommDlgExtendedError, which answers the test's dialogError.
  if (!dialogAnswer) return std::nullopt;
  return MultiByteToWideChar(win::kCpAcp, *dialogAnswer).value_or(u"");
}

std::uint32_t FakePlatform::CommDlgExtendedError(CommDlgExtendedErrorEntry entry) {
  Record("CommDlgExtendedError");
  ExpectEntry(entry.address, "CommDlgExtendedError");
  return dialogError;
}

// ---- The mutex that serialises runs. ----

MutexHandle FakePlatform::CreateMutexA(const std::string& name) {
  Record("CreateMutexA " + name);
  if (mutexRefused) return win::kNoMutex;
  // Each call gives a new handle, even for the same name, and holding is tracked by handle.
  // Another run's hold on the lock is played by mutexWait and burstLockWait.
  return MutexHandle(Give("mutex", name));
}

std::uint32_t FakePlatform::WaitForSingleObject(MutexHandle mutex, std::uint32_t milliseconds) {
  Record("WaitForSingleObject " + Number(milliseconds));
  if (!out_.contains(Id(mutex)) || out_[Id(mutex)].kind != "mutex") {
    problems_.push_back("WaitForSingleObject on a handle that is not an open mutex");
    return win::kWaitTimeout;
  }
  if (mutexesHeld_.contains(Id(mutex))) problems_.push_back("a mutex taken twice");
  const bool runLock = out_[Id(mutex)].what == kRunLockName;
  // The hook runs before the answer is read, so it can still change mutexWait for this very wait.
  if (runLock && meanwhile) meanwhile();
  const std::uint32_t wait =
      runLock
          ? mutexWait
          : (out_[Id(mutex)].what.starts_with(kBurstLockName) ? burstLockWait : win::kWaitObject0);
  // An abandoned mutex belongs to the waiter just as a free one does, so it too has to be
  // released. After a timeout nothing is held.
  if (wait == win::kWaitObject0 || wait == win::kWaitAbandoned) mutexesHeld_.insert(Id(mutex));
  return wait;
}

void FakePlatform::ReleaseMutex(MutexHandle mutex) {
  Record("ReleaseMutex " + (out_.contains(Id(mutex)) ? out_[Id(mutex)].what : "?"));
  // Closing a mutex does not release it: a run that leaves out this call is reported by
  // ExpectBalanced even if the handle was closed.
  if (mutexesHeld_.erase(Id(mutex)) == 0) problems_.push_back("a mutex released unheld");
}

void FakePlatform::CloseHandle(MutexHandle mutex) {
  Record("CloseHandle mutex " + (out_.contains(Id(mutex)) ? out_[Id(mutex)].what : "?"));
  TakeBack(Id(mutex), "mutex", "CloseHandle");
}

// ---- Shared memory: named, for the runs of one launcher to meet in. ----

MappingHandle FakePlatform::CreateFileMappingA(const std::string& name, std::uint32_t size) {
  Record("CreateFileMappingA " + name + " " + Number(size));
  if (mappingRefused) return win::kNoMapping;
  // The memory belongs to the name and outlives the handle, so a later mapping of that name finds
  // what was written before. Its size is the one first asked for.
  auto& memory = mappings[name];
  // Rounded up to whole words of 8 bytes, all zero at first: a size of 20 gives 3 words, or 24
  // bytes. The words also keep the start of a view aligned for 64-bit values.
  if (!memory) memory = std::make_shared<std::vector<std::uint64_t>>((size + 7) / 8);
  const std::uintptr_t id = Give("mapping", name);
  mappingNames_[id] = name;
  return MappingHandle(id);
}

char* FakePlatform::MapViewOfFile(MappingHandle mapping, std::uint32_t size) {
  Record("MapViewOfFile " + Number(size));
  const auto id = Id(mapping);
  if (!out_.contains(id) || out_[id].kind != "mapping") {
    problems_.push_back("MapViewOfFile of a handle that is not an open mapping");
    return nullptr;
  }
  if (viewRefused) return nullptr;
  auto& memory = *mappings[mappingNames_[id]];
  if (size > memory.size() * 8) problems_.push_back("a view larger than its mapping");
  // The view is the mapping's own memory and not a copy, so a write through one view shows in the
  // others of that name.
  char* view = reinterpret_cast<char*>(memory.data());
  views_.insert(view);
  return view;
}

std::size_t FakePlatform::VirtualQuery(const char* address) {
  Record("VirtualQuery");
  for (const auto& [name, memory] : mappings) {
    const char* begin = reinterpret_cast<const char*>(memory->data());
    const char* end = begin + memory->size() * 8;
    if (views_.contains(begin) && address >= begin && address < end) {
      // The answer is the number of bytes from the address to the end of the committed part: with
      // viewCommitted = 1024, an address 24 bytes in gets 1000. An address past that end, or a
      // view that is merely reserved, gets 0.
      if (viewCommitted) end = std::min(end, begin + *viewCommitted);
      return viewReserved || address >= end ? 0 : static_cast<std::size_t>(end - address);
    }
  }
  return 0;
}

void FakePlatform::UnmapViewOfFile(char* view) {
  Record("UnmapViewOfFile");
  // The address must be the one MapViewOfFile returned; one inside the view is noted as not
  // mapped.
  const auto it = views_.find(view);
  if (it == views_.end()) {
    problems_.push_back("UnmapViewOfFile of a view not mapped");
  } else {
    views_.erase(it);
  }
}

void FakePlatform::CloseHandle(MappingHandle mapping) {
  Record("CloseHandle mapping");
  TakeBack(Id(mapping), "mapping", "CloseHandle");
}

// ---- Time: the system's millisecond count since it started, and a pause. ----

std::uint32_t FakePlatform::GetTickCount() {
  Record("GetTickCount");
  // No real time passes. Within the double the clock moves on by Sleep, by waits on an opened
  // process and by a WM_COPYDATA that no server takes.
  return tick;
}

void FakePlatform::Sleep(std::uint32_t milliseconds) {
  Record("Sleep " + Number(milliseconds));
  tick += milliseconds;
  // Late raises happen now, each once, in the order they were asked for, so the last one ends on
  // top. A window that has gone in the meantime is skipped.
  for (const WindowHandle window : std::exchange(lateRaised_, {})) {
    const auto place = std::find_if(windows.begin(), windows.end(),
                                    [&](const FakeWindow& fake) { return fake.handle == window; });
    if (place != windows.end()) std::rotate(windows.begin(), place, place + 1);
  }
  // The hook comes last and so sees the time already moved on and the raises done.
  if (meanwhile) meanwhile();
}

// ---- Code pages: the ANSI code page's lead bytes, and conversions. ----

// The double's ANSI code page is 932, or 1252.
const char* FakePlatform::CodePageName(std::uint32_t codePage) const {
  if (codePage == win::kCpAcp) return codePage932 ? "CP932" : "CP1252";
  if (codePage == 932) return "CP932";
  if (codePage == 1252) return "CP1252";
  if (codePage == win::kCpUtf8) return "UTF-8";
  ADD_FAILURE() << "code page " << codePage << " is not one the double knows";
  return "CP1252";
}

// Code page 1252 has one byte for each character, so no byte leads another there.
bool FakePlatform::IsDBCSLeadByte(unsigned char byte) { return codePage932 && IsLeadByte932(byte); }

std::optional<std::u16string> FakePlatform::MultiByteToWideChar(std::uint32_t codePage,
                                                                std::string_view text) {
  const auto bytes = Iconv("UTF-16LE", CodePageName(codePage), text);
  // One byte sequence that is not valid in the code page loses the whole text, not just that
  // character.
  if (!bytes) return std::nullopt;
  return AsUnits(*bytes);
}

std::optional<ConvertedText> FakePlatform::WideCharToMultiByte(std::uint32_t codePage,
                                                               std::uint32_t flags,
                                                               std::u16string_view text,
                                                               std::optional<char> defaultChar,
                                                               bool askUsedDefaultChar) {
  // Code unit by code unit, as the system converts to a code page of its
  // own (half of a surrogate pair is a character it lacks): what the code
  // page lacks becomes the default character, or, unless best fits are
  // refused, a look-alike where iconv has one.
  const std::string name = CodePageName(codePage);
  // UTF-8 is converted in one piece, since the two halves of a surrogate pair make a single
  // character. Half a pair on its own makes the whole conversion fail.
  if (codePage == win::kCpUtf8) {
    const auto utf8 = Iconv("UTF-8", "UTF-16LE", AsBytes(text));
    if (!utf8) return std::nullopt;
    return ConvertedText{*utf8, false};
  }
  const std::string lookAlike = name + "//TRANSLIT";
  ConvertedText out;
  for (std::size_t i = 0; i < text.size();) {
    // One unit at a time, so a character outside the basic plane comes out as two default
    // characters, one for each half of its pair.
    const std::string character = AsBytes(text.substr(i++, 1));
    auto converted = Iconv(name.c_str(), "UTF-16LE", character);
    if (!converted && !(flags & win::kWcNoBestFitChars)) {
      converted = Iconv(lookAlike.c_str(), "UTF-16LE", character);
    }
    if (!converted || converted->empty() || *converted == "?") {
      out.text += defaultChar.value_or('?');
      // Set only if the caller asked for it. Once set, it stays so for the rest of the text.
      out.usedDefaultChar = askUsedDefaultChar;
    } else {
      out.text += *converted;
    }
  }
  return out;
}

}  // namespace lumbra::testing
