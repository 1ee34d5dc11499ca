#!/usr/bin/env bash
# The format check on small trees: a tree laid out as its .clang-format says
# passes; a file that differs fails the check, which names it and the
# command that formats it, and leaves it as it was.
#   check_format_test.sh CHECK_FORMAT_SCRIPT CLANG_FORMAT
set -euo pipefail
check=$1
clang_format=$2
if ! command -v "$clang_format" >/dev/null 2>&1; then
  echo "no $clang_format here: skipped"
  exit 77
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

make_tree() {
  local tree=$1
  mkdir -p "$tree"/{lib/internal,tests,other}
  echo 'BasedOnStyle: Google' >"$tree/.clang-format"
  printf 'int Twice(int n) { return 2 * n; }\n' >"$tree/lib/a.cc"
  printf '#pragma once\n\nint Twice(int n);\n' >"$tree/lib/internal/a.h"
  printf '#include "lib/internal/a.h"\n' >"$tree/tests/a_test.cc"
  printf 'int  Untidy( ){return 0;}\n' >"$tree/other/not_checked.cc"
}

untidy='int  Twice( int n ){return 2*n;}'
# name | what is planted (a command run in the tree) | exit | text the report holds
cases=(
  "tidy tree||0|format: 3 files laid out as .clang-format says"
  "untidy source|echo '$untidy' >lib/b.cc|1|  lib/b.cc"
  "untidy header in a nested folder|echo '#pragma once' >lib/internal/b.h && echo '$untidy' >>lib/internal/b.h|1|  lib/internal/b.h"
  "untidy test|echo '$untidy' >tests/b_test.cc|1|  tests/b_test.cc"
  "the command that formats them|echo '$untidy' >lib/b.cc && echo '$untidy' >tests/b_test.cc|1|$clang_format -i lib/b.cc tests/b_test.cc"
  "no .clang-format|rm .clang-format|1|there is no .clang-format"
  "folder that is not there|rm -r tests|1|there is no folder $scratch/folder_that_is_not_there/tests"
)

failures=0
for entry in "${cases[@]}"; do
  IFS='|' read -r name plant want_status expected <<<"$entry"
  tree="$scratch/${name// /_}"
  make_tree "$tree"
  (cd "$tree" && eval "$plant")
  before=$(cd "$tree" && find . -type f -exec md5sum {} + | sort)
  status=0
  # The folders given whole, as the build gives them, and not quite tidily.
  report=$(bash "$check" --clang-format "$clang_format" "$tree" "$tree//lib/" \
             "$tree/tests" 2>&1) || status=$?
  after=$(cd "$tree" && find . -type f -exec md5sum {} + | sort)
  if [[ $status -ne $want_status || "$report" != *"$expected"* ||
        "$before" != "$after" ]]; then
    echo "FAIL: $name: exit $status (wanted $want_status), report:"
    echo "$report" | sed 's/^/    /'
    [[ "$before" == "$after" ]] || echo "    and it changed the tree"
    failures=$((failures + 1))
  fi
done

# Without clang-format the check is skipped, and says why.
status=0
report=$(bash "$check" --clang-format /nonexistent/clang-format "$scratch" 2>&1) ||
  status=$?
if [[ $status -ne 77 || "$report" != *"not found"* ]]; then
  echo "FAIL: no clang-format: exit $status (wanted 77), report: $report"
  failures=$((failures + 1))
fi

if [[ $failures -gt 0 ]]; then
  echo "$failures case(s) failed"
  exit 1
fi
echo "check-format: every difference named, the tidy tree passed, nothing rewritten"
