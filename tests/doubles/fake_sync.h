// The recording double's part of how runs meet and wait: the mutexes, the
// named shared memory that a burst's queue lies in, and time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/doubles/fake_shell.h"

namespace lumbra::testing {

class FakeSync : public FakeShell {
 public:
  // ---- The script. ----
  bool mutexRefused = false;                        // CreateMutexA gives none
  std::uint32_t mutexWait = win::kWaitObject0;      // the run mutex's
  std::uint32_t burstLockWait = win::kWaitObject0;  // the burst queue's; every other one is had

  bool mappingRefused = false;  // CreateFileMappingA gives none
  bool viewRefused = false;     // MapViewOfFile gives none
  // VirtualQuery: the views' pages are only reserved, as in memory another
  // program made with SEC_RESERVE.
  bool viewReserved = false;
  // VirtualQuery: only this many bytes at the start of each view are
  // committed, and the pages after them reserved.
  std::optional<std::size_t> viewCommitted;
  // Named shared memory by name: it outlives the runs of a test, as the
  // system's lives while any run holds it, so that a test can play the
  // other runs of a burst on it.
  std::map<std::string, std::shared_ptr<std::vector<std::uint64_t>>> mappings;

  // ---- The platform. ----
  // The mutex that serialises runs.
  MutexHandle CreateMutexA(const std::string& name) override;
  std::uint32_t WaitForSingleObject(MutexHandle mutex, std::uint32_t milliseconds) override;
  void ReleaseMutex(MutexHandle mutex) override;
  void CloseHandle(MutexHandle mutex) override;

  // Shared memory: named, for the runs of one launcher to meet in.
  MappingHandle CreateFileMappingA(const std::string& name, std::uint32_t size) override;
  char* MapViewOfFile(MappingHandle mapping, std::uint32_t size) override;
  std::optional<MemoryRegion> VirtualQuery(const char* address) override;
  void UnmapViewOfFile(char* view) override;
  void CloseHandle(MappingHandle mapping) override;

  // Time: the system's millisecond count since it started, and a pause.
  std::uint32_t GetTickCount() override;
  void Sleep(std::uint32_t milliseconds) override;

 protected:
  std::set<std::uintptr_t> mutexesHeld_;
  std::map<std::uintptr_t, std::string> mappingNames_;  // mapping handle -> name
  // The views mapped; a peer's view of the same memory lies at the same place.
  std::multiset<const char*> views_;
};

}  // namespace lumbra::testing
