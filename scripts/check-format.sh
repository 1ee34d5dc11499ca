#!/usr/bin/env bash
# Checks that every .cc and .h under the folders named is laid out as the
# repository's .clang-format says: it rewrites nothing, and on a difference
# names the files and the command that formats them. Exits 77 (a skip)
# where there is no clang-format.
#   scripts/check-format.sh [--clang-format PROGRAM] SOURCE_DIR FOLDER...
# The folders are given from SOURCE_DIR or whole.
set -euo pipefail

clang_format=clang-format
if [[ "${1:-}" == --clang-format ]]; then
  clang_format=$2
  shift 2
fi
cd "$1"
shift

if ! command -v "$clang_format" >/dev/null 2>&1; then
  echo "format: $clang_format not found; scripts/install-deps.sh installs it"
  exit 77
fi

if [[ ! -f .clang-format ]]; then
  echo "format: there is no .clang-format in $(pwd)"
  exit 1
fi
for folder in "$@"; do
  if [[ ! -d "$folder" ]]; then
    echo "format: there is no folder $folder"
    exit 1
  fi
done

mapfile -t sources < <(
  find "$@" -type f \( -name '*.cc' -o -name '*.h' \) -print0 |
    xargs -0 -r realpath -s --relative-to=. | sort -u)
if [[ ${#sources[@]} -eq 0 ]]; then
  echo "format: no .cc or .h file under $*"
  exit 1
fi

status=0
report=$("$clang_format" --style=file --dry-run --Werror "${sources[@]}" 2>&1) ||
  status=$?
mapfile -t differing < <(
  grep -oE '^[^:]+:[0-9]+:[0-9]+: error: code should be clang-formatted' \
    <<<"$report" | cut -d: -f1 | sort -u)

if [[ $status -ne 0 && ${#differing[@]} -eq 0 ]]; then
  echo "format: $clang_format failed:"
  echo "$report"
  exit 1
fi
if [[ ${#differing[@]} -gt 0 ]]; then
  echo "format: ${#differing[@]} file(s) differ from .clang-format:"
  printf '  %s\n' "${differing[@]}"
  echo "To format them, in $(pwd):"
  echo "  $clang_format -i ${differing[*]}"
  exit 1
fi
echo "format: ${#sources[@]} files laid out as .clang-format says"
