#!/usr/bin/env bash
# Runs every benchmark and prints one table, also written to
# build/bench/results.md: the text work on Linux (Google Benchmark), then
# Lumbra.exe against its floor programs under Wine, side by side, and the
# size of Lumbra.exe. Takes about ten minutes.
#
#   tools/bench.sh                 60 launch runs, 30 scan runs per size,
#                                  10 rounds of 15 runs at once
#   tools/bench.sh 100 40 20       more runs
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-60}
scan_runs=${2:-30}
many_rounds=${3:-10}
out=build/bench
mkdir -p "$out"

# Lumbra.exe and the test helpers as tested (win32), the benchmarks' own
# programs beside them (bench-win32), the text benchmarks (bench-host).
for preset in bench-host win32 bench-win32; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done

build/bench-host/bench/text_bench --benchmark_out="$out/text.json" --benchmark_out_format=json \
  --benchmark_min_time=0.2 >/dev/null
python3 bench/wine_bench.py "$out/wine.json" --runs "$runs" --scan-runs "$scan_runs" \
  --many-rounds "$many_rounds"
python3 bench/report.py "$out/text.json" "$out/wine.json" "$out/results.md" \
  "tools/bench.sh $runs $scan_runs $many_rounds"
