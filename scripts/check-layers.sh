#!/usr/bin/env bash
# Holds the sources to layers.txt, the one statement of which folders each
# folder may use: every header that a folder's code reaches lies in itself
# or in a folder its line names, a line names only folders above it, no
# folder's CMakeLists.txt links another folder's library by hand (the link
# lines come from layers.txt), a folder's internal/ headers are included
# only by the folder itself and its tests, and the toolkit and the platform
# seams hold no system call.
#
# What a file reaches is what the compiler says it reaches (-MM, each .cc
# and .h on its own), judged by each header's real path: a forbidden header
# is found however the #include spells it (quotes or angle brackets, a
# relative path, a macro, a link) and through whatever chain of headers.
#   scripts/check-layers.sh [--compiler CXX] [--standard N]
#                           [--generated DIR] [SOURCE_DIR]
# --generated names the build tree's folder of generated headers, which
# mirrors the library folders.
set -euo pipefail

compiler=${CXX:-c++}
standard=20
generated=
while [[ $# -gt 0 ]]; do
  case $1 in
    --compiler) compiler=$2 ;;
    --standard) standard=$2 ;;
    --generated) generated=$(realpath -e "$2") ;;
    *) break ;;
  esac
  shift 2
done
cd "${1:-$(dirname "$0")/..}"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

failures=0
fail() {
  echo "$1"
  failures=$((failures + 1))
}

