#!/usr/bin/env bash
# Passes all of Lumbra's tests on a machine of this kind, installing what is
# missing first: unit tests on Linux, then the real Lumbra.exe under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/bootstrap.sh
python3 tools/check_layers.py

cmake --preset host >/dev/null
cmake --build --preset host
ctest --preset host

cmake --preset win32 >/dev/null
cmake --build --preset win32
cmake --preset win64 >/dev/null
cmake --build --preset win64

tools/build_gvim.sh  # the Windows gvim of the real-editor tests (once; about 40 s)

tools/fuzz.sh 10  # every fuzz target for 10 s: about a minute in all

python3 tests/wine/run.py
