#!/usr/bin/env bash
# DOS writers beside back-to-back trims: a node that opens the log by name
# and writes at the size it takes (as DOSBox does), one that writes over the
# trailing end-of-file mark, and, where dosbox is installed, DOSBox itself
# running a batch of `echo ... >>` lines. Each kind writes through --runs
# trims of a log of --size, one after another; then every line must be in
# the log whole, once and in order, with no end-of-file mark inside, and
# every run must have ended with exit 0.
#
#   bench/dos_writers.sh [--runs N] [--size SIZE] [--every-us N] [--lines N]
#
# Defaults: 80 runs of /D390 /L1 on a 20M log of 400 days, a line every 100
# us, a DOSBox batch of 30000 lines (trimmed until it ends).
# Environment: KESTRO_BENCH_BUILD (build directory, default build/bench),
# KESTRO_BENCH_DIR (scratch directory, default bench/out), KESTRO (the
# program to trim with, default the one built there).
set -euo pipefail

REPO=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${KESTRO_BENCH_BUILD:-$REPO/build/bench}
OUT=${KESTRO_BENCH_DIR:-$REPO/bench/out}/dos_writers
JOBS=4 RUNS=80 SIZE=20M EVERY_US=100 LINES=30000
while [ $# -gt 0 ]; do
  case $1 in
    --runs) RUNS=$2; shift 2 ;;
    --size) SIZE=$2; shift 2 ;;
    --every-us) EVERY_US=$2; shift 2 ;;
    --lines) LINES=$2; shift 2 ;;
    *) sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2 ;;
  esac
done

# shellcheck source=bench/lib.sh
. "$REPO/bench/lib.sh"
bench_build kestro_append_node
NODE=$BUILD/bench-tools/kestro_append_node
mkdir -p "$OUT"
trap 'rm -rf "$OUT"' EXIT
"$MAKE_LOG" --days 400 --bytes "$SIZE" --seed 3 --out "$OUT/master"

failures=0

# trim DIR: one run in DIR; counts a failed one.
trim() {
  local status=0
  (cd "$1" && "$KESTRO" /D390 /L1 </dev/null >/dev/null 2>&1) || status=$?
  if [ "$status" -ne 0 ]; then
    echo "  a run ended with exit $status"
    failures=$((failures + 1))
  fi
}

for how in at-size over-mark; do
  dir=$OUT/$how
  rm -rf "$dir" && mkdir -p "$dir"
  cp "$OUT/master" "$dir/ACTIVITY.001"
  "$NODE" --every-us "$EVERY_US" --how "$how" "$dir/ACTIVITY.001" \
    >"$dir/written" &
  node_pid=$!
  sleep 0.05
  start=$(date +%s%N)
  for ((i = 1; i <= RUNS; i++)); do trim "$dir"; done
  end=$(date +%s%N)
  sleep 0.05
  kill -TERM "$node_pid"
  wait "$node_pid"
  count=$(cat "$dir/written")
  verdict=$("$NODE" --check "$count" "$dir/ACTIVITY.001") ||
    failures=$((failures + 1))
  printf '%-10s %d runs in %d ms, %d lines: %s\n' "$how" "$RUNS" \
    $(((end - start) / 1000000)) "$count" "$verdict"
done

DOSBOX=$(command -v dosbox || true)
if [ -z "$DOSBOX" ] && [ -x /usr/games/dosbox ]; then DOSBOX=/usr/games/dosbox; fi
if [ -z "$DOSBOX" ]; then
  echo "dosbox    not installed: skipped"
else
  dir=$OUT/dosbox
  rm -rf "$dir" && mkdir -p "$dir/home"
  cp "$OUT/master" "$dir/ACTIVITY.001"
  awk -v n="$LINES" 'BEGIN {
    for (k = 1; k <= n; k++) printf "echo DOSBOX line %d >> ACTIVITY.001\r\n", k
    printf "exit\r\n" }' >"$dir/APPEND.BAT"
  HOME=$dir/home SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    "$DOSBOX" -noconsole -c "mount c $dir" -c "c:" -c "APPEND.BAT" \
    </dev/null >/dev/null 2>&1 &
  dosbox_pid=$!
  runs=0
  while kill -0 "$dosbox_pid" 2>/dev/null; do
    trim "$dir"
    runs=$((runs + 1))
  done
  wait "$dosbox_pid" || { echo "  dosbox failed"; failures=$((failures + 1)); }
  # Every DOSBox line once and in order, each whole, no mark inside.
  verdict=$(awk -v n="$LINES" '
    { sub(/\r$/, "") }
    /\032/ { marks++ }
    /^DOSBOX line [0-9]+$/ { k = $3 + 0
      if (k != next_k + 1) { faults++; if (!first) first = "line " k " after line " next_k }
      next_k = k; next }
    /OSBOX/ { faults++; if (!first) first = "a fragment: " $0 }
    END {
      if (next_k != n) { faults++; if (!first) first = "last line " next_k }
      if (marks) { faults++; if (!first) first = marks " lines with a mark" }
      if (faults) { printf "%d faults, first: %s\n", faults, first; exit 1 }
      printf "all %d lines once, in order, whole\n", n }' \
    "$dir/ACTIVITY.001") || failures=$((failures + 1))
  printf '%-10s %d runs, %d lines: %s\n' dosbox "$runs" "$LINES" "$verdict"
fi

[ "$failures" -eq 0 ] || { echo "$failures fault(s)"; exit 1; }
