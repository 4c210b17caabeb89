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
# It then waits until the editor holds the files and prints its tab pages.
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

# Wine: a prefix of this script's own; ANSI code page 932 from the locale.
unset LC_ALL LC_CTYPE LC_MESSAGES LANGUAGE
export LANG=ja_JP.UTF-8 WINEDEBUG=-all WINEARCH=win64
export WINEPREFIX=$run_dir/prefix
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
export LUMBRA_VIM_SERVER=${LUMBRA_VIM_SERVER:-LUMBRA}
export LUMBRA_BRIDGE_LOG=$run_dir/bridge.log
vim=/usr/bin/vim.gtk3
server=$LUMBRA_VIM_SERVER

# The editor's answer to a vimscript expression; fails when none comes.
editor_expr() {
  local out
  out=$(timeout 5 "$vim" --servername "$server" --remote-expr "$1" </dev/null 2>/dev/null) || return 1
  [ -n "$out" ] && printf '%s\n' "$out"
}

xvfb_pid=
private=false
cleanup() {
  wineserver -k </dev/null >/dev/null 2>&1 || true
  if $private; then
    local pid
    pid=$(editor_expr 'getpid()' || true)
    if [ -n "$pid" ]; then
      timeout 5 "$vim" --servername "$server" --remote-send '<C-\><C-N>:qa!<CR>' || true
      for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
      kill -9 "$pid" 2>/dev/null || true
    fi
    if [ -n "$xvfb_pid" ]; then
      kill "$xvfb_pid" 2>/dev/null || true
      wait "$xvfb_pid" 2>/dev/null || true
    fi
    say "stopped the editor, the wineserver and Xvfb $DISPLAY: nothing of this run is left running"
  else
    say "stopped the wineserver; the editor stays open on $DISPLAY (run again to add files as tabs)"
  fi
}
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 70 199); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] || break
  done
  Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  private=true
  export DISPLAY=":$n"
  for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.05; done
  say "started a private Xvfb on $DISPLAY"
else
  say "using the display $DISPLAY"
fi

mkdir -p "$WINEPREFIX" "$app"
if [ ! -e "$run_dir/prefix.made" ]; then
  say "making the Wine prefix $WINEPREFIX (once)"
  wineboot -i >/dev/null 2>&1
  wineserver -w </dev/null >/dev/null 2>&1
  touch "$run_dir/prefix.made"
fi
wineserver -p 60 </dev/null >/dev/null 2>&1

# Windows path of a Unix path on Wine's Z: drive, in CP932 for the launcher.
win_path() { printf 'Z:%s' "${1//\//\\}"; }

cp "$repo/build/win32/Lumbra.exe" "$app/Lumbra.exe"
rm -f "$app/gvim.exe"
cp "$repo/tools/gvim-bridge/gvim.exe" "$app/gvim.exe"
printf '[Initialize]\r\ngvim_fullpath=%s\r\n' "$(win_path "$app/gvim.exe")" |
  iconv -f UTF-8 -t CP932 >"$app/Lumbra.ini"

win_files=()
for f in "${files[@]}"; do win_files+=("$(win_path "$f")"); done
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
  editor_expr "join(map(range(1, tabpagenr('\$')), {_, t -> '  tab ' . t . (t == tabpagenr() ? ' (current)' : '') . ': ' . join(map(tabpagebuflist(t), {_, b -> bufname(b) == '' ? '[No Name]' : fnamemodify(bufname(b), ':p')}), ', ')}), \"\\n\")"
fi

if $private; then
  sleep 0.5
  import -window root "$run_dir/screenshot.png"
  say "screenshot: $run_dir/screenshot.png"
fi
exit $status
