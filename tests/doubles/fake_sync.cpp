// The recording double's part of the mutexes, shared memory and time.
#include "tests/doubles/fake_sync.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "common/waits.h"
#include "tests/doubles/fake_text.h"

namespace lumbra::testing {

using fake_text::Id;
using fake_text::Number;

// ---- The mutex that serialises runs. ----

MutexHandle FakeSync::CreateMutexA(const std::string& name) {
  Record("CreateMutexA " + name);
  if (mutexRefused) return win::kNoMutex;
  return MutexHandle(Give("mutex", name));
}

std::uint32_t FakeSync::WaitForSingleObject(MutexHandle mutex, std::uint32_t milliseconds) {
  Record("WaitForSingleObject " + Number(milliseconds));
  if (!out_.contains(Id(mutex)) || out_[Id(mutex)].kind != "mutex") {
    problems_.push_back("WaitForSingleObject on a handle that is not an open mutex");
    return win::kWaitTimeout;
  }
  // Holding is tracked by handle, not by name. Windows lets the owning thread take its mutex
  // again; here a second take is noted as a problem.
  if (mutexesHeld_.contains(Id(mutex))) problems_.push_back("a mutex taken twice");
  const bool runLock = out_[Id(mutex)].what == kRunLockName;
  // Only the run lock's wait runs the hook, and it does so before mutexWait is read, so a test can
  // change the outcome while the run waits.
  if (runLock && meanwhile) meanwhile();
  // The run lock is matched by its whole name, the burst lock by how its name begins, so names
  // with more after that part count too. A mutex of any other name is had at once.
  const std::uint32_t wait =
      runLock
          ? mutexWait
          : (out_[Id(mutex)].what.starts_with(kBurstLockName) ? burstLockWait : win::kWaitObject0);
  // An abandoned mutex belongs to the waiter just as a signalled one does, so it must be released
  // as well. After a timeout it is not held, and releasing it would be noted.
  if (wait == win::kWaitObject0 || wait == win::kWaitAbandoned) mutexesHeld_.insert(Id(mutex));
  return wait;
}

void FakeSync::ReleaseMutex(MutexHandle mutex) {
  Record("ReleaseMutex " + (out_.contains(Id(mutex)) ? out_[Id(mutex)].what : "?"));
  if (mutexesHeld_.erase(Id(mutex)) == 0) problems_.push_back("a mutex released unheld");
}

void FakeSync::CloseHandle(MutexHandle mutex) {
  Record("CloseHandle mutex " + (out_.contains(Id(mutex)) ? out_[Id(mutex)].what : "?"));
  TakeBack(Id(mutex), "mutex", "CloseHandle");
}

// ---- Shared memory: named, for the runs of one launcher to meet in. ----

MappingHandle FakeSync::CreateFileMappingA(const std::string& name, std::uint32_t size) {
  Record("CreateFileMappingA " + name + " " + Number(size));
  if (mappingRefused) return win::kNoMapping;
  auto& memory = mappings[name];
  // Made only for a name not seen before; a later call gets the existing memory at its first size,
  // whatever size it asks for. The size is rounded up to whole 64-bit words, all zero: 20 bytes
  // become 3 words, or 24 bytes. The words also keep the view aligned for 64-bit values.
  if (!memory) memory = std::make_shared<std::vector<std::uint64_t>>((size + 7) / 8);
  const std::uintptr_t id = Give("mapping", name);
  mappingNames_[id] = name;
  return MappingHandle(id);
}

char* FakeSync::MapViewOfFile(MappingHandle mapping, std::uint32_t size) {
  Record("MapViewOfFile " + Number(size));
  const auto id = Id(mapping);
  if (!out_.contains(id) || out_[id].kind != "mapping") {
    problems_.push_back("MapViewOfFile of a handle that is not an open mapping");
    return nullptr;
  }
  if (viewRefused) return nullptr;
  auto& memory = *mappings[mappingNames_[id]];
  if (size > memory.size() * 8) problems_.push_back("a view larger than its mapping");
  char* view = reinterpret_cast<char*>(memory.data());
  // Mapping the same memory twice gives the same address, so the multiset counts it once for each
  // view.
  views_.insert(view);
  return view;
}

std::optional<MemoryRegion> FakeSync::VirtualQuery(const char* address) {
  Record("VirtualQuery");
  for (const auto& [name, memory] : mappings) {
    const char* begin = reinterpret_cast<const char*>(memory->data());
    const char* end = begin + memory->size() * 8;
    // Memory with no view mapped is passed over, although its bytes still exist in `mappings`.
    if (views_.contains(begin) && address >= begin && address < end) {
      // The committed pages first, then the reserved ones, which the system
      // gives no access.
      constexpr std::uint32_t kMemReserve = 0x2000;
      // With 64 bytes of memory and viewCommitted at 16, an address 10 bytes in gives the
      // committed region of 16 bytes, and one 20 bytes in gives the reserved region that starts at
      // 16 and is 48 long. With viewReserved the committed part is empty, whatever viewCommitted
      // says.
      const char* committed = viewReserved ? begin : end;
      if (viewCommitted) committed = std::min(committed, begin + *viewCommitted);
      if (address < committed) {
        return MemoryRegion{begin, static_cast<std::size_t>(committed - begin), win::kMemCommit,
                            win::kPageReadWrite};
      }
      return MemoryRegion{committed, static_cast<std::size_t>(end - committed), kMemReserve, 0};
    }
  }
  return std::nullopt;
}

void FakeSync::UnmapViewOfFile(char* view) {
  Record("UnmapViewOfFile");
  const auto it = views_.find(view);
  if (it == views_.end()) {
    problems_.push_back("UnmapViewOfFile of a view not mapped");
  } else {
    // Erasing by iterator ends one view; erasing by value would end a peer's views at the same
    // address too.
    views_.erase(it);
  }
}

void FakeSync::CloseHandle(MappingHandle mapping) {
  Record("CloseHandle mapping");
  // The memory stays in `mappings`, so the next run to create this name finds what was written
  // before.
  TakeBack(Id(mapping), "mapping", "CloseHandle");
}

// ---- Time: the system's millisecond count since it started, and a pause. ----

std::uint32_t FakeSync::GetTickCount() {
  Record("GetTickCount");
  return tick;
}

void FakeSync::Sleep(std::uint32_t milliseconds) {
  Record("Sleep " + Number(milliseconds));
  tick += milliseconds;
  // The exchange empties the list, so a window is raised only once, by the first pause after it
  // was put there. The rotation keeps the others in order: raising C in A, B, C gives C, A, B. A
  // window that has gone from the list is skipped.
  for (const WindowHandle window : std::exchange(lateRaised_, {})) {
    const auto place = std::find_if(windows.begin(), windows.end(),
                                    [&](const FakeWindow& fake) { return fake.handle == window; });
    if (place != windows.end()) std::rotate(windows.begin(), place, place + 1);
  }
  // Last, so that the hook sees the moved clock and the new window order.
  if (meanwhile) meanwhile();
}

}  // namespace lumbra::testing
