#!/usr/bin/env bash
# Builds the Windows gvim.exe files that the real-editor tests and
# tools/run.sh run under Wine, cross-compiled with the MinGW-w64 toolchains
# from Debian's source packages of two Vims, all builds side by side:
#   9.0   Vim 9.0.1378 (bookworm's), for x86-64 and i686
#   9.2   Vim 9.2.0858 (unstable's), for x86-64
#
#   tools/build_gvim.sh [VERSION[/ARCH]...]
#       without arguments every build (tools/test.sh); with them only those
#       and their runtime files (tools/run.sh builds 9.0/x86-64 alone)
#
# Result, in the build tree (LUMBRA_GVIM_DIR, default build/gvim), a folder
# per version:
#   <version>/x86-64/gvim.exe  <version>/i686/gvim.exe  <version>/runtime/
#   <version>/<part>.stamp   what that part was built from (the package,
#                            the tarball's SHA-256, the recipe's): a part is
#                            rebuilt only when its own stamp changes
#   <version>/release        the Vim release built, e.g. 9.2.0858
# Only gvim.exe is built and only src/ (without the other programs' files)
# and runtime/ are unpacked. 9.0's tarball comes from the machine's deb-src
# entry (tools/bootstrap.sh adds one); 9.2's from a deb-src entry for the
# suite sid of the same Debian mirror, kept in $out/apt apart from the
# machine's apt lists. Each is checked against its SHA-256 before use: that
# is what makes it trustworthy, so a sid index past its Valid-Until date (a
# mirror that serves a fixed day of unstable) is read all the same. If
# unstable no longer serves the 9.2 package named here, the newest 9.2 it
# serves is built instead (apt checks it against its signed index), and the
# build says so. Nothing of the sources is committed.
#
# It says what it does on standard error: a line when a step starts and
# when it ends, with its time, a line each build as it finishes, and while
# the builds run a line at least every 8 s with the objects compiled.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
out=${LUMBRA_GVIM_DIR:-$repo/build/gvim}

VERSIONS=(9.0 9.2)
declare -A PACKAGE=([9.0]=2:9.0.1378-2+deb12u2 [9.2]=2:9.2.0858-1)
declare -A SHA256=(
  [9.0]=6f20c108c0fe5dbcb00a00080b3607feb024a499de2c4d004de9c3bd74516523
  [9.2]=6467695560a7a13dd2298584711f7d75623b2211f8ff7b663b16a492762791cf)
# The suite of a deb-src entry of our own; none: the machine's entries.
declare -A SUITE=([9.0]="" [9.2]=sid)
declare -A ARCHES=([9.0]="x86-64 i686" [9.2]="x86-64")
declare -A CROSS=([x86-64]=x86_64-w64-mingw32- [i686]=i686-w64-mingw32-)

say() { printf 'build_gvim: %s\n' "$*" >&2; }
# "9.0 x86-64, 9.0 runtime" of the lines "9.0 x86-64" and "9.0 runtime".
listed() { tr '\n' ',' | sed 's/,$//; s/,/, /g'; }

# Vim's make line for one architecture, run in its src/.
make_gvim() {
  local arch=$1 jobs=$2 cross=${CROSS[$1]}
  make -j"$jobs" -f Make_ming.mak CROSS=yes CROSS_COMPILE="$cross" \
    WINDRES="${cross}windres" ARCH="$arch" GUI=yes OLE=no DIRECTX=no ICONV=yes \
    STATIC_STDCPLUS=yes FEATURES=HUGE PYTHON= PYTHON3= PERL= LUA= RUBY= TCL= MZSCHEME= \
    gvim.exe
}

# Unpacks src/ (without Vim's other programs: shell extension, installer,
# vimrun) and runtime/ of the tarball $1, whose top folder is $2, into $3.
unpack() {
  local tarball=$1 top=$2 into=$3
  mkdir -p "$into"
  tar -xJf "$tarball" -C "$into" \
    --exclude="$top/src/GvimExt" --exclude="$top/src/dosinst.*" --exclude="$top/src/uninstall.c" \
    --exclude="$top/src/vimrun.c" "$top/src" "$top/runtime"
}

