// A run's place in its launcher's burst: what the parts of the gathering
// share about the run, whether it waits for an answer or holds the burst.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "launch/burst_queue.h"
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
