#!/usr/bin/env bash
# Runs Lumbra's main job on this machine: opens FILE... as tabs of one gvim.
#
#   tools/run.sh [FILE...]
#
# Sets everything up first (tools/bootstrap.sh, the win32 build, a Wine
# prefix of its own under build/run/prefix), lays out build/run/app with
# Lumbra.exe, the gvim bridge as gvim.exe and a Lumbra.ini that names it,
# and runs Lumbra.exe under Wine on the files (Unix paths, given to the
# launcher as Windows paths; missing files open as new buffers). Without
# files it is Lumbra's bare run: the editor comes to the front, or starts.
# It then waits until the editor holds the files and prints its tab pages,
# with each file's number of lines, or "new file" for one not on disk.
#
# With $DISPLAY set, the editor stays open there, and a later call adds its
# files as new tabs. Without it, a private Xvfb is started, a screenshot
# is saved as build/run/screenshot.png, and the editor, the wineserver and
# the Xvfb are stopped at the end.
#
# Environment: LUMBRA_VIM_SERVER (the editor's server name, default LUMBRA).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
run_dir=$repo/build/run
app=$run_dir/app

say() { printf 'run.sh: %s\n' "$*"; }

# The files, made absolute now: the launcher runs in another folder.
files=()
for f in "$@"; do
  files+=("$(realpath -m -- "$f")")
done

"$repo/tools/bootstrap.sh"
(cd "$repo" && cmake --preset win32 >/dev/null && cmake --build --preset win32 --target Lumbra)

export LUMBRA_VIM_SERVER=${LUMBRA_VIM_SERVER:-LUMBRA}
export LUMBRA_BRIDGE_LOG=$run_dir/bridge.log
vim=/usr/bin/vim.gtk3
server=$LUMBRA_VIM_SERVER
setup="python3 $repo/tools/wine_setup.py"

# The editor's answer to a vimscript expression; fails when none comes.
editor_expr() {
  local out
  out=$(timeout 5 "$vim" --servername "$server" --remote-expr "$1" </dev/null 2>/dev/null) || return 1
  [ -n "$out" ] && printf '%s\n' "$out"
}

WINE_SETUP_XVFB=
wine_up=false
private=false
cleanup() {
  $wine_up || return 0
  if $private; then
    local pid
    pid=$(editor_expr 'getpid()' || true)
    if [ -n "$pid" ]; then
      timeout 5 "$vim" --servername "$server" --remote-send '<C-\><C-N>:qa!<CR>' || true
      for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
      kill -9 "$pid" 2>/dev/null || true
    fi
    $setup down --xvfb "$WINE_SETUP_XVFB" || true
    say "stopped the editor, the wineserver and Xvfb $DISPLAY: nothing of this run is left running"
  else
    $setup down || true
    say "stopped the wineserver; the editor stays open on $DISPLAY (run again to add files as tabs)"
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
  say "started a private Xvfb on $DISPLAY"
else
  say "using the display $DISPLAY"
fi

cp "$repo/build/win32/Lumbra.exe" "$app/Lumbra.exe"
rm -f "$app/gvim.exe"
cp "$repo/tools/gvim-bridge/gvim.exe" "$app/gvim.exe"
$setup settings "$app/gvim.exe" >"$app/Lumbra.ini"

# The files as Windows paths on Wine's Z: drive. wine hands them to the
# launcher in UTF-16, so names that code page 932 lacks arrive whole.
win_files=()
[ ${#files[@]} -eq 0 ] || mapfile -t win_files < <($setup win-path "${files[@]}")
say "running Lumbra.exe ${win_files[*]}"
start=$EPOCHREALTIME
(cd "$app" && wine Lumbra.exe "${win_files[@]}" </dev/null >/dev/null 2>&1) || say "Lumbra.exe ended with exit code $?"
say "wine Lumbra.exe returned after $(awk "BEGIN { printf \"%.2f\", $EPOCHREALTIME - $start }") s"

# Wait until the server answers and holds every file given.
list="["
for f in "${files[@]}"; do list+="'${f//\'/\'\'}',"; done
list+="]"
held=
deadline=$((SECONDS + 20))
while [ $SECONDS -lt $deadline ]; do
  held=$(editor_expr "len(filter($list, 'bufexists(v:val)')) == len($list)" || true)
  [ "$held" = 1 ] && break
  sleep 0.1
done
if [ "$held" != 1 ]; then
  say "the editor $server did not answer with the files within 20 s (a dialog may hold it; see $LUMBRA_BRIDGE_LOG)"
  status=1
else
  status=0
  say "the editor $server holds:"
  editor_expr "join(map(range(1, tabpagenr('\$')), {_, t -> '  tab ' . t . (t == tabpagenr() ? ' (current)' : '') . ': ' . join(map(tabpagebuflist(t), {_, b -> bufname(b) == '' ? '[No Name]' : fnamemodify(bufname(b), ':p') . (filereadable(fnamemodify(bufname(b), ':p')) ? ' (' . len(getbufline(b, 1, '\$')) . (len(getbufline(b, 1, '\$')) == 1 ? ' line)' : ' lines)') : ' (new file)')}), ', ')}), \"\\n\")"
fi

if $private; then
  sleep 0.5
  import -window root "$run_dir/screenshot.png"
  say "screenshot: $run_dir/screenshot.png"
fi
exit $status
