#!/usr/bin/env bash
# Runs every benchmark and prints one table, also written to
# build/bench/results.md: the text work on Linux (Google Benchmark), then
# Lumbra.exe against its floor programs under Wine, side by side, and the
# size of Lumbra.exe. Takes about ten minutes.
#
#   tools/bench.sh                 60 launch runs, 30 scan runs per size
#   tools/bench.sh 100 40          more runs
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-60}
scan_runs=${2:-30}
out=build/bench
mkdir -p "$out"

cmake -S . -B "$out/host" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMBRA_BENCH=ON >/dev/null
cmake --build "$out/host" --target text_bench
cmake --preset win32 >/dev/null
cmake --build --preset win32
cmake -S . -B "$out/win32" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-i686.cmake \
  -DCMAKE_BUILD_TYPE=MinSizeRel -DLUMBRA_BENCH=ON >/dev/null
cmake --build "$out/win32" --target lumbra_bench_win

"$out/host/bench/text_bench" --benchmark_out="$out/text.json" --benchmark_out_format=json \
  --benchmark_min_time=0.2 >/dev/null
python3 bench/wine_bench.py "$out/wine.json" --runs "$runs" --scan-runs "$scan_runs"
python3 bench/report.py "$out/text.json" "$out/wine.json" "$out/results.md" \
  "tools/bench.sh $runs $scan_runs"
