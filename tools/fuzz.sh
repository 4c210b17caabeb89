#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a bounded time, all side by
# side, starting from its seeds in fuzz/corpus/<target>. Fails on any crash,
# sanitizer report or broken property; the input that broke it is left in
# build/fuzz/artifacts.
#
#   tools/fuzz.sh            every target for 10 seconds
#   tools/fuzz.sh 60         every target for 60 seconds
#   tools/fuzz.sh 30 settings_fuzz
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-10}
shift || true
targets=("$@")

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

out=build/fuzz
# Every target that fuzz/CMakeLists.txt lists, unless some are named.
if [ ${#targets[@]} -eq 0 ]; then
  for exe in "$out"/fuzz/*_fuzz; do targets+=("$(basename "$exe")"); done
fi
mkdir -p "$out/artifacts"

# Runs one target; its output goes to its log.
fuzz_one() {
  local target=$1
  # New inputs go to a scratch folder, so the seeds in the repo stay as they are.
  local work="$out/corpus/$target"
  mkdir -p "$work"
  # Command lines must run past the 4096-byte word limit.
  local max_len=8192
  [ "$target" = command_line_fuzz ] && max_len=16384
  "$out/fuzz/$target" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$out/artifacts/$target-" \
    "$work" "fuzz/corpus/$target" >"$out/$target.log" 2>&1
}

# The targets run side by side (each takes one core) and are reported in
# order.
pids=()
for target in "${targets[@]}"; do
  fuzz_one "$target" &
  pids+=($!)
done
failed=()
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  log="$out/$target.log"
  if wait "${pids[$i]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz: $target: ${runs:-?} runs in ${seconds}s, no failure"
  else
    echo "fuzz: $target FAILED; see $log" >&2
    grep -E "property failed|unexpected platform call|ERROR:|SUMMARY:|runtime error" "$log" | head -5 >&2 || true
    failed+=("$target")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: failed: ${failed[*]}" >&2
  exit 1
fi
