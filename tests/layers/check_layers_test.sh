#!/usr/bin/env bash
# The layer check on small trees, each with one fault planted in a tree that
# passes: the check must refuse every fault, name the place, and pass the
# clean trees. A forbidden header is planted in every spelling that reaches
# it, not only the plain "folder/header.h".
#   check_layers_test.sh CHECK_LAYERS_SCRIPT COMPILER
set -euo pipefail
check=$1
compiler=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# base <- mid <- top, with an internal header in base, and a generated
# header of top's outside the tree, as a build tree holds it.
make_tree() {
  local tree=$1
  mkdir -p "$tree"/{base/internal,mid,top,tests/base,tests/mid} \
           "$tree.generated/top"
  cat >"$tree/layers.txt" <<'LAYERS'
# comment
base:
mid: base
top: mid base
LAYERS
  for folder in base mid top; do
    echo "kestro_library(kestro_$folder)" >"$tree/$folder/CMakeLists.txt"
  done
  printf '#pragma once\n#include <cstdint>\n' >"$tree/base/a.h"
  printf '#pragma once\n#include "base/a.h"\n' >"$tree/base/internal/detail.h"
  echo '#include "base/internal/detail.h"' >"$tree/base/a.cc"
  echo '#include "base/internal/detail.h"' >"$tree/tests/base/a_test.cc"
  printf '#pragma once\n#include "base/a.h"\n' >"$tree/mid/m.h"
  printf '#pragma once\n#include "base/a.h"\n#include "mid/m.h"\n' >"$tree/top/t.h"
  printf '#include "top/t.h"\n#include "top/version.h"\n' >"$tree/top/t.cc"
  echo '#include "base/a.h"' >"$tree.generated/top/version.h"
}

# The folders moved under src/, and layers.txt saying so.
to_src='mkdir src && mv base mid top src/ && sed -i "1i root = src" layers.txt'
passed="every include and link follows layers.txt"