# A part's stamp holds the package asked for, then what was built; the
# recipe is the text of the two functions above, so that a change to
# comments or to another version's line rebuilds nothing.
recipe_sha=$({ declare -f make_gvim unpack; } | sha256sum | cut -d' ' -f1)
stamp_head() { printf 'package %s recipe %s part %s' "${PACKAGE[$1]}" "$recipe_sha" "$2"; }
parts() { printf '%s\n' ${ARCHES[$1]} runtime; }
part_built() {
  local version=$1 part=$2 file
  file=$out/$version/$part/gvim.exe
  [ "$part" = runtime ] && file=$out/$version/runtime
  [ -e "$file" ] && [ -f "$out/$version/release" ] &&
    [[ "$(cat "$out/$version/$part.stamp" 2>/dev/null)" == "$(stamp_head "$version" "$part") "* ]]
}
# The parts asked for on the command line, "VERSION PART" a line: every
# part without arguments; a version's builds and runtime for VERSION; one
# build and the runtime for VERSION/ARCH.
wanted_parts() {
  local arg version arch
  [ $# -gt 0 ] || set -- "${VERSIONS[@]}"
  for arg in "$@"; do
    version=${arg%%/*} arch=${arg#"$version"}
    arch=${arch#/}
    if [ -z "$arch" ]; then
      parts "$version" | sed "s|^|$version |"
    else
      printf '%s %s\n%s runtime\n' "$version" "$arch" "$version"
    fi
  done | sort -u
}
for arg in "$@"; do
  version=${arg%%/*} arch=${arg#"$version"}
  arch=${arch#/}
  if [ -z "${PACKAGE[$version]:-}" ] || { [ -n "$arch" ] &&
    [[ " ${ARCHES[$version]} " != *" $arch "* ]]; }; then
    say "no build $arg here: the builds are" \
      "$(for v in "${VERSIONS[@]}"; do printf '%s/{%s}\n' "$v" "${ARCHES[$v]// /,}"; done | listed)"
    exit 2
  fi
done
asked=$(wanted_parts "$@")
missing() {
  local version part
  while read -r version part; do
    part_built "$version" "$part" || printf '%s %s\n' "$version" "$part"
  done <<<"$asked"
}
releases() {
  local version
  for version in $(cut -d' ' -f1 <<<"$asked" | sort -u); do
    printf 'Vim %s\n' "$(cat "$out/$version/release")"
  done | tr '\n' ',' | sed 's/,$//; s/,/, /g'
}
all_built() {
  say "nothing to build: $(grep -v ' runtime$' <<<"$asked" | listed) built ($(releases))"
  exit 0
}
[ -n "$(missing)" ] || all_built
# One build at a time: the Wine workers that need gvim may all start one at
# once; the others wait for it here and find it built.
mkdir -p "$out"
exec 9>"$out.lock"
flock 9
todo=$(missing)
[ -n "$todo" ] || all_built
start=$SECONDS

# apt's options for our own deb-src entry of suite $1 (written on first use):
# the mirror, and its signing key, of the machine's Debian entry.
own_apt() {
  local suite=$1 dir=$out/apt/$1 entry file number mirror key=""
  if [ ! -f "$dir/sources.list" ]; then
    entry=$(apt-get indextargets --format '$(SOURCESENTRY) $(REPO_URI)' \
      'Created-By: Packages' 'Origin: Debian' 'Label: Debian' | sort -u | head -n 1)
    [ -n "$entry" ] || { say "no Debian entry in the machine's apt sources"; return 1; }
    file=${entry%%:*} number=${entry#*:} number=${number%% *} mirror=${entry##* }
    case "$file" in
      *.sources) key=$(awk -v n="$number" 'BEGIN { RS = "" } NR == n' "$file" |
          sed -n 's/^Signed-By:[[:space:]]*\(.*\)/\1/p') ;;
      *) key=$(sed -n "${number}p" "$file" | sed -n 's/.*signed-by=\([^] ]*\).*/\1/p') ;;
    esac
    mkdir -p "$dir/lists/partial" "$dir/cache/archives/partial"
    printf 'deb-src %s%s %s main\n' "${key:+[signed-by=$key] }" "$mirror" "$suite" \
      >"$dir/sources.list"
  fi
  printf '%s\n' -o "Dir::Etc::sourcelist=$dir/sources.list" -o Dir::Etc::sourceparts=- \
    -o "Dir::State::Lists=$dir/lists" -o "Dir::Cache=$dir/cache"
}

# Fetches the source of $1 into $out/<version>/download; prints the package
# version fetched, the tarball's path and its top folder.
fetch() {
  local version=$1 package=${PACKAGE[$1]} suite=${SUITE[$1]} dir=$out/$1/download
  local -a apt=()
  local upstream tarball available newest v log t
  if [ -n "$suite" ]; then
    # Without them apt would update the machine's own lists.
    mapfile -t apt < <(own_apt "$suite")
    [ ${#apt[@]} -gt 0 ] || return 1
  fi
  upstream=${package#*:} upstream=${upstream%-*}
  tarball=$dir/vim_$upstream.orig.tar.xz
  if [ "$(sha256sum "$tarball" 2>/dev/null | cut -d' ' -f1)" = "${SHA256[$version]}" ]; then
    printf '%s\n%s\nvim-%s\n' "$package" "$tarball" "$upstream"
    return
  fi
  if [ -n "$suite" ]; then
    say "Vim $version: reading the source index of Debian's $suite (kept in $out/apt/$suite) ..."
    t=$SECONDS
    # The tarball's SHA-256 is checked below: a Release file past its
    # Valid-Until date (a mirror that serves one day of unstable) may stand.
    apt-get -q "${apt[@]}" -o Acquire::Check-Valid-Until=false update \
      >"$out/log/apt-$suite.log" 2>&1 && ! grep -q '^E: ' "$out/log/apt-$suite.log" || {
      tail -n 5 "$out/log/apt-$suite.log" >&2
      say "Vim $version: reading Debian's $suite source index failed (above, and in" \
        "$out/log/apt-$suite.log): check that the Debian mirror is reachable, then run again"
      return 1
    }
    say "Vim $version: read the source index of Debian's $suite in $((SECONDS - t)) s"
    available=$(apt-cache "${apt[@]}" showsrc vim 2>/dev/null | sed -n 's/^Version: //p')
    if ! grep -qxF "$package" <<<"$available"; then
      newest=""
      for v in $(grep "^${package%%:*}:$version\." <<<"$available" || true); do
        if [ -z "$newest" ] || dpkg --compare-versions "$v" gt "$newest"; then newest=$v; fi
      done
      if [ -z "$newest" ]; then
        say "Debian's $suite serves no Vim $version (only: $available)"
        return 1
      fi
      say "Debian's $suite no longer serves vim=$package: building its newest $version," \
        "vim=$newest"
      package=$newest upstream=${package#*:} upstream=${upstream%-*}
      tarball=$dir/vim_$upstream.orig.tar.xz
    fi
  fi
  say "Vim $version: fetching its source (vim=$package) from Debian's registry ..."
  t=$SECONDS
  rm -rf "$dir"
  mkdir -p "$dir"
  log=$out/log/apt-source-$version.log
  (cd "$dir" && apt-get source -q "${apt[@]}" --download-only "vim=$package") &>"$log" || {
    tail -n 5 "$log" >&2
    if [ -n "$suite" ]; then
      say "Vim $version: apt-get source vim=$package from $suite failed (above, and in $log):" \
        "check that the Debian mirror is reachable, then run again"
    else
      say "Vim $version: apt-get source vim=$package failed (above, and in $log): is there a" \
        "deb-src entry? tools/bootstrap.sh adds one"
    fi
    return 1
  }
  if [ "$package" = "${PACKAGE[$version]}" ] &&
    [ "$(sha256sum "$tarball" | cut -d' ' -f1)" != "${SHA256[$version]}" ]; then
    say "Vim $version: $tarball does not have the SHA-256 ${SHA256[$version]}: the mirror" \
      "serves another file under its name; it is not built"
    return 1
  fi
  say "Vim $version: fetched $(du -sm "$dir" | cut -f1) MB in $((SECONDS - t)) s, SHA-256 checked"
  printf '%s\n%s\nvim-%s\n' "$package" "$tarball" "$upstream"
}

# Fetches, unpacks and builds the missing parts of version $1 (its
# architectures' builds side by side, $2 make jobs each).
build_version() {
  local version=$1 jobs=$2 dir=$out/$1 package tarball top sha part upstream failed=false
  local -a wanted=()
  read -r -a wanted <<<"$(sed -n "s/^$version //p" <<<"$todo" | tr '\n' ' ')"
  { read -r package; read -r tarball; read -r top; } < <(fetch "$version") || true
  [ -n "${top:-}" ] || return 1
  sha=$(sha256sum "$tarball" | cut -d' ' -f1)
  rm -rf "$dir/src"
  unpack "$tarball" "$top" "$dir/src" || { say "$tarball did not unpack"; return 1; }
  local -A pid_of=()
  local began=$SECONDS next objects
  for part in "${wanted[@]}"; do
    rm -rf "${dir:?}/$part" "$dir/$part.stamp"
    [ "$part" = runtime ] && continue
    cp -a "$dir/src/$top/src" "$dir/src/$part"
    (cd "$dir/src/$part" && make_gvim "$part" "$jobs") >"$out/log/$version-$part.log" 2>&1 &
    pid_of[$part]=$!
  done
  [ ${#pid_of[@]} -eq 0 ] ||
    say "Vim $version: building gvim.exe for ${!pid_of[*]} ($jobs make jobs each) ..."
  # Each build is reported as it ends; meanwhile, every 8 s, how far they are.
  next=$((SECONDS + 8))
  while [ ${#pid_of[@]} -gt 0 ]; do
    for part in "${!pid_of[@]}"; do
      ! kill -0 "${pid_of[$part]}" 2>/dev/null || continue
      if wait "${pid_of[$part]}"; then
        mkdir -p "$dir/$part"
        mv "$dir/src/$part/gvim.exe" "$dir/$part/gvim.exe"
        printf '%s built %s source %s\n' "$(stamp_head "$version" "$part")" "$package" "$sha" \
          >"$dir/$part.stamp"
        say "Vim $version: built $part/gvim.exe ($(stat -c %s "$dir/$part/gvim.exe") bytes) in" \
          "$((SECONDS - began)) s"
      else
        tail -n 30 "$out/log/$version-$part.log" >&2
        say "Vim $version: the $part build failed (above, and in $out/log/$version-$part.log)"
        failed=true
      fi
      unset "pid_of[$part]"
    done
    if [ ${#pid_of[@]} -gt 0 ] && [ $SECONDS -ge $next ]; then
      objects=""
      for part in "${!pid_of[@]}"; do
        objects+="${objects:+, }$part $(grep -c -- ' -o gobj[^ ]*\.o$' \
          "$out/log/$version-$part.log" || true)"
      done
      say "Vim $version: still building, $((SECONDS - began)) s: objects compiled: $objects"
      next=$((SECONDS + 8))
    fi
    sleep 0.5
  done
  if [[ " ${wanted[*]} " == *" runtime "* ]]; then
    mv "$dir/src/$top/runtime" "$dir/runtime"
    printf '%s built %s source %s\n' "$(stamp_head "$version" runtime)" "$package" "$sha" \
      >"$dir/runtime.stamp"
  fi
  rm -rf "${dir:?}/src"
  upstream=${package#*:}
  printf '%s\n' "${upstream%-*}" >"$dir/release"
  ! $failed
}

mkdir -p "$out/log"
builds=$(grep -vc ' runtime$' <<<"$todo" || true)
jobs=$(((($(nproc) + builds - 1) / (builds > 0 ? builds : 1))))
pids=() versions=()
for version in "${VERSIONS[@]}"; do
  grep -q "^$version " <<<"$todo" || continue
  build_version "$version" "$jobs" &
  pids+=($!) versions+=("$version")
done
failed=false
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || { say "Vim ${versions[$i]}: not built (why is said above)"; failed=true; }
done
$failed && exit 1
say "built $(listed <<<"$todo") in $((SECONDS - start)) s"
