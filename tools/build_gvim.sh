#!/usr/bin/env bash
# Builds the Windows gvim.exe that the real-editor tests and tools/run.sh run
# under Wine: Vim 9.0.1378 from Debian's source package, cross-compiled with
# the MinGW-w64 toolchains for x86-64 and i686 (the two builds in parallel).
#
#   tools/build_gvim.sh        (tools/test.sh and tools/run.sh call it)
#
# Result, in the build tree (LUMBRA_GVIM_DIR, default build/gvim):
#   x86-64/gvim.exe  i686/gvim.exe  runtime/   (the source's runtime files)
#   stamp            the source tarball's SHA-256 and this script's: the
#                    build is redone only when one of them changes
# Only gvim.exe is built and only src/ (without the other programs' files)
# and runtime/ are unpacked. The tarball comes from the Debian mirror's
# deb-src entry (tools/bootstrap.sh adds one) and is checked against its
# SHA-256 before use; nothing of it is committed.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
out=${LUMBRA_GVIM_DIR:-$repo/build/gvim}

VIM_PACKAGE=vim=2:9.0.1378-2+deb12u2
TARBALL=vim_9.0.1378.orig.tar.xz
TARBALL_SHA256=6f20c108c0fe5dbcb00a00080b3607feb024a499de2c4d004de9c3bd74516523
TOP=vim-9.0.1378
ARCHES=(x86-64 i686)
declare -A CROSS=([x86-64]=x86_64-w64-mingw32- [i686]=i686-w64-mingw32-)

say() { printf 'build_gvim: %s\n' "$*" >&2; }

recipe_sha=$(sha256sum "${BASH_SOURCE[0]}" | cut -d' ' -f1)
want_stamp="source $TARBALL_SHA256 recipe $recipe_sha"
built() {
  [ "$(cat "$out/stamp" 2>/dev/null)" = "$want_stamp" ] &&
    [ -f "$out/x86-64/gvim.exe" ] && [ -f "$out/i686/gvim.exe" ] && [ -d "$out/runtime" ]
}
built && exit 0
# One build at a time: the Wine workers that need gvim may all start one at
# once; the others wait for it here and find it built.
mkdir -p "$out"
exec 9>"$out.lock"
flock 9
built && exit 0

start=$SECONDS
mkdir -p "$out/download"
tarball=$out/download/$TARBALL
sha_ok() { [ -f "$tarball" ] && [ "$(sha256sum "$tarball" | cut -d' ' -f1)" = "$TARBALL_SHA256" ]; }
if ! sha_ok; then
  say "fetching Vim's source ($VIM_PACKAGE) from Debian's registry"
  rm -f "$out/download/"vim_*
  (cd "$out/download" && apt-get source -q --download-only "$VIM_PACKAGE" >/dev/null) || {
    say "apt-get source $VIM_PACKAGE failed: is there a deb-src entry? (tools/bootstrap.sh adds one)"
    exit 1
  }
  if ! sha_ok; then
    say "$TARBALL does not have the SHA-256 $TARBALL_SHA256"
    exit 1
  fi
fi

rm -rf "$out/stamp" "$out/src" "$out/runtime" "${ARCHES[@]/#/$out/}" "$out/log"
mkdir -p "$out/src" "$out/log"
# Vim's other programs (shell extension, installer, vimrun) stay packed.
tar -xJf "$tarball" -C "$out/src" \
  --exclude="$TOP/src/GvimExt" --exclude="$TOP/src/dosinst.*" --exclude="$TOP/src/uninstall.c" \
  --exclude="$TOP/src/vimrun.c" "$TOP/src" "$TOP/runtime"
mv "$out/src/$TOP/runtime" "$out/runtime"
for arch in "${ARCHES[@]}"; do
  cp -a "$out/src/$TOP/src" "$out/src/$arch"
done
rm -rf "${out:?}/src/$TOP"

jobs=$((($(nproc) + 1) / 2))
pids=()
for arch in "${ARCHES[@]}"; do
  cross=${CROSS[$arch]}
  (cd "$out/src/$arch" && make -j"$jobs" -f Make_ming.mak CROSS=yes CROSS_COMPILE="$cross" \
    WINDRES="${cross}windres" ARCH="$arch" GUI=yes OLE=no DIRECTX=no ICONV=yes \
    STATIC_STDCPLUS=yes FEATURES=HUGE PYTHON= PYTHON3= PERL= LUA= RUBY= TCL= MZSCHEME= \
    gvim.exe) >"$out/log/$arch.log" 2>&1 &
  pids+=($!)
done
failed=false
for i in "${!ARCHES[@]}"; do
  if ! wait "${pids[$i]}"; then
    say "the ${ARCHES[$i]} build failed; the end of $out/log/${ARCHES[$i]}.log:"
    tail -n 30 "$out/log/${ARCHES[$i]}.log" >&2
    failed=true
  fi
done
$failed && exit 1
for arch in "${ARCHES[@]}"; do
  mkdir -p "$out/$arch"
  mv "$out/src/$arch/gvim.exe" "$out/$arch/gvim.exe"
done
rm -rf "${out:?}/src"
printf '%s\n' "$want_stamp" >"$out/stamp"
say "built gvim.exe for ${ARCHES[*]} in $((SECONDS - start)) s"
