// What every fuzz target shares: its one entry, the check of a property, and
// the platform of code page 932, which a target extends with the calls it
// answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "tests/doubles/cp932_platform.h"

namespace lumbra::fuzz {

// One input of the fuzzer: each target defines it.
void FuzzOne(std::span<const std::uint8_t> input);

// The input as the bytes of a text.
inline std::string Text(std::span<const std::uint8_t> input) {
  return std::string(reinterpret_cast<const char*>(input.data()), input.size());
}

// Fails the run with `what` when `holds` is false; libFuzzer keeps the input.
inline void Check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "property failed: %s\n", what);
  std::abort();
}

using FuzzPlatform = testing::CodePage932Platform;

// Code page 932 read character by character: the start of every character of
// `text`, a lead byte with a byte after it taking two.
inline std::vector<std::size_t> CharacterStarts(const std::string& text) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < text.size();) {
    starts.push_back(i);
    const bool lead = testing::IsLeadByte932(static_cast<unsigned char>(text[i]));
    i += (lead && i + 1 < text.size()) ? 2 : 1;
  }
  return starts;
}

// Installs a platform for the whole fuzzing process, fresh for each input.
template <typename P = FuzzPlatform>
P& Install() {
  static P platform;
  platform = P{};
  UsePlatform(platform);
  return platform;
}

}  // namespace lumbra::fuzz
