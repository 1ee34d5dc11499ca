#!/usr/bin/env bash
# Builds the Debian package from a hardened release build in build/release
# and checks it: the manual page with mandoc and groff, then the package
# with lintian, which must report no error and no warning. Installs what it
# needs (as root through apt-get; otherwise it prints the command). Not part
# of the tests. CMake settings may follow, such as the maintainer:
#   scripts/package.sh [-DKESTRO_MAINTAINER="Name <address>"]
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh cmake make g++ dpkg-dev file lintian mandoc groff-base

echo "== manual page: mandoc -T lint, groff -ww"
man_warnings=$({ mandoc -T lint doc/kestro.1; groff -ww -z -man doc/kestro.1; } 2>&1 || true)
if [ -n "$man_warnings" ]; then
  echo "$man_warnings" >&2
  exit 1
fi

echo "== release build: build/release"
build=build/release
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKESTRO_TESTS=OFF "$@" \
  >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" >/dev/null

echo "== cpack -G DEB"
(cd "$build" && cpack -G DEB >/dev/null)
package=$(ls "$build"/kestro_*.deb)
dpkg-deb --info "$package"
dpkg-deb --contents "$package"

echo "== lintian $package"
# Information tags are shown too; a hardening one fails the check as well.
status=0
lintian --display-info --fail-on error,warning --tag-display-limit 0 \
  "$package" >"$build/lintian.txt" 2>&1 || status=$?
grep -v '^running with root privileges' "$build/lintian.txt" || true
if [ "$status" -ne 0 ] || grep -q 'hardening-' "$build/lintian.txt"; then
  echo "lintian found faults in the package" >&2
  exit 1
fi
echo "lintian: no error, no warning, no hardening tag"
