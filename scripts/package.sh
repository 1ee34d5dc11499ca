#!/usr/bin/env bash
# Builds the Debian package from a hardened release build in build/release
# and checks it: the manual page as built with mandoc and groff, the package
# with lintian, which must report no error and no warning, and a second
# build of the same commit in build/release-again, which must give the same
# package byte for byte. Installs what it
# needs (as root through apt-get; otherwise it prints the command). Not part
# of the tests. CMake settings may follow, such as the maintainer:
#   scripts/package.sh [-DKESTRO_MAINTAINER="Name <address>"]
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --build
scripts/install-deps.sh dpkg-dev file lintian mandoc groff-base

# Every time stamp in the package is the last commit's, so that two builds
# of one commit give the same package.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || date +%s)
fi
export SOURCE_DATE_EPOCH

# build_package DIR: a release build in DIR and its package; prints its path.
build_package() {
  local build=$1
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKESTRO_TESTS=OFF \
    "${settings[@]}" >/dev/null
  cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
  rm -f "$build"/kestro_*.deb
  (cd "$build" && cpack -G DEB >/dev/null)
  ls "$build"/kestro_*.deb
}
settings=("$@")

echo "== release build and cpack -G DEB: build/release"
package=$(build_package build/release)

# The page as installed: the build writes the version into doc/kestro.1.
man_page=build/release/packaging/kestro.1
echo "== manual page: mandoc -T lint, groff -ww: $man_page"
man_warnings=$({ mandoc -T lint "$man_page"; groff -ww -z -man "$man_page"; } 2>&1 || true)
if [ -n "$man_warnings" ]; then
  echo "$man_warnings" >&2
  exit 1
fi

dpkg-deb --info "$package"
dpkg-deb --contents "$package"

echo "== the same commit again: build/release-again"
again=$(build_package build/release-again)
if ! cmp "$package" "$again"; then
  echo "two builds of one commit gave different packages" >&2
  exit 1
fi
echo "same package byte for byte: $(sha256sum <"$package" | cut -c1-16)"

echo "== lintian $package"
# Information tags are shown too; a hardening one fails the check as well.
status=0
lintian --display-info --fail-on error,warning --tag-display-limit 0 \
  "$package" >build/release/lintian.txt 2>&1 || status=$?
grep -v '^running with root privileges' build/release/lintian.txt || true
if [ "$status" -ne 0 ] || grep -q 'hardening-' build/release/lintian.txt; then
  echo "lintian found faults in the package" >&2
  exit 1
fi
echo "lintian: no error, no warning, no hardening tag"
