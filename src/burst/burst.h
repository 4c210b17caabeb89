// A burst: the runs of one selection, which the file manager starts at
// once, one per file, gathered so that one run hands over all their files.
// Its life, in the words of the queue's slot moves (burst_queue.h):
//
//   arrive     each run places itself and its words in a free slot of its
//              launcher's queue (free -> waiting); the first holds the burst.
//   wait       a joined run waits for its answer as long as the holder lives.
//   take       the holder waits for the runs of the selection still on their
//              way (siblings), then takes the runs waiting (waiting -> taken).
//   hand over  it hands their files to the editor in their start order, in as
//              few hand-overs as fit (hand_over), and marks the runs a start
//              carried (taken -> handed).
//   answer     it answers each run by its files' outcome (-> answered), and
//              takes again until none waits; then it lets the burst go. Each
//              run takes its answer and so frees its slot (answered -> free).
//   take over  a run whose holder ended without answering it holds the burst
//              in its place, and what the holder took waits again (taken or
//              handed -> waiting, marked again).
//
// Here: a run's place in its burst, which the parts of the gathering share,
// whether the run waits for an answer or holds the burst.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "burst/burst_queue.h"
#include "launch/command_line.h"

namespace lumbra {

struct Burst {
  explicit Burst(const std::u16string& ininame) : queue(ininame) {}
  BurstQueue queue;
  RunId self;
  std::size_t slot = 0;
  RunId holder;
  std::optional<Words> own;           // this run's arguments, as it was given them
  std::optional<Words> handed;        // the same as the holder hands them over
  std::vector<std::uint32_t> served;  // the holder: the runs it has answered
};

}  // namespace lumbra
