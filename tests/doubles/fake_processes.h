// The recording double's part of the other processes: listed, opened,
// named and waited for, and the editor that a start made.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tests/doubles/fake_this_process.h"

namespace lumbra::testing {

struct FakeProcess {
  std::string baseName = "";   // what GetModuleBaseNameA gives; empty: it fails
  std::string imagePath = "";  // what QueryFullProcessImageNameA and W give; empty: they fail
  bool openRefused = false;
  std::uint64_t creation = 0;  // what GetProcessTimes gives
  bool ended = false;          // a wait for it finds it ended
};

class FakeProcesses : public FakeThisProcess {
 public:
  // ---- The script. ----
  std::uint32_t inputIdleResult = 0;      // what WaitForInputIdle gives
  std::uint32_t startedProcessId = 7000;  // what GetProcessId gives of a started process
  // How many waits for a started process find it still running; the next
  // one finds it ended.
  int processRunsForWaits = 0;
  // What GetExitCodeProcess gives of a started process; nullopt: it fails.
  std::optional<std::uint32_t> startedExitCode = 0;

  // The processes a snapshot lists besides this one (C:\\tools\\Lumbra.exe).
  std::vector<RunningProcess> otherProcesses;
  std::map<std::uint32_t, FakeProcess> processes;

  // ---- The platform. ----
  // Other processes: listed, opened, named, waited for.
  std::vector<RunningProcess> ListProcesses() override;
  ProcessHandle OpenProcess(std::uint32_t access, bool inherit, std::uint32_t processId) override;
  std::uint32_t GetModuleBaseNameA(GetModuleBaseNameEntry entry, ProcessHandle process,
                                   std::span<char> name) override;
  std::uint32_t QueryFullProcessImageNameA(QueryFullProcessImageNameEntry entry,
                                           ProcessHandle process, std::span<char> path) override;
  std::optional<std::u16string> QueryFullProcessImageNameW(QueryFullProcessImageNameWEntry entry,
                                                           ProcessHandle process) override;
  std::optional<std::uint64_t> GetProcessTimes(ProcessHandle process) override;
  std::uint32_t GetProcessId(ProcessHandle process) override;
  std::uint32_t WaitForInputIdle(ProcessHandle process, std::uint32_t milliseconds) override;
  std::uint32_t WaitForSingleObject(ProcessHandle process, std::uint32_t milliseconds) override;
  std::optional<std::uint32_t> GetExitCodeProcess(ProcessHandle process) override;
  void CloseHandle(ProcessHandle process) override;

 protected:
  const FakeProcess* ProcessOf(ProcessHandle handle);

  std::map<std::uintptr_t, std::uint32_t> processIds_;  // process handle -> id
  int processWaits_ = 0;                                // waits for a started process so far
};

}  // namespace lumbra::testing