# name | what is planted (a command run in the tree) | text the report holds
cases=(
  "clean tree||$passed"
  "clean tree under src/|$to_src|$passed"
  "include pointing up|echo '#include \"top/t.h\"' >>mid/m.h|mid/m.h: mid/ may not include top/ (top/t.h)"
  "include of a folder not on the line|echo '#include \"mid/m.h\"' >base/b.cc|base/b.cc: base/ may not include mid/"
  "include from a nested folder|echo '#include \"top/t.h\"' >>base/internal/detail.h|base/internal/detail.h: base/ may not include top/"
  "include in angle brackets|echo '#include <top/t.h>' >>mid/m.h|mid/m.h: mid/ may not include top/"
  "include by a relative path|echo '#include \"../top/t.h\"' >mid/r.cc|mid/r.cc: mid/ may not include top/ (top/t.h)"
  "indented include|echo '  #  include \"top/t.h\"' >>mid/m.h|mid/m.h: mid/ may not include top/"
  "include through a macro|printf '#define UP <top/t.h>\\n#include UP\\n' >mid/x.cc|mid/x.cc: mid/ may not include top/"
  "include through a link|ln -s ../top/t.h mid/up.h && echo '#include \"mid/up.h\"' >>mid/m.h|mid/m.h: mid/ may not include top/ (top/t.h)"
  "include by an absolute path|echo \"#include \\\"\$PWD/top/t.h\\\"\" >>mid/m.h|mid/m.h: mid/ may not include top/"
  "include in a header no one includes|echo '#include \"top/t.h\"' >mid/alone.h|mid/alone.h: mid/ may not include top/"
  "include reaching up through a header|echo '#include \"mid/m.h\"' >base/b.h|base/b.h: base/ may not include mid/"
  "include of a header whose path has a space|mkdir 'top/a b' && touch 'top/a b/c.h' && echo '#include \"top/a b/c.h\"' >>mid/m.h|mid/m.h: mid/ may not include top/ (top/a b/c.h)"
  "include of a generated header above|echo '#include \"top/version.h\"' >>mid/m.h|mid/m.h: mid/ may not include top/ (top/version.h, generated)"
  "include of what is no library's|echo '#include \"../tests/base/helper.h\"' >>mid/m.h && touch tests/base/helper.h|mid/m.h: mid/ may not include tests/base/helper.h, which is no library's"
  "include pointing up under src/|$to_src && echo '#include \"top/t.h\"' >>src/mid/m.h|src/mid/m.h: mid/ may not include top/"
  "include the compiler cannot find|echo '#include \"base/gone.h\"' >>mid/m.h|mid/m.h: the compiler cannot follow its includes"
  "tree that is its own build tree|touch CMakeCache.txt && echo '#include \"top/t.h\"' >>mid/m.h|mid/m.h: mid/ may not include top/"
  "library folders without sources|rm base/*.* base/internal/*.* mid/*.* top/*.*|no .cc or .h in the folders of layers.txt"
  "line naming a folder below it|sed -i 's/^base:/base: mid/' layers.txt|layers.txt:2: base may use only folders above it, not mid"
  "line naming no such folder|echo 'gone: base' >>layers.txt|layers.txt:5: there is no gone/"
  "line without a colon|echo 'loose base' >>layers.txt|layers.txt:5: not \"folder: the folders it may use\""
  "root that is not there|sed -i '1i root = src' layers.txt|layers.txt:3: there is no src/base/"
  "library without a line|mkdir extra && echo 'kestro_library(kestro_extra)' >extra/CMakeLists.txt|extra/CMakeLists.txt: extra/ builds a library but has no line in layers.txt"
  "link written by hand|echo 'kestro_library(kestro_top kestro_mid)' >top/CMakeLists.txt|top/CMakeLists.txt:1: links kestro_mid by hand"
  "internal header from another folder|echo '#include \"base/internal/detail.h\"' >>mid/m.h|mid/m.h: base/internal/ is for base/ and its tests only"
  "internal header through its folder's own|printf '#pragma once\\n#include \"base/internal/detail.h\"\\n' >base/p.h && echo '#include \"base/p.h\"' >>mid/m.h|$passed"
  "internal header in angle brackets|echo '#include <base/internal/detail.h>' >>mid/m.h|mid/m.h: base/internal/ is for base/ and its tests only"
  "internal header by a relative path|echo '#include \"../base/internal/detail.h\"' >mid/r.cc|mid/r.cc: base/internal/ is for base/ and its tests only"
  "internal header from another folder's tests|echo '#include \"base/internal/detail.h\"' >tests/mid/m_test.cc|tests/mid/m_test.cc: base/internal/ is for base/ and its tests only"
  "system header in the toolkit|mkdir toolkit && echo '#include <unistd.h>' >toolkit/x.cc|toolkit/x.cc:1:#include <unistd.h>: the toolkit and the seams make no system call"
  "system header in the seams|mkdir platform && echo '#include <sys/ioctl.h>' >platform/x.h|platform/x.h:1:#include <sys/ioctl.h>: the toolkit and the seams make no system call"
  "indented system header in the seams|mkdir platform && echo ' # include <poll.h>' >platform/x.h|platform/x.h:1: # include <poll.h>: the toolkit and the seams make no system call"
  "type headers in the seams|mkdir platform && printf '#include <sys/stat.h>\\n  #  include <sys/types.h>\\n' >platform/x.h|$passed"
  "call header beside type headers in the seams|mkdir platform && printf '#include <sys/types.h>\\n#include <unistd.h>\\n' >platform/x.h|platform/x.h:2:#include <unistd.h>: the toolkit and the seams make no system call"
  "call header under sys/ in the seams|mkdir platform && printf '#include <sys/stat.h>\\n#include <sys/mman.h>\\n' >platform/x.h|platform/x.h:2:#include <sys/mman.h>: the toolkit and the seams make no system call"
  "type header in the toolkit|mkdir toolkit && echo '#include <sys/types.h>' >toolkit/x.cc|toolkit/x.cc:1:#include <sys/types.h>: the toolkit and the seams make no system call"
)

failures=0
for entry in "${cases[@]}"; do
  IFS='|' read -r name plant expected <<<"$entry"
  tree="$scratch/${name// /_}"
  make_tree "$tree"
  (cd "$tree" && eval "$plant")
  status=0
  report=$(bash "$check" --compiler "$compiler" \
             --generated "$tree.generated" "$tree" 2>&1) || status=$?
  want_status=1
  [[ "$expected" == "$passed" ]] && want_status=0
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
