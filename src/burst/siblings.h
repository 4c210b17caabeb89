// The launcher's other runs as the system lists its processes: the holder
// that a joined run waits on, and the runs of the same selection that the
// holder waits for before a batch. Only the system is asked here; what the
// queue knows of them, the gathering asks.
#pragma once

#include <cstdint>
#include <vector>

#include "burst/burst_queue.h"
#include "platform/owned.h"

namespace lumbra {

// How far apart two processes' creation times are, either way round.
constexpr std::uint64_t CreatedApart(std::uint64_t a, std::uint64_t b) {
  return a > b ? a - b : b - a;
}

// The creation time of `process`; 0 when the system does not give it.
std::uint64_t CreationOf(ProcessHandle process);

// The holder, opened to wait on: nothing when it has ended, its id now names
// another process, or that process is not the launcher's (a holder that the
// queue's block names is waited for only while it is a run of the launcher).
Process OpenHolder(RunId holder);

// A run of the same selection: its process, and that process's id.
struct Sibling {
  Process process;
  std::uint32_t pid = 0;
};

// Adds to `siblings` the other processes of the launcher's executable
// created about when `self` was that it lacks: the runs of the same
// selection, joined or still on their way. Gives whether it added any.
bool AddSiblings(const RunId& self, std::vector<Sibling>& siblings);

}  // namespace lumbra
