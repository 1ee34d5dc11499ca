#!/usr/bin/env bash
# Holds the sources to layers.txt, the one statement of which folders each
# folder may use: every #include of a folder's code points to itself or to a
# folder its line names, a line names only folders above it, no folder's
# CMakeLists.txt links another folder's library by hand (the link lines come
# from layers.txt), a folder's internal/ headers are included only by the
# folder itself and its tests, and the toolkit and the platform seams hold
# no system call.
#   scripts/check-layers.sh [SOURCE_DIR]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

failures=0
fail() {
  echo "$1"
  failures=$((failures + 1))
}

declare -A allowed=()
folders=()
number=0
while IFS= read -r text; do
  number=$((number + 1))
  line=${text%%#*}
  [[ -z "${line//[[:space:]]/}" ]] && continue
  if [[ ! "$line" =~ ^([a-z_]+):([a-z_[:space:]]*)$ ]]; then
    fail "layers.txt:$number: not \"folder: the folders it may use\""
    continue
  fi
  folder=${BASH_REMATCH[1]}
  uses=${BASH_REMATCH[2]}
  [[ -d "$folder" ]] || fail "layers.txt:$number: there is no $folder/"
  for use in $uses; do
    [[ -n "${allowed[$use]+set}" ]] ||
      fail "layers.txt:$number: $folder may use only folders above it, not $use"
  done
  allowed[$folder]="$folder $uses"
  folders+=("$folder")
done <layers.txt

# Every folder that builds a library has its line.
while IFS= read -r cmake_file; do
  folder=$(dirname "$cmake_file")
  [[ -n "${allowed[$folder]+set}" ]] ||
    fail "$cmake_file: $folder/ builds a library but has no line in layers.txt"
done < <(grep -l '^kestro_library(' ./*/CMakeLists.txt | sed 's|^\./||')

for folder in "${folders[@]}"; do
  while IFS=: read -r file line text; do
    target=$(sed -E 's/.*#include "([a-z_]+)\/.*/\1/' <<<"$text")
    [[ " ${allowed[$folder]} " == *" $target "* ]] ||
      fail "$file:$line: $folder/ may not include $target/"
  done < <(grep -rnE --include='*.h' --include='*.cc' '^#include "[a-z_]+/' \
             "$folder" || true)
  while IFS=: read -r file line library; do
    [[ "$library" == "kestro_$folder" ]] ||
      fail "$file:$line: links $library by hand; layers.txt gives the links"
  done < <(grep -HnoE "\bkestro_($(IFS='|'; echo "${folders[*]}"))\b" \
             "$folder/CMakeLists.txt" 2>/dev/null || true)
done

# A folder's internal/ is its own: only the folder and its tests see it.
while IFS=: read -r file line text; do
  owner=$(sed -E 's/.*#include "([a-z_]+)\/internal\/.*/\1/' <<<"$text")
  [[ "$file" == "$owner/"* || "$file" == "tests/$owner/"* ]] ||
    fail "$file:$line: $owner/internal/ is for $owner/ and its tests only"
done < <(grep -rnE --include='*.h' --include='*.cc' \
           '^#include "[a-z_]+/internal/' --exclude-dir=build --exclude-dir=.git \
           . | sed 's|^\./||' || true)

system_headers='unistd|termios|fcntl|poll|signal|sys/[a-z_]+'
while IFS= read -r hit; do
  fail "$hit: the toolkit and the seams make no system call; a backend does"
done < <(grep -rnE --include='*.h' --include='*.cc' \
           "^#include <($system_headers)\.h>" toolkit platform 2>/dev/null || true)

if [ "$failures" -gt 0 ]; then
  echo "$failures place(s) against the layering"
  exit 1
fi
echo "layering: every include and link follows layers.txt"
