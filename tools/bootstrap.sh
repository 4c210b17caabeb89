#!/usr/bin/env bash
# Installs what building and testing Lumbra needs on a Debian 12 machine.
# Safe to run again: it does nothing when everything is already there.
# Before it installs anything it says what apt will download and how much
# disk the packages take (apt's own figures); each slow step says when it
# starts and ends, with its time.
set -euo pipefail

say() { printf 'bootstrap: %s\n' "$*"; }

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
  t=$SECONDS
  say "reading Debian's package index (apt-get update) ..."
  apt-get update -q || {
    say "apt-get update failed (above): mend apt's sources or the network, then run again"
    exit 1
  }
  say "read the package index in $((SECONDS - t)) s"
  # apt's figures, from a run that stops before it changes anything.
  plan=$(LC_ALL=C apt-get install --assume-no --no-install-recommends "${missing[@]}" 2>&1 || true)
  count=$(sed -n 's/.* \([0-9]*\) newly installed.*/\1/p' <<<"$plan")
  download=$(sed -n 's/^Need to get \(.*\) of archives\.$/\1/p' <<<"$plan")
  disk=$(sed -n 's/^After this operation, \(.*\) of additional disk space will be used\.$/\1/p' \
    <<<"$plan")
  say "installing ${#missing[@]} packages (${missing[*]}), ${count:-?} with what they need:" \
    "apt downloads ${download:-?} and they take ${disk:-?} of disk ..."
  t=$SECONDS
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" ||
    { say "apt-get install failed (above): mend what apt names, then run again"; exit 1; }
  say "installed ${count:-the} packages in $((SECONDS - t)) s"
fi

# Wine takes its ANSI code page from the Unix locale: ja_JP.UTF-8 gives 932.
if ! locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$'; then
  if [ "$(id -u)" != 0 ]; then
    echo "bootstrap: the ja_JP.UTF-8 locale is missing; run this script as root" >&2
    exit 1
  fi
  sed -i 's/^# *\(ja_JP.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^ja_JP.UTF-8 UTF-8' /etc/locale.gen || echo 'ja_JP.UTF-8 UTF-8' >>/etc/locale.gen
  t=$SECONDS
  say "making the ja_JP.UTF-8 locale (locale-gen) ..."
  locale-gen >/dev/null
  say "made the locale in $((SECONDS - t)) s"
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
  t=$SECONDS
  say "adding a deb-src entry for Vim's source ($list.*) and reading its index ..."
  apt-get update -q || {
    say "apt-get update failed (above): mend apt's sources or the network, then run again"
    exit 1
  }
  say "read the source index in $((SECONDS - t)) s"
  if ! apt-cache showsrc vim 2>/dev/null | grep -qxF "Version: $VIM_SOURCE_VERSION"; then
    echo "bootstrap: the Debian mirror does not offer Vim's source $VIM_SOURCE_VERSION" >&2
    exit 1
  fi
fi
