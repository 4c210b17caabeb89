#!/usr/bin/env bash
# Passes all of Lumbra's tests on a machine of this kind, installing what is
# missing first: unit tests on Linux, fuzzing, then the real Lumbra.exe under
# Wine.
#
#   tools/test.sh                       everything (as CI runs it)
#   tools/test.sh --quick               between changes: the layer check, the
#                                       unit tests, and the Wine tests of the
#                                       parts changed since main
#   tools/test.sh --quick test_launch   ... and these Wine modules or tests
#                                       instead of the changed ones
set -euo pipefail
cd "$(dirname "$0")/.."

quick=0
if [ "${1:-}" = --quick ]; then
  quick=1
  shift
fi

tools/bootstrap.sh
python3 tools/check_layers.py
python3 -m unittest discover -s tests/tools -q

# The builds side by side, each with its output in a log shown when it fails,
# and the Wine tests' template prefix beside them, when it is not made yet
# (run.py makes it otherwise).
mkdir -p build/logs
python3 tools/wine_setup.py template "${LUMBRA_WINE_ROOT:-build/wine}/template" \
  >build/logs/template.log 2>&1 &
template=$!
presets=(host win32 win64)
[ $quick = 1 ] || presets+=(fuzz)
pids=()
for preset in "${presets[@]}"; do
  { cmake --preset "$preset" && cmake --build --preset "$preset"; } >"build/logs/$preset.log" 2>&1 &
  pids+=($!)
done
# The Windows gvims of the real-editor tests (once; 15-80 s), beside them.
presets+=(gvim)
tools/build_gvim.sh >build/logs/gvim.log 2>&1 &
pids+=($!)
echo "test.sh: building ${presets[*]} side by side, and the Wine tests' template prefix" \
  "(logs in build/logs) ..."
presets+=(template)
pids+=($template)
# Each build is reported as it ends; meanwhile, every 8 s, which still run.
failed=0
began=$SECONDS
next=$((SECONDS + 8))
declare -A running=()
for i in "${!presets[@]}"; do running[$i]=${pids[$i]}; done
while [ ${#running[@]} -gt 0 ]; do
  for i in "${!running[@]}"; do
    ! kill -0 "${running[$i]}" 2>/dev/null || continue
    if wait "${running[$i]}"; then
      last=$(tail -1 "build/logs/${presets[$i]}.log")
      last=${last#build_gvim: }
      echo "build: ${presets[$i]} ($((SECONDS - began)) s): ${last:-ready}"
    elif [ "${presets[$i]}" = template ]; then
      # run.py makes it itself when it is missing.
      cat build/logs/template.log >&2
    else
      echo "build: ${presets[$i]} FAILED:" >&2
      cat "build/logs/${presets[$i]}.log" >&2
      failed=1
    fi
    unset "running[$i]"
  done
  if [ ${#running[@]} -gt 0 ] && [ $SECONDS -ge $next ]; then
    echo "test.sh: still building, $((SECONDS - began)) s: $(for i in "${!running[@]}"; do
      printf '%s\n' "${presets[$i]}"; done | sort | tr '\n' ' ' | sed 's/ $//')"
    next=$((SECONDS + 8))
  fi
  sleep 0.5
done
[ $failed = 0 ]
# Every run loads the whole exe: it stays within 160 KiB.
size=$(stat -c %s build/win32/Lumbra.exe)
if [ "$size" -gt 163840 ]; then
  echo "test.sh: build/win32/Lumbra.exe is $size bytes, over its mark of 163840 (160 KiB)" >&2
  exit 1
fi
echo "test.sh: built in ${SECONDS}s; Lumbra.exe $size bytes (mark 163840)"

if [ $quick = 1 ]; then
  ctest --preset host -j "$(nproc)"
  if [ $# -gt 0 ]; then
    exec python3 tests/wine/run.py "$@"
  fi
  exec python3 tests/wine/run.py --changed
fi

# The unit tests while every fuzz target runs for 10 s.
echo "test.sh: the unit tests, while every fuzz target runs for 10 s (tools/fuzz.sh 10) ..."
tools/fuzz.sh 10 >build/logs/fuzz.log 2>&1 &
fuzz=$!
unit=0
ctest --preset host -j "$(nproc)" || unit=1
fuzzed=0
began=$SECONDS
next=$((SECONDS + 8))
while kill -0 $fuzz 2>/dev/null; do
  if [ $SECONDS -ge $next ]; then
    echo "test.sh: the fuzz targets still run, $((SECONDS - began)) s after the unit tests"
    next=$((SECONDS + 8))
  fi
  sleep 0.5
done
wait $fuzz || fuzzed=1
cat build/logs/fuzz.log
[ $unit = 0 ] && [ $fuzzed = 0 ]
echo "test.sh: unit tests and fuzzing done at ${SECONDS}s"

# A line for each test as it ends, and one every 8 s while none ends (the
# longest tests wait 20-50 s); the exit code is run.py's (pipefail).
echo "test.sh: the Wine tests (tests/wine/run.py -v) ..."
began=$SECONDS
partial=""  # what a read that timed out took of a line
python3 tests/wine/run.py -v 2>&1 | while true; do
  if IFS= read -r -t 8 line; then
    printf '%s%s\n' "$partial" "$line"
    partial=""
  elif [ $? -gt 128 ]; then
    partial+=$line
    echo "test.sh: the Wine tests still run, $((SECONDS - began)) s"
  else
    line=$partial$line
    [ -z "$line" ] || printf '%s\n' "$line"
    break
  fi
done
