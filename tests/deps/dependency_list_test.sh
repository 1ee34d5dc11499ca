#!/usr/bin/env bash
# The README names exactly the packages of scripts/install-deps.sh, both
# sets, so that what a newcomer reads and what the scripts install cannot
# drift apart again; and the scripts that build take them from there.
#   dependency_list_test.sh SOURCE_DIR
set -euo pipefail
cd "$1"

failures=0
fail() {
  echo "$1"
  failures=$((failures + 1))
}

mapfile -t listed < <(scripts/install-deps.sh --list)
mapfile -t build < <(scripts/install-deps.sh --list --build)
[ ${#build[@]} -gt 0 ] || fail "install-deps.sh --list --build lists nothing"
[ ${#listed[@]} -gt ${#build[@]} ] ||
  fail "install-deps.sh --list has no test set beyond the build set"
for package in "${build[@]}"; do
  [[ " ${listed[*]} " == *" $package "* ]] ||
    fail "$package is in the build set but not in the whole list"
done

# Every package in backticks of the set-up section, and every one listed.
setup=$(sed -n '/^## Set up/,/^## /p' README.md)
for package in "${listed[@]}"; do
  grep -qF "\`$package\`" <<<"$setup" ||
    fail "README.md's set-up does not name $package"
done
while IFS= read -r named; do
  [[ " ${listed[*]} " == *" $named "* ]] ||
    fail "README.md's set-up names $named, which install-deps.sh does not list"
done < <(grep -oE '`[a-z0-9.+-]+`' <<<"$setup" | tr -d '`' |
           grep -xE 'lib[a-z0-9.+-]+-dev|cmake|make|g\+\+|clang|pkg-config|clang-format|acl|attr|strace|ncurses-bin' |
           sort -u)

# The demo and the tests install from the list, not from a list of their own.
grep -qE 'install-deps\.sh"? --build' scripts/sample.sh ||
  fail "scripts/sample.sh does not install the build set"
grep -qE '^scripts/install-deps.sh$' scripts/test.sh ||
  fail "scripts/test.sh does not install both sets"

if [ "$failures" -gt 0 ]; then
  echo "$failures place(s) where the package lists disagree"
  exit 1
fi
echo "dependencies: one list, and the README names it"
