// The launcher's text work, timed over growing inputs: the command line up
// to the system's 32,767 bytes, the settings values up to the 2,047 bytes a
// read gives, and the debug log over many lines. Each fits its complexity.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "common/path_text.h"
#include "diag/debug_log.h"
#include "launch/command_line.h"
#include "locate/settings.h"
#include "tests/doubles/cp932_platform.h"

namespace lumbra {
namespace {

constexpr int kLongestCommandLine = 32767;

// A command line of `length` bytes as the shell writes one: the program in
// quotes, then quoted paths with spaces and Japanese names, and plain words.
std::string CommandLine(std::size_t length) {
  std::string line = "\"C:\\Program Files\\Lumbra\\Lumbra.exe\"";
  const std::string pieces[] = {
      " \"C:\\Users\\me\\Documents\\memo 01.txt\"",
      " C:\\src\\main.cpp",
      " \"D:\\\x83\x81\x83\x82\\\x95\\\\notes.txt\"",  // Japanese folder names
      "\t-d",
  };
  for (std::size_t i = 0; line.size() < length; ++i) line += pieces[i % 4];
  line.resize(length);
  return line;
}

void SplitCommandLine(benchmark::State& state) {
  const std::string line = CommandLine(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(lumbra::SplitCommandLine(line));
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BuildGvimParameters(benchmark::State& state) {
  const std::vector<std::string> split =
      lumbra::SplitCommandLine(CommandLine(static_cast<std::size_t>(state.range(0))));
  lumbra::Words words(split.begin() + 1, split.end());
  if (words.empty()) words.emplace_back("a.txt");
  for (auto _ : state) benchmark::DoNotOptimize(lumbra::BuildGvimParameters(words));
  state.SetComplexityN(state.range(0));
}

// The whole road with arguments' text work for the longest command line.
void SplitAndBuildLongest(benchmark::State& state) {
  const std::string line = CommandLine(kLongestCommandLine);
  for (auto _ : state) {
    const std::vector<std::string> split = lumbra::SplitCommandLine(line);
    benchmark::DoNotOptimize(
        lumbra::BuildGvimParameters(lumbra::Words(split.begin() + 1, split.end())));
  }
}

// A debug value of leading zeros before its last digit: the longest number.
void DebugSwitchFromText(benchmark::State& state) {
  const std::string text = std::string(static_cast<std::size_t>(state.range(0)) - 1, '0') + "1";
  for (auto _ : state) benchmark::DoNotOptimize(lumbra::DebugSwitchFromText(text));
  state.SetComplexityN(state.range(0));
}

// An editor path of Japanese folder names, each ending in a 0x5C second byte.
void DirectoryPart(benchmark::State& state) {
  std::string path = "C:";
  while (path.size() + 20 < static_cast<std::size_t>(state.range(0)))
    path += "\\\x95\\\x83\x5C\x8E\xA6";
  path += "\\vim\\gvim.exe";
  for (auto _ : state) benchmark::DoNotOptimize(lumbra::DirectoryPart(path));
  state.SetComplexityN(static_cast<std::int64_t>(path.size()));
}

void ReplaceExtension(benchmark::State& state) {
  std::string path = "C:";
  while (path.size() + 20 < static_cast<std::size_t>(state.range(0))) path += "\\\x95\\dir.old";
  path += "\\Lumbra.exe";
  for (auto _ : state) benchmark::DoNotOptimize(lumbra::ReplaceExtension(path, ".ini"));
  state.SetComplexityN(static_cast<std::int64_t>(path.size()));
}

// A log of the scan of a busy desktop: one line per editor window.
void LogContent(benchmark::State& state) {
  std::vector<std::string> lines = {"ininame=C:\\tools\\Lumbra.ini", "sGvim=C:\\vim\\gvim.exe"};
  for (std::int64_t i = 2; i < state.range(0); ++i) {
    lines.push_back("---gvim\x91S\x95\x94:memo " + std::to_string(i) + ".txt - GVIM");
  }
  for (auto _ : state) benchmark::DoNotOptimize(lumbra::LogContent(lines));
  state.SetComplexityN(state.range(0));
}

}  // namespace
}  // namespace lumbra

int main(int argc, char** argv) {
  using namespace lumbra;
  // Code page 932's lead bytes; every other call fails the run.
  static testing::CodePage932Platform platform;
  UsePlatform(platform);

  // Each routine over inputs that grow by `step` from `from` to `to` bytes
  // (lines for the log), fitted to O(N).
  struct Linear {
    const char* name;
    void (*run)(benchmark::State&);
    int step, from, to;
  };
  const Linear linear[] = {
      {"SplitCommandLine", SplitCommandLine, 4, 16, kLongestCommandLine},
      {"BuildGvimParameters", BuildGvimParameters, 4, 64, kLongestCommandLine},
      {"DebugSwitchFromText", DebugSwitchFromText, 4, 8, 2047},
      {"DirectoryPart", DirectoryPart, 4, 32, 2047},
      {"ReplaceExtension", ReplaceExtension, 4, 32, 2047},
      {"LogContent", LogContent, 8, 8, 32768},
  };
  for (const Linear& b : linear) {
    benchmark::RegisterBenchmark(b.name, b.run)
        ->RangeMultiplier(b.step)
        ->Range(b.from, b.to)
        ->Complexity(benchmark::oN);
  }
  benchmark::RegisterBenchmark("SplitAndBuildLongest", SplitAndBuildLongest)
      ->Unit(benchmark::kMicrosecond);

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
