#!/usr/bin/env bash
# Installs what building and testing Lumbra needs on a Debian 12 machine.
# Safe to run again: it does nothing when everything is already there.
set -euo pipefail

need_pkgs=(
  cmake ninja-build g++ clang libclang-rt-14-dev clang-format
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  g++-mingw-w64-i686 g++-mingw-w64-x86-64
  wine wine64 wine32:i386
  xvfb xdotool x11-utils imagemagick
  icoutils locales fonts-vlgothic hyperfine python3 openbox
  xz-utils make
)

missing=()
for p in "${need_pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" != 0 ]; then
    echo "bootstrap: missing packages: ${missing[*]}; run this script as root" >&2
    exit 1
  fi
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Wine takes its ANSI code page from the Unix locale: ja_JP.UTF-8 gives 932.
if ! locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$'; then
  if [ "$(id -u)" != 0 ]; then
    echo "bootstrap: the ja_JP.UTF-8 locale is missing; run this script as root" >&2
    exit 1
  fi
  sed -i 's/^# *\(ja_JP.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^ja_JP.UTF-8 UTF-8' /etc/locale.gen || echo 'ja_JP.UTF-8 UTF-8' >>/etc/locale.gen
  locale-gen >/dev/null
fi

# Vim's source for the Windows gvim (tools/build_gvim.sh): a deb-src entry for
# each Debian mirror that the machine's deb entries name, made from those
# entries (same URI, suites, components and signing key), when the source
# package is not known yet.
VIM_SOURCE_VERSION=2:9.0.1378-2+deb12u2
if ! apt-cache showsrc vim 2>/dev/null | grep -qxF "Version: $VIM_SOURCE_VERSION"; then
  if [ "$(id -u)" != 0 ]; then
    echo "bootstrap: no deb-src entry gives Vim's source $VIM_SOURCE_VERSION; run this script as root" >&2
    exit 1
  fi
  list=/etc/apt/sources.list.d/lumbra-deb-src
  rm -f "$list.sources" "$list.list"
  apt-get indextargets --format '$(SOURCESENTRY)' 'Created-By: Packages' 'Origin: Debian' |
    sort -u | while IFS= read -r entry; do
    file=${entry%:*} number=${entry##*:}
    case "$file" in
      *.sources) # the entry is the number-th stanza
        awk -v n="$number" 'BEGIN { RS = ""; ORS = "\n\n" } NR == n' "$file" |
          sed 's/^Types:.*/Types: deb-src/' >>"$list.sources" ;;
      *) # the entry is the number-th line
        sed -n "${number}s/^[[:space:]]*deb[[:space:]]/deb-src /p" "$file" >>"$list.list" ;;
    esac
  done
  apt-get update -q
  if ! apt-cache showsrc vim 2>/dev/null | grep -qxF "Version: $VIM_SOURCE_VERSION"; then
    echo "bootstrap: the Debian mirror does not offer Vim's source $VIM_SOURCE_VERSION" >&2
    exit 1
  fi
fi
