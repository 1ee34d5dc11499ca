#!/usr/bin/env bash
# Checks that every subsystem folder includes only the folders below it, and
# that the toolkit holds no system call: the layering that the libraries'
# link lines state, checked on the sources themselves.
#   scripts/check-layers.sh [SOURCE_DIR]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

declare -A allowed=(
  [files]="files"
  [calendar]="calendar"
  [trim]="trim files calendar"
  [toolkit]="toolkit calendar"
  [terminal]="terminal toolkit"
  [errors]="errors trim files toolkit calendar"
  [screen]="screen errors trim files toolkit calendar"
  [run]="run screen terminal errors trim files toolkit calendar"
)
system_headers='unistd|termios|fcntl|poll|signal|sys/[a-z_]+'

failures=0
for folder in "${!allowed[@]}"; do
  while IFS=: read -r file line text; do
    target=$(sed -E 's/.*#include "([a-z_]+)\/.*/\1/' <<<"$text")
    if [[ " ${allowed[$folder]} " != *" $target "* ]]; then
      echo "$file:$line: $folder/ may not include $target/"
      failures=$((failures + 1))
    fi
  done < <(grep -nE '^#include "[a-z_]+/' "$folder"/*.h "$folder"/*.cc \
             2>/dev/null || true)
done
while IFS= read -r hit; do
  echo "$hit: the toolkit makes no system call; a backend does"
  failures=$((failures + 1))
done < <(grep -nE "^#include <($system_headers)\.h>" toolkit/*.h toolkit/*.cc \
           || true)

if [ "$failures" -gt 0 ]; then
  echo "$failures include(s) against the layering"
  exit 1
fi
echo "layering: every include points down"
