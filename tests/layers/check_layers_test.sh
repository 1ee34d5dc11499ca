#!/usr/bin/env bash
# The layer check on small trees, each with one fault planted in a tree that
# passes: the check must refuse every fault, name the place, and pass the
# clean tree.
#   check_layers_test.sh CHECK_LAYERS_SCRIPT
set -euo pipefail
check=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# base <- mid <- top, with an internal header in base.
make_tree() {
  local tree=$1
  mkdir -p "$tree"/{base/internal,mid,top,tests/base,tests/mid}
  cat >"$tree/layers.txt" <<'LAYERS'
# comment
base:
mid: base
top: mid base
LAYERS
  for folder in base mid top; do
    echo "kestro_library(kestro_$folder)" >"$tree/$folder/CMakeLists.txt"
  done
  echo '#include <cstdint>' >"$tree/base/a.h"
  echo '#include "base/a.h"' >"$tree/base/internal/detail.h"
  echo '#include "base/internal/detail.h"' >"$tree/base/a.cc"
  echo '#include "base/internal/detail.h"' >"$tree/tests/base/a_test.cc"
  echo '#include "base/a.h"' >"$tree/mid/m.h"
  printf '#include "base/a.h"\n#include "mid/m.h"\n' >"$tree/top/t.cc"
}

# name | what is planted (a command run in the tree) | text the report holds
cases=(
  "clean tree||every include and link follows layers.txt"
  "include pointing up|echo '#include \"top/t.h\"' >>mid/m.h|mid/m.h:2: mid/ may not include top/"
  "include of a folder not on the line|echo '#include \"mid/m.h\"' >base/b.cc|base/b.cc:1: base/ may not include mid/"
  "include from a nested folder|echo '#include \"top/t.h\"' >>base/internal/detail.h|base/internal/detail.h:2: base/ may not include top/"
  "line naming a folder below it|sed -i 's/^base:/base: mid/' layers.txt|layers.txt:2: base may use only folders above it, not mid"
  "line naming no such folder|echo 'gone: base' >>layers.txt|layers.txt:5: there is no gone/"
  "line without a colon|echo 'loose base' >>layers.txt|layers.txt:5: not \"folder: the folders it may use\""
  "library without a line|mkdir extra && echo 'kestro_library(kestro_extra)' >extra/CMakeLists.txt|extra/CMakeLists.txt: extra/ builds a library but has no line in layers.txt"
  "link written by hand|echo 'kestro_library(kestro_top kestro_mid)' >top/CMakeLists.txt|top/CMakeLists.txt:1: links kestro_mid by hand"
  "internal header from another folder|echo '#include \"base/internal/detail.h\"' >>mid/m.h|mid/m.h:2: base/internal/ is for base/ and its tests only"
  "internal header from another folder's tests|echo '#include \"base/internal/detail.h\"' >tests/mid/m_test.cc|tests/mid/m_test.cc:1: base/internal/ is for base/ and its tests only"
  "system header in the toolkit|mkdir toolkit && echo '#include <unistd.h>' >toolkit/x.cc|toolkit/x.cc:1:#include <unistd.h>: the toolkit and the seams make no system call"
  "system header in the seams|mkdir platform && echo '#include <sys/ioctl.h>' >platform/x.h|platform/x.h:1:#include <sys/ioctl.h>: the toolkit and the seams make no system call"
)

failures=0
for entry in "${cases[@]}"; do
  IFS='|' read -r name plant expected <<<"$entry"
  tree="$scratch/${name// /_}"
  make_tree "$tree"
  (cd "$tree" && eval "$plant")
  status=0
  report=$(bash "$check" "$tree" 2>&1) || status=$?
  want_status=1
  [[ -z "$plant" ]] && want_status=0
  if [[ $status -ne $want_status || "$report" != *"$expected"* ]]; then
    echo "FAIL: $name: exit $status (wanted $want_status), report:"
    echo "$report" | sed 's/^/    /'
    failures=$((failures + 1))
  fi
done

if [[ $failures -gt 0 ]]; then
  echo "$failures case(s) failed"
  exit 1
fi
echo "check-layers: every planted fault refused, the clean tree passed"
