// The recording double's part of the other processes.
#include "tests/doubles/fake_processes.h"

#include "tests/doubles/fake_text.h"

namespace lumbra::testing {

using fake_text::Hex;
using fake_text::Id;
using fake_text::Number;
using fake_text::Utf16;

// Plays the other processes of the system for tests, out of the script in `processes`. OpenProcess
// turns a scripted id into a handle and notes the pair in processIds_; the name and time queries
// go back through ProcessOf from handle to id to script entry. Handles marked "started" come from
// the shell's part instead and are answered from their own script fields. Misuse is added to
// problems_ while the call still gives some answer. A null from ProcessOf means either a bad
// handle, which is noted, or an id with no script entry, which is not.
const FakeProcess* FakeProcesses::ProcessOf(ProcessHandle handle) {
  const auto id = Id(handle);
  if (!out_.contains(id) || out_[id].kind != "process") {
    problems_.push_back("name query on a handle that is not an open process");
    return nullptr;
  }
  const auto it = processes.find(processIds_[id]);
  return it == processes.end() ? nullptr : &it->second;
}

// ---- Other processes: listed, opened, named, waited for. ----

std::vector<RunningProcess> FakeProcesses::ListProcesses() {
  Record("ListProcesses");
  // This process, by its executable's file name.
  const std::u16string own =
      ownPathW ? *ownPathW : MultiByteToWideChar(win::kCpAcp, ownPath).value_or(u"");
  // For C:\tools\Lumbra.exe the last backslash is at 8, so the name starts at 9. Without a
  // backslash rfind gives npos, and npos + 1 wraps to 0, which keeps the whole text.
  std::vector<RunningProcess> entries{{ownProcessId, own.substr(own.rfind(u'\\') + 1)}};
  entries.insert(entries.end(), otherProcesses.begin(), otherProcesses.end());
  return entries;
}

ProcessHandle FakeProcesses::OpenProcess(std::uint32_t access, bool inherit,
                                         std::uint32_t processId) {
  Record("OpenProcess " + Hex(access) + " " + (inherit ? "1" : "0") + " " + Number(processId));
  const auto it = processes.find(processId);
  if (it == processes.end() || it->second.openRefused) return win::kNoProcess;
  // The handle's `what` is the id in digits, so it can never read "started"; the waits below tell
  // opened and started processes apart by that.
  const std::uintptr_t id = Give("process", Number(processId));
  processIds_[id] = processId;
  return ProcessHandle(id);
}

std::uint32_t FakeProcesses::GetModuleBaseNameA(GetModuleBaseNameEntry entry, ProcessHandle process,
                                                std::span<char> name) {
  Record("GetModuleBaseNameA " + Number(name.size()));
  ExpectEntry(entry.address, "GetModuleBaseNameA");
  if (!IsHeapBlock(name)) problems_.push_back("GetModuleBaseNameA into no heap block");
  const FakeProcess* fake = ProcessOf(process);
  return fake ? CopyOut<char>(fake->baseName, name) : 0;
}

std::uint32_t FakeProcesses::QueryFullProcessImageNameA(QueryFullProcessImageNameEntry entry,
                                                        ProcessHandle process,
                                                        std::span<char> path) {
  Record("QueryFullProcessImageNameA " + Number(path.size()));
  ExpectEntry(entry.address, "QueryFullProcessImageNameA");
  if (!IsHeapBlock(path)) problems_.push_back("QueryFullProcessImageNameA into no heap block");
  const FakeProcess* fake = ProcessOf(process);
  // The system refuses a path that does not fit, rather than cutting it.
  if (!fake || fake->imagePath.size() >= path.size()) return 0;
  // The check above leaves room for the terminating NUL: a path of 19 characters is refused by a
  // buffer of 19 and copied into one of 20.
  return CopyOut<char>(fake->imagePath, path);
}

std::optional<std::u16string> FakeProcesses::QueryFullProcessImageNameW(
    QueryFullProcessImageNameWEntry entry, ProcessHandle process) {
  Record("QueryFullProcessImageNameW");
  ExpectEntry(entry.address, "QueryFullProcessImageNameW");
  const FakeProcess* fake = ProcessOf(process);
  // An empty path is how the script makes this query fail, so it must not come back as a
  // successful empty text.
  if (!fake || fake->imagePath.empty()) return std::nullopt;
  return Utf16(fake->imagePath);
}

std::optional<std::uint64_t> FakeProcesses::GetProcessTimes(ProcessHandle process) {
  Record("GetProcessTimes");
  // The pseudo handle of this process is not one that OpenProcess gave out, so it has to be
  // answered before ProcessOf would note it as a problem.
  if (process == win::kCurrentProcess) return ownCreation;
  const FakeProcess* fake = ProcessOf(process);
  if (!fake) return std::nullopt;
  return fake->creation;
}

std::uint32_t FakeProcesses::GetProcessId(ProcessHandle process) {
  Record("GetProcessId");
  if (!out_.contains(Id(process)) || out_[Id(process)].kind != "process") {
    problems_.push_back("GetProcessId of a handle that is not a process");
  }
  return out_[Id(process)].what == "started" ? startedProcessId : processIds_[Id(process)];
}

std::uint32_t FakeProcesses::WaitForInputIdle(ProcessHandle process, std::uint32_t milliseconds) {
  Record("WaitForInputIdle " + Number(milliseconds));
  if (!out_.contains(Id(process)) || out_[Id(process)].what != "started") {
    problems_.push_back("WaitForInputIdle on a handle that is not a started process");
  }
  // The hook runs before the result is read, so a test can still change inputIdleResult during the
  // wait.
  if (meanwhile) meanwhile();
  return inputIdleResult;
}

std::uint32_t FakeProcesses::WaitForSingleObject(ProcessHandle process,
                                                 std::uint32_t milliseconds) {
  Record("WaitForSingleObject process " + Number(milliseconds));
  if (!out_.contains(Id(process)) || out_[Id(process)].kind != "process") {
    problems_.push_back("WaitForSingleObject on a handle that is not a process");
    // A bad handle reads as ended, so a caller that waits in a loop for the end gets out of it.
    return win::kWaitObject0;
  }
  if (out_[Id(process)].what != "started") {  // an opened process
    // The full wait is added to the clock, even for a process that has already ended. The `ended`
    // flag is read only after the hook, so a test can end the process, or drop its entry, during
    // the wait; a process without an entry counts as ended.
    tick += milliseconds;
    if (meanwhile) meanwhile();
    const auto fake = processes.find(processIds_[Id(process)]);
    return fake == processes.end() || fake->second.ended ? win::kWaitObject0 : win::kWaitTimeout;
  }
  // With processRunsForWaits at 2, the first and second waits time out and the third finds the
  // process ended; with 0 the first one does. The count is shared by all started processes, and
  // these waits neither move the clock nor run the hook.
  return ++processWaits_ > processRunsForWaits ? win::kWaitObject0 : win::kWaitTimeout;
}

std::optional<std::uint32_t> FakeProcesses::GetExitCodeProcess(ProcessHandle process) {
  Record("GetExitCodeProcess");
  if (!out_.contains(Id(process)) || out_[Id(process)].what != "started") {
    problems_.push_back("GetExitCodeProcess of a handle that is not a started process");
  }
  return startedExitCode;
}

void FakeProcesses::CloseHandle(ProcessHandle process) {
  Record("CloseHandle process");
  // The entry in processIds_ stays behind; whether a handle is open is judged by out_, not by that
  // map.
  TakeBack(Id(process), "process", "CloseHandle");
}

}  // namespace lumbra::testing
