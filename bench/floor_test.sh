#!/bin/sh
# Checks kestro_floor on small logs: the trim leaves exactly the last
# KEEP_BYTES of the log under its name, read in order or ahead, and the
# O_DIRECT copy leaves the log unchanged, for sizes that end inside a block,
# on a write's edge and inside a write. A file system that refuses O_DIRECT
# skips the copy's cases with a note. No figure of time is checked.
#   sh floor_test.sh path/to/kestro_floor
set -u
FLOOR="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/floor_test.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
FAILURES=0

fail() {
  echo "FAIL $1"
  FAILURES=$((FAILURES + 1))
}

# A log of $1 bytes of CR LF lines with session and separator lines.
make_log() {
  awk -v size="$1" 'BEGIN {
    while (n < size) {
      line = (i % 7 == 0) ? "CALLER " i " called at 00:00 at 2400 bps on 11/19/25" \
           : (i % 7 == 6) ? "-------------------------------------" \
           : "     00:0" (i % 10) "  Read message #" i
      s = s line "\r\n"; n += length(line) + 2; i++
      if (length(s) > 65536) { printf "%s", s; s = "" }
    }
    printf "%s", s
  }' | head -c "$1" > "$WORK/orig"
}

# run_in_copy ARGS...: runs kestro_floor ARGS on a fresh copy; prints its
# exit status and, on failure, its message.
run_in_copy() {
  rm -rf "$WORK/dir"
  mkdir "$WORK/dir"
  cp "$WORK/orig" "$WORK/dir/log"
  (cd "$WORK/dir" && "$FLOOR" "$@" 2> "$WORK/err" > /dev/null)
}

for size in 1000 1048576 5000123 9437184; do
  make_log "$size"
  for keep in 0 100 "$((size / 3))" "$size" "$((size + 5))"; do
    for ahead in "" --read-ahead; do
      if ! run_in_copy trim "$keep" $ahead; then
        fail "trim $keep $ahead of $size bytes: $(cat "$WORK/err")"
      elif ! tail -c "$keep" "$WORK/orig" | cmp -s - "$WORK/dir/log"; then
        fail "trim $keep $ahead of $size bytes: not the last $keep bytes"
      fi
    done
  done
  for shape in "" "1 2" "2 3"; do
    if ! run_in_copy copy-direct $shape; then
      if grep -qE "Invalid argument|not supported" "$WORK/err"; then
        echo "note: this file system refuses O_DIRECT; copy not checked"
        break
      fi
      fail "copy-direct $shape of $size bytes: $(cat "$WORK/err")"
    elif ! cmp -s "$WORK/orig" "$WORK/dir/log"; then
      fail "copy-direct $shape of $size bytes: the copy differs"
    fi
  done
  [ ! -e "$WORK/dir/tmp" ] || fail "tmp left behind for $size bytes"
done

for bad in "trim" "trim -1" "trim 12x" "trim 5 --sideways" "copy-direct 0 8" \
           "copy-direct 4" "nothing"; do
  # shellcheck disable=SC2086
  (cd "$WORK" && "$FLOOR" $bad > /dev/null 2>&1)
  [ $? -eq 2 ] || fail "kestro_floor $bad: not exit 2"
done

[ "$FAILURES" -eq 0 ] && echo "all kestro_floor checks passed"
exit "$FAILURES"
