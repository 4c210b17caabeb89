// The launcher's other runs as the system lists its processes: the holder
// that a joined run waits on, and the runs of the same selection that the
// holder waits for before a batch, until they have joined or ended, or the
// burst has gone quiet.
#pragma once

#include <cstdint>

#include "burst/burst.h"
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

// Until every sibling (another process of the launcher's executable created
// about when this one was), those made meanwhile too, has joined or ended,
// at most kGatherWaitMs; gives whether there were any.
bool AwaitSiblings(Burst& burst);

// Until no run has arrived for kGatherQuietMs, at most kGatherWaitMs. The
// holder waits so only when others have joined already, so that a lone run
// does not wait.
void GatherQuietly(Burst& burst);

}  // namespace lumbra
