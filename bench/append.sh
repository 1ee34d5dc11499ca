#!/usr/bin/env bash
# A node appends to the log every millisecond while kestro trims it: every
# run must end with exit 0 and every appended line in the new log exactly
# once and in order. Then strace times the end of a few runs: how long the
# log goes unread before the rename that replaces it, and how long after the
# rename the old file is read for the last time. A node that opened the old
# log before the rename and writes after that last read loses its line.
#
#   bench/append.sh [--runs N] [--traced N] [--size SIZE] [--every-us N]
#
# Defaults: 20 runs, 5 traced, a 100M log of 400 days trimmed with /D390
# (most of it kept), a line every 1000 us. Needs strace for the traced runs.
# The summary gives the runs of each kind asked for and run, and how many
# of them kept every line and how many did not.
# Environment: KESTRO_BENCH_BUILD (build directory, default build/bench),
# KESTRO_BENCH_DIR (scratch directory, default bench/out).
set -euo pipefail

REPO=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${KESTRO_BENCH_BUILD:-$REPO/build/bench}
# Runs start in their own directory, so a relative build is taken from here.
case $BUILD in /*) ;; *) BUILD=$PWD/$BUILD ;; esac
OUT=${KESTRO_BENCH_DIR:-$REPO/bench/out}/append
RUNS=20 TRACED=5 SIZE=100M EVERY_US=1000
usage() {
  sed -n '2,/^set /{/^#/s/^# \{0,1\}//p}' "$0" >&2
  exit 2
}
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || usage
  case $1 in
    --runs) RUNS=$2 ;;
    --traced) TRACED=$2 ;;
    --size) SIZE=$2 ;;
    --every-us) EVERY_US=$2 ;;
    *) usage ;;
  esac
  shift 2
done
for value in "$RUNS" "$TRACED" "$EVERY_US"; do
  [[ $value =~ ^[0-9]{1,9}$ ]] || usage
done

"$REPO/scripts/install-deps.sh" strace
cmake -S "$REPO" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j"$(nproc)" \
  --target kestro kestro_make_log kestro_append_node >/dev/null
KESTRO=$BUILD/run/kestro
NODE=$BUILD/bench-tools/kestro_append_node
NODE_PID=
# The node appends until it is told to stop, so a run cut short stops it
# before its directory goes.
stop_node() {
  [ -n "$NODE_PID" ] || return 0
  kill -TERM "$NODE_PID" 2>/dev/null || true
  wait "$NODE_PID" 2>/dev/null || true
  NODE_PID=
}
mkdir -p "$OUT"
trap 'stop_node; rm -rf "$OUT"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
"$BUILD/bench-tools/kestro_make_log" --days 400 --bytes "$SIZE" --seed 3 \
  --out "$OUT/master"

# one_run DIR [TRACE]: trims DIR/ACTIVITY.001 while the node appends; prints
# the lines appended during the run and the check's verdict.
one_run() {
  local dir=$1 trace=${2:-} status count
  rm -rf "$dir" && mkdir -p "$dir"
  cp "$OUT/master" "$dir/ACTIVITY.001"
  "$NODE" --every-us "$EVERY_US" "$dir/ACTIVITY.001" >"$dir/appended" &
  NODE_PID=$!
  sleep 0.05
  status=0
  if [ -n "$trace" ]; then
    (cd "$dir" && strace -qq -ttt -T -e trace=openat,read,fstat,newfstatat,rename -o "$trace" \
      "$KESTRO" /D390 /L1 </dev/null >/dev/null 2>&1) || status=$?
  else
    (cd "$dir" && "$KESTRO" /D390 /L1 </dev/null >/dev/null 2>&1) || status=$?
  fi
  sleep 0.05
  stop_node
  count=$(cat "$dir/appended")
  printf 'exit %d, %d lines appended, %s\n' "$status" "$count" \
    "$("$NODE" --check "$count" "$dir/ACTIVITY.001")"
  [ "$status" -eq 0 ] && "$NODE" --check "$count" "$dir/ACTIVITY.001" >/dev/null
}

# The end of a traced run, in microseconds: the last look at the old log
# (a read, or its size taken) before the rename to the rename's end, and
# the rename's end to the end of the last look after it.
window_of() {
  awk '
    / openat\(.*"ACTIVITY\.001"/ && !old { split($0, r, "= "); old = r[2] + 0 }
    / (read|fstat|newfstatat)\(/ && old {
      split($2, c, "[(,]"); if (c[2] + 0 != old) next
      t = $1; match($0, /<[0-9.]+>$/)
      d = substr($0, RSTART + 1, RLENGTH - 2)
      if (!renamed) before = t + d; else after = t + d
    }
    / rename\(/ { match($0, /<[0-9.]+>$/)
      renamed = $1 + substr($0, RSTART + 1, RLENGTH - 2); start = $1 }
    END { printf "%d %d\n", (start - before) * 1e6, (after - renamed) * 1e6 }
  ' "$1"
}

# tally KIND STATUS: counts a run of KIND and, by its STATUS, whether it
# kept every line.
declare -A RAN=() KEPT=()
tally() {
  RAN[$1]=$((${RAN[$1]:-0} + 1))
  [ "$2" -ne 0 ] || KEPT[$1]=$((${KEPT[$1]:-0} + 1))
}

echo "== $RUNS runs of kestro /D390 /L1 on a $SIZE log, a line every $EVERY_US us"
for ((i = 1; i <= RUNS; i++)); do
  printf 'run %2d: ' "$i"
  status=0
  one_run "$OUT/run" || status=$?
  tally untraced "$status"
done
echo "== $TRACED traced runs: the old log unlooked-at before the rename, and looked at after it (us)"
for ((i = 1; i <= TRACED; i++)); do
  printf 'traced %d: ' "$i"
  status=0
  one_run "$OUT/run" "$OUT/trace" || status=$?
  tally traced "$status"
  printf '          window: %s\n' "$(window_of "$OUT/trace")"
done
failures=0
echo "== summary"
for kind in untraced traced; do
  asked=$RUNS
  [ "$kind" = untraced ] || asked=$TRACED
  ran=${RAN[$kind]:-0} kept=${KEPT[$kind]:-0}
  printf '%-8s runs: %d asked for, %d ran, %d kept every line (exit 0,' \
    "$kind" "$asked" "$ran" "$kept"
  printf ' each line once and in order), %d did not\n' $((ran - kept))
  failures=$((failures + ran - kept + asked - ran))
done
[ "$failures" -eq 0 ] || { echo "$failures run(s) did not end well"; exit 1; }
