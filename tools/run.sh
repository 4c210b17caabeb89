#!/usr/bin/env bash
# Runs Lumbra's main job on this machine: opens FILE... as tabs of one gvim,
# the Windows gvim.exe built from Vim's source.
#
#   tools/run.sh [FILE...]
#
# Sets everything up first (tools/bootstrap.sh, the win32 build, gvim 9.0's
# gvim.exe by tools/build_gvim.sh, a Wine prefix of its own under
# build/run/prefix with gvim installed as Vim's installer leaves a machine:
# C:\Program Files\Vim\vim90 and the "Open with" key), lays out
# build/run/app with Lumbra.exe and no settings file, so that Lumbra finds
# gvim as a first run on a fresh Windows does (the registry) and writes its
# path down, and runs Lumbra.exe under Wine on the files (Unix paths, given
# to the launcher as Windows paths; missing files open as new buffers).
# Without files it is Lumbra's bare run: the editor comes to the front, or
# starts.
# It then waits until gvim holds the files and prints its tab pages and
# buffers, read from gvim itself (tools/gvim_state.vim through
# --remote-send), and the settings file Lumbra wrote.
#
# Every step that can take longer than a few seconds says when it starts
# and when it ends, with its time; a step that fails says so in one line
# that names it and what to do, and the run stops there (exit code 1).
#
# With $DISPLAY set, gvim stays open there. Without it, a private Xvfb with
# openbox is started, a screenshot is saved as build/run/screenshot.png, and
# gvim is ended as a user would end it (through its server: every buffer
# closed without saving, gvim quits), so that it leaves no swap file beside
# the files; then the wineserver, openbox and the Xvfb are stopped. A gvim
# that does not quit within 10 s (one that shows a dialog) is ended by
# force, and its swap files of the files given are removed: those that were
# not there before the run and whose first block names that file and, when
# gvim told its process id, that process. A swap file that was there before
# the run (of the user's own editor) is never touched: the run says that
# gvim asks about it.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
run_dir=$repo/build/run
app=$run_dir/app
server=GVIM
version=9.0

say() { printf 'run.sh: %s\n' "$*"; }
since() { awk "BEGIN { printf \"%.1f\", $EPOCHREALTIME - $1 }"; }
# The one line of a failed step; the run ends with it.
stopped() {
  say "stopped: $*"
  exit 1
}
# Runs "$@" while saying, every 8 s, that step $1 still runs.
ticking() {
  local label=$1 began=$SECONDS ticker status
  shift
  (while sleep 8; do say "$label: still running, $((SECONDS - began)) s"; done) >&2 &
  ticker=$!
  "$@" && status=0 || status=$?
  kill "$ticker" 2>/dev/null || true
  wait "$ticker" 2>/dev/null || true
  return "$status"
}

# The files, made absolute now: the launcher runs in another folder.
files=()
for f in "$@"; do
  files+=("$(realpath -m -- "$f")")
done

"$repo/tools/bootstrap.sh" ||
  stopped "installing the packages (tools/bootstrap.sh) failed, as said above: mend what it" \
    "names (apt's sources, the network, root), then run again"

t=$EPOCHREALTIME
say "building Lumbra.exe (cmake preset win32) ..."
mkdir -p "$repo/build"
(cd "$repo" && cmake --preset win32 >"$repo/build/run-configure.log" 2>&1 ||
  { cat "$repo/build/run-configure.log"; exit 1; }) ||
  stopped "configuring the win32 build failed, as said above"
(cd "$repo" && cmake --build --preset win32 --target Lumbra) ||
  stopped "building Lumbra.exe failed, as said above"
say "built build/win32/Lumbra.exe in $(since "$t") s"

t=$EPOCHREALTIME
say "building gvim $version for x86-64 (tools/build_gvim.sh $version/x86-64) ..."
"$repo/tools/build_gvim.sh" "$version/x86-64" ||
  stopped "building gvim $version failed, as said above: mend what it names, then run again" \
    "(the logs are in build/gvim/log)"
say "gvim $version ready in $(since "$t") s"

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
    say "stopped the wineserver, openbox and Xvfb $DISPLAY: nothing of this run is left running"
  else
    say "stopped the wineserver; gvim stays open on $DISPLAY (run again to add files as tabs)"
  fi
}
trap cleanup EXIT

# Wine as every Wine run of the project has it (tools/wine_setup.py): its
# environment (ANSI code page 932 from the locale), a prefix of this
# script's own under build/run, a private Xvfb when $DISPLAY is empty, and a
# wineserver that stays up between the calls.
mkdir -p "$run_dir" "$app"
t=$EPOCHREALTIME
if [ -e "$run_dir/prefix.made" ]; then
  say "starting Wine (the prefix $run_dir/prefix) ..."
else
  say "making the Wine prefix $run_dir/prefix (once; wineboot takes 10-30 s) ..."
fi
wine_lines=$(ticking "making the Wine prefix" $setup up "$run_dir" --persist 60) ||
  stopped "starting Wine failed, as said above: is Wine installed (tools/bootstrap.sh)?" \
    "Removing build/run makes its prefix anew"
eval "$wine_lines"
wine_up=true
say "Wine ready in $(since "$t") s"
if [ -n "$WINE_SETUP_XVFB" ]; then
  private=true
  wm_lines=$($setup window-manager) ||
    stopped "openbox did not start on the private display $DISPLAY, as said above"
  eval "$wm_lines"
  say "started a private Xvfb on $DISPLAY with openbox"
