#!/usr/bin/env bash
# The one list of the Debian packages that Kestro needs, in two sets: the
# build set, which building the program needs (scripts/demo.sh and
# scripts/sample.sh install it), and the test set, which the tests need
# besides (scripts/test.sh and CI install both). The README names the same
# packages. Installs those that this machine lacks: as root through
# apt-get, otherwise it prints the command to run and fails. Where there is
# no dpkg (not Debian), it says what to install and leaves it to the build
# to find.
#   scripts/install-deps.sh             both sets
#   scripts/install-deps.sh --build     the build set only
#   scripts/install-deps.sh PACKAGE...  the packages named (a script's own
#                                       tools)
#   scripts/install-deps.sh --list [--build]   prints the set, one a line
set -euo pipefail

# One package a line, so that adding one is a one-line change.
build_set=(
  cmake
  make
  g++
  pkg-config
  libattr1-dev
  zlib1g-dev
  nettle-dev
  libncurses-dev
)
# clang-format checks the sources' layout against .clang-format (the format
# test). strace traces kestro's system calls against the systemd examples'
# filter, where systemd-analyze is there (systemd itself is not installed
# for it: that is the init system's package, not a tool). tic, of
# ncurses-bin, compiles the tests' terminal descriptions. dosbox runs a
# real DOS batch beside the trims, headless (SDL's dummy drivers); its test
# is skipped where it is missing. libfuse3-dev builds the slow disk of the
# display's test, and btrfs-progs makes the Btrfs image that shows the
# log's No-CoW flag kept.
test_set=(
  libgtest-dev
  libgmock-dev
  libvterm-dev
  acl
  attr
  strace
  ncurses-bin
  clang-format
  dosbox
  libfuse3-dev
  btrfs-progs
)

list=false
if [ "${1:-}" = --list ]; then
  list=true
  shift
fi
case "${1:-}" in
  --build) packages=("${build_set[@]}") ;;
  "") packages=("${build_set[@]}" "${test_set[@]}") ;;
  *) packages=("$@") ;;
esac
if $list; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

if ! command -v dpkg-query >/dev/null 2>&1; then
  echo "Not a Debian system: Kestro needs ${packages[*]} (or their" \
       "equivalents)" >&2
  exit 0
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null |
      grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "Kestro needs: ${missing[*]}" >&2
  echo "Run: sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
