#!/usr/bin/env bash
# Installs the Debian packages that this machine lacks: by default those that
# building and testing Kestro needs, or the packages named. As root it runs
# apt-get; otherwise it prints the command to run and fails.
#   scripts/install-deps.sh [PACKAGE...]
set -euo pipefail

packages=("$@")
if [ ${#packages[@]} -eq 0 ]; then
  # strace traces kestro's system calls against the systemd examples'
  # filter, where systemd-analyze is there (systemd itself is not installed
  # for it: that is the init system's package, not a tool).
  packages=(cmake make g++ pkg-config libgtest-dev libgmock-dev libvterm-dev
            libattr1-dev zlib1g-dev acl attr strace)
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