else
  say "using the display $DISPLAY"
fi
gvim=$($setup install-gvim --version "$version") ||
  stopped "installing gvim into the prefix failed, as said above; removing build/run makes the" \
    "prefix anew"
say "gvim installed as $gvim, with the \"Open with\" key"

cp "$repo/build/win32/Lumbra.exe" "$app/Lumbra.exe"
rm -f "$app/Lumbra.ini" "$app/gvim.exe"

# The swap files that gvim would make or find for the files: beside each
# file, ".NAME.swp", then ".swo" and so on down to ".saa" (Vim's names).
swaps_of() { compgen -G "$(dirname -- "$1")/.$(basename -- "$1").s[a-w][a-z]" || true; }
swaps_before=$(for f in "${files[@]}"; do swaps_of "$f"; done)
for f in "${files[@]}"; do
  while IFS= read -r swap; do
    [ -z "$swap" ] || say "gvim asks about $swap (E325 ATTENTION) when it opens $f: that swap" \
      "file was there before this run (another editor's), and run.sh leaves it alone"
  done < <(swaps_of "$f")
done
# What the files' folders hold now, to tell afterwards whether the run left
# anything in them.
folders=$(for f in "${files[@]}"; do dirname -- "$f"; done | sort -u)
listing() {
  local folder
  while IFS= read -r folder; do
    [ -z "$folder" ] || [ ! -d "$folder" ] || (cd "$folder" && ls -A | sed "s|^|$folder/|")
  done <<<"$folders"
}
listing_before=$(listing)

# The files as Windows paths on Wine's Z: drive. wine hands them to the
# launcher in UTF-16, so names that code page 932 lacks arrive whole.
win_files=()
[ ${#files[@]} -eq 0 ] || mapfile -t win_files < <($setup win-path "${files[@]}")
say "running Lumbra.exe ${win_files[*]}"
start=$EPOCHREALTIME
(cd "$app" && wine Lumbra.exe "${win_files[@]}" </dev/null >/dev/null 2>&1) || say "Lumbra.exe ended with exit code $?"
say "wine Lumbra.exe returned after $(since "$start") s"

# Wait until gvim answers and holds every file given.
state_file=$run_dir/state.json
report=$(LUMBRA_REPO=$repo python3 - "$state_file" "$server" "${win_files[@]}" <<'EOF'
import json, os, sys, time
sys.path.insert(0, os.path.join(os.environ["LUMBRA_REPO"], "tools"))
import wine_setup
out, server, wanted = sys.argv[1], sys.argv[2], sys.argv[3:]
folded = {w.lower() for w in wanted}
began = time.monotonic()
deadline, tell = began + 20, began + 8
state = None
while time.monotonic() < deadline:
    state = wine_setup.gvim_state(dict(os.environ), server, out, timeout=5) or state
    if state and folded <= {b.lower() for b in state["buffers"]}:
        break
    if time.monotonic() >= tell:
        print("run.sh: waiting for gvim %s to hold the files, %.0f s" % (server, tell - began),
              file=sys.stderr)
        tell += 8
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
[ $status = 0 ] || [ -z "$swaps_before" ] ||
  say "gvim waits for an answer to its swap-file question (said above), so it holds not all files"
if [ -f "$app/Lumbra.ini" ]; then
  say "Lumbra.exe wrote $app/Lumbra.ini: $(tr -d '\r' <"$app/Lumbra.ini" | tr '\n' ' ')"
fi
$private || exit $status

sleep 0.5
import -window root "$run_dir/screenshot.png"
say "screenshot: $run_dir/screenshot.png"

# gvim ends as a user ends it; only one that does not quit is ended by force.
t=$EPOCHREALTIME
gvim_pid=""
[ $status != 0 ] ||
  gvim_pid=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["pid"])' "$state_file")
if $setup quit-gvim "$server" --timeout 10; then
  say "gvim quit in $(since "$t") s (:qa! through its server: no file written, no viminfo)"
else
  say "gvim did not quit within 10 s (a dialog of its own?): ending it by force"
  $setup down
  for f in "${files[@]}"; do
    while IFS= read -r swap; do
      [ -n "$swap" ] || continue
      ! grep -qxF -- "$swap" <<<"$swaps_before" || continue
      pid="" name=""
      read -r pid name < <($setup swap-owner "$swap" || true) || true
      if [ "${name##*[\\/]}" = "$(basename -- "$f")" ] &&
        { [ -z "$gvim_pid" ] || [ "$pid" = "$gvim_pid" ]; }; then
        rm -f -- "$swap"
        say "removed $swap, the swap file of $f that the ended gvim (pid $pid) left"
      else
        say "left $swap alone: its first block does not name the ended gvim and $f"
      fi
    done < <(swaps_of "$f")
  done
fi

listing_after=$(listing)
left=$(comm -13 <(sort <<<"$listing_before") <(sort <<<"$listing_after"))
if [ -n "$left" ]; then
  say "new beside the files since the run began (not removed): $(tr '\n' ' ' <<<"$left")"
elif [ ${#files[@]} -gt 0 ]; then
  say "the files' folders hold what they held before the run (no swap file, no other file)"
fi
exit $status
