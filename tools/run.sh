#!/usr/bin/env bash
# Runs Lumbra's main job on this machine: opens FILE... as tabs of one gvim,
# the Windows gvim.exe built from Vim's source.
#
#   tools/run.sh [FILE...]
#
# Sets everything up first (tools/bootstrap.sh, the win32 build, gvim.exe by
# tools/build_gvim.sh, a Wine prefix of its own under build/run/prefix with
# gvim installed as Vim's installer leaves a machine: C:\Program Files\Vim\
# vim90 and the "Open with" key), lays out build/run/app with Lumbra.exe and
# no settings file, so that Lumbra finds gvim as a first run on a fresh
# Windows does (the registry) and writes its path down, and runs Lumbra.exe
# under Wine on the files (Unix paths, given to the launcher as Windows
# paths; missing files open as new buffers). Without files it is Lumbra's
# bare run: the editor comes to the front, or starts.
# It then waits until gvim holds the files and prints its tab pages and
# buffers, read from gvim itself (tools/gvim_state.vim through
# --remote-send), and the settings file Lumbra wrote.
#
# With $DISPLAY set, gvim stays open there, and a later call adds its files
# as new tabs. Without it, a private Xvfb with openbox is started, a
# screenshot is saved as build/run/screenshot.png, and gvim, the wineserver,
# openbox and the Xvfb are stopped at the end.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
run_dir=$repo/build/run
app=$run_dir/app
server=GVIM

say() { printf 'run.sh: %s\n' "$*"; }

# The files, made absolute now: the launcher runs in another folder.
files=()
for f in "$@"; do
  files+=("$(realpath -m -- "$f")")
done

"$repo/tools/bootstrap.sh"
(cd "$repo" && cmake --preset win32 >/dev/null && cmake --build --preset win32 --target Lumbra)
"$repo/tools/build_gvim.sh"

setup="python3 $repo/tools/wine_setup.py"
WINE_SETUP_XVFB=
WINE_SETUP_WM=
wine_up=false
private=false
cleanup() {
  $wine_up || return 0
  $setup down ${WINE_SETUP_XVFB:+--xvfb "$WINE_SETUP_XVFB"} || true
  if $private; then
    [ -z "$WINE_SETUP_WM" ] || kill "$WINE_SETUP_WM" 2>/dev/null || true
    say "stopped gvim, the wineserver, openbox and Xvfb $DISPLAY: nothing of this run is left running"
  else
    say "stopped the wineserver; gvim stays open on $DISPLAY (run again to add files as tabs)"
  fi
}
trap cleanup EXIT

# Wine as every Wine run of the project has it (tools/wine_setup.py): its
# environment (ANSI code page 932 from the locale), a prefix of this
# script's own under build/run, a private Xvfb when $DISPLAY is empty, and a
# wineserver that stays up between the calls.
[ -e "$run_dir/prefix.made" ] || say "making the Wine prefix $run_dir/prefix (once)"
mkdir -p "$run_dir" "$app"
wine_lines=$($setup up "$run_dir" --persist 60)
eval "$wine_lines"
wine_up=true
if [ -n "$WINE_SETUP_XVFB" ]; then
  private=true
  eval "$($setup window-manager)"
  say "started a private Xvfb on $DISPLAY with openbox"
else
  say "using the display $DISPLAY"
fi
gvim=$($setup install-gvim)
say "gvim installed as $gvim, with the \"Open with\" key"

cp "$repo/build/win32/Lumbra.exe" "$app/Lumbra.exe"
rm -f "$app/Lumbra.ini" "$app/gvim.exe"

# The files as Windows paths on Wine's Z: drive. wine hands them to the
# launcher in UTF-16, so names that code page 932 lacks arrive whole.
win_files=()
[ ${#files[@]} -eq 0 ] || mapfile -t win_files < <($setup win-path "${files[@]}")
say "running Lumbra.exe ${win_files[*]}"
start=$EPOCHREALTIME
(cd "$app" && wine Lumbra.exe "${win_files[@]}" </dev/null >/dev/null 2>&1) || say "Lumbra.exe ended with exit code $?"
say "wine Lumbra.exe returned after $(awk "BEGIN { printf \"%.2f\", $EPOCHREALTIME - $start }") s"

# Wait until gvim answers and holds every file given.
state_file=$run_dir/state.json
report=$(LUMBRA_REPO=$repo python3 - "$state_file" "$server" "${win_files[@]}" <<'EOF'
import json, os, sys, time
sys.path.insert(0, os.path.join(os.environ["LUMBRA_REPO"], "tools"))
import wine_setup
out, server, wanted = sys.argv[1], sys.argv[2], sys.argv[3:]
folded = {w.lower() for w in wanted}
deadline = time.monotonic() + 20
state = None
while time.monotonic() < deadline:
    state = wine_setup.gvim_state(dict(os.environ), server, out, timeout=5) or state
    if state and folded <= {b.lower() for b in state["buffers"]}:
        break
    time.sleep(0.2)
if not state:
    print("gvim %s did not answer within 20 s" % server)
    sys.exit(1)
print("gvim %s (pid %d) holds:" % (server, state["pid"]))
for number, tab in enumerate(state["tabs"], 1):
    current = " (current)" if number == state["tab"] else ""
    print("  tab %d%s: %s" % (number, current, ", ".join(p or "[No Name]" for p in tab)))
print("  buffers: %s" % ", ".join(state["buffers"]))
missing = [w for w in wanted if w.lower() not in {b.lower() for b in state["buffers"]}]
if missing:
    print("  missing: %s" % ", ".join(missing))
    sys.exit(1)
EOF
) && status=0 || status=1
printf '%s\n' "$report" | sed 's/^/run.sh: /'
if [ -f "$app/Lumbra.ini" ]; then
  say "Lumbra.exe wrote $app/Lumbra.ini: $(tr -d '\r' <"$app/Lumbra.ini" | tr '\n' ' ')"
fi

if $private; then
  sleep 0.5
  import -window root "$run_dir/screenshot.png"
  say "screenshot: $run_dir/screenshot.png"
fi
exit $status