# layers.txt: "root = DIR", where the folders lie, and "folder: uses" lines.
declare -A allowed=()
folders=()
root=.
read_layers() {
  local number=0 text line folder uses use
  while IFS= read -r text; do
    number=$((number + 1))
    line=${text%%#*}
    [[ -z "${line//[[:space:]]/}" ]] && continue
    if [[ "$line" =~ ^root[[:space:]]*=[[:space:]]*([^[:space:]]+)[[:space:]]*$ ]]; then
      root=${BASH_REMATCH[1]}
      continue
    fi
    if [[ ! "$line" =~ ^([a-z_]+):([a-z_[:space:]]*)$ ]]; then
      fail "layers.txt:$number: not \"folder: the folders it may use\""
      continue
    fi
    folder=${BASH_REMATCH[1]}
    uses=${BASH_REMATCH[2]}
    for use in $uses; do
      [[ -n "${allowed[$use]+set}" ]] ||
        fail "layers.txt:$number: $folder may use only folders above it, not $use"
    done
    allowed[$folder]="$folder $uses"
    folders+=("$folder:$number")
  done <layers.txt
  local entry
  for entry in "${folders[@]}"; do
    [[ -d "$root/${entry%%:*}" ]] ||
      fail "layers.txt:${entry##*:}: there is no $(place "$root/${entry%%:*}")/"
  done
  folders=("${folders[@]%%:*}")
}

# A path as the reports name it: from the source folder, without "./".
place() {
  local path=${1#./}
  echo "${path:-.}"
}

# Sets $folder to the library folder that holds a path from the source
# folder (a source, or a generated header in the build tree's mirror of the
# folders), or to nothing, and $inside to the path within that folder.
folder_of() {
  local base
  folder=
  for base in "$source_root" "$generated_root"; do
    [[ -n "$base" ]] || continue
    if [[ "$base" == . ]]; then
      inside=$1
    elif [[ "$1" == "$base"/* ]]; then
      inside=${1#"$base"/}
    else
      continue
    fi
    folder=${inside%%/*}
    inside=${inside#*/}
    [[ -n "${allowed[$folder]+set}" ]] && return
    folder=
  done
}

check_cmake_files() {
  local cmake_file folder file line library pattern
  # Every folder that builds a library has its line.
  while IFS= read -r cmake_file; do
    folder=$(basename "$(dirname "$cmake_file")")
    [[ -n "${allowed[$folder]+set}" ]] ||
      fail "$(place "$cmake_file"): $folder/ builds a library but has no line in layers.txt"
  done < <(grep -l '^kestro_library(' "$root"/*/CMakeLists.txt 2>/dev/null || true)
  pattern="\bkestro_($(IFS='|'; echo "${folders[*]}"))\b"
  for folder in "${folders[@]}"; do
    while IFS=: read -r file line library; do
      [[ "$library" == "kestro_$folder" ]] ||
        fail "$(place "$file"):$line: links $library by hand; layers.txt gives the links"
    done < <(grep -HnoE "$pattern" "$root/$folder/CMakeLists.txt" 2>/dev/null || true)
  done
}

# Every .cc and .h of the tree, build trees left out; a library folder's
# files see the include folders that its library is built with, the rest
# (tests, bench, fuzz, tools) the source folder and the tests' besides.
list_sources() {
  find . -mindepth 1 -name .git -prune -o \
    -type d -exec test -e '{}/CMakeCache.txt' \; \
    -prune -o -type f \( -name '*.cc' -o -name '*.h' \) -print | sed 's|^\./||' |
    sort
}

# Writes FILE<tab>HEADER for every header of ours that each file reaches,
# as the real path from the source folder, into $scratch/reach.
follow_includes() {
  local -a library=() other=() includes=(-I "$root")
  local file depfile folder inside
  [[ -n "$generated" ]] && includes+=(-I "$generated")
  while IFS= read -r file; do
    folder_of "$file"
    if [[ -n "$folder" ]]; then
      library+=("$file")
    else
      other+=("$file")
    fi
  done < <(list_sources)
  if [[ ${#library[@]} -eq 0 ]]; then
    fail "no .cc or .h in the folders of layers.txt"
    return
  fi
  if ! command -v "$compiler" >/dev/null 2>&1; then
    fail "no compiler $compiler to follow the includes"
    return
  fi
  run_compiler "${includes[@]}" -- "${library[@]}"
  run_compiler "${includes[@]}" -I . -I tests -- "${other[@]}"
  : >"$scratch/reach"
  for file in "${library[@]}" "${other[@]}"; do
    depfile=$scratch/${file//\//%}.d
    if [[ -e "$depfile.failed" ]]; then
      fail "$file: the compiler cannot follow its includes: $(grep -m1 -i error "$depfile.err" || true)"
      continue
    fi
    read_depfile "$file" "$depfile" >>"$scratch/reach"
  done
}

# The compiler's -MM on each file, four at a time, into $scratch/FILE.d.
run_compiler() {
  local -a flags=()
  while [[ $1 != -- ]]; do
    flags+=("$1")
    shift
  done
  shift
  [[ $# -gt 0 ]] || return 0
  printf '%s\0' "$@" | scratch=$scratch xargs -0 -P 4 -I{} bash -c '
    file=$1
    shift
    depfile=$scratch/${file//\//%}.d
    "$@" -MM -MT "$file" -MF "$depfile" -x c++ "$file" 2>"$depfile.err" ||
      : >"$depfile.failed"
  ' _ {} "$compiler" "-std=c++$standard" "${flags[@]}"
}

# One file's depfile as FILE<tab>HEADER lines, the headers by real path.
read_depfile() {
  local file=$1 depfile=$2
  sed -e 's/\\$//' "$depfile" | tr '\n' ' ' |
    sed -e 's/^[^:]*: *//' -e 's/\\ /\x01/g' | tr -s ' ' '\n' |
    tr '\001' ' ' | sed '/^$/d' | tail -n +2 |
    xargs -r -d '\n' realpath -e --relative-to=. | awk -v file="$file" '{
      print file "\t" $0
    }'
}

# What each file reaches, one header a line.
declare -A reach=()
judge_includes() {
  local file header
  while IFS=$'\t' read -r file header; do
    reach[$file]+="$header"$'\n'
  done <"$scratch/reach"
  for file in "${!reach[@]}"; do
    judge_file "$file"
  done
}

judge_file() {
  local file=$1 folder inside header target owner
  local -A said=()
  folder_of "$file"
  local own=$folder
  while IFS= read -r header; do
    folder_of "$header"
    target=$folder
    if [[ -n "$own" && -z "${said[x$target]+set}" ]]; then
      if [[ -n "$target" && " ${allowed[$own]} " != *" $target "* ]]; then
        fail "$file: $own/ may not include $target/ ($(shown "$header"))"
        said[x$target]=1
      elif [[ -z "$target" && "$header" != ../* ]]; then
        fail "$file: $own/ may not include $(shown "$header"), which is no library's"
        said[x$target]=1
      fi
    fi
    owner=
    [[ -n "$target" && "$inside" == internal/* ]] && owner=$target
    if [[ -n "$owner" && "$owner" != "$own" && "$file" != tests/"$owner"/* ]] &&
        ! reached_through_another "$file" "$header"; then
      fail "$file: $owner/internal/ is for $owner/ and its tests only ($(shown "$header"))"
    fi
  done <<<"${reach[$file]%$'\n'}"
}

# Whether a header that a file reaches comes through another header that
# the file reaches: then that header is the one that includes it, and is
# judged for it.
reached_through_another() {
  local file=$1 header=$2 other
  while IFS= read -r other; do
    [[ "$other" != "$header" &&
       $'\n'"${reach[$other]:-}" == *$'\n'"$header"$'\n'* ]] && return 0
  done <<<"${reach[$file]%$'\n'}"
  return 1
}

shown() {
  if [[ -n "$generated_root" && "$1" == "$generated_root"/* ]]; then
    echo "${1#"$generated_root"/}, generated"
  else
    echo "$1"
  fi
}

# The seams may name the system's types (off_t, mode_t, struct stat) in
# their calls, so the headers that hold those types are theirs too; a
# header of calls is not.
check_system_calls() {
  local system_headers='unistd|termios|fcntl|poll|signal|sys/[a-z_]+' hit
  local include='^[[:space:]]*#[[:space:]]*include[[:space:]]*<'
  local type_headers="$include(sys/types|sys/stat)\\.h>"
  while IFS= read -r hit; do
    [[ "$hit" == "$root/platform/"* && "${hit#*:*:}" =~ $type_headers ]] &&
      continue
    fail "$(place "$hit"): the toolkit and the seams make no system call; a backend does"
  done < <(grep -rnE --include='*.h' --include='*.cc' \
             "$include($system_headers)\\.h>" \
             "$root/toolkit" "$root/platform" 2>/dev/null || true)
}

source_dir=$(pwd -P)
read_layers
source_root=$(realpath -m --relative-to=. "$root")
generated_root=
[[ -z "$generated" ]] || generated_root=$(realpath --relative-to=. "$generated")
check_cmake_files
follow_includes
judge_includes
check_system_calls

if [ "$failures" -gt 0 ]; then
  echo "$failures place(s) against the layering"
  exit 1
fi
echo "layering: every include and link follows layers.txt"
