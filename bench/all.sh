#!/usr/bin/env bash
# Times one run over a whole board against the shell loop that did the same
# before --all, in one run and interleaved: 250 logs of 1 MB each (400 days,
# one log generated and copied 250 times),
#   all    kestro --all /D30
#   loop   sh -c 'for l in $(seq 1 250); do kestro /D30 /L$l; done'
# both headless (standard streams on /dev/null), each run on fresh copies.
# Each log is still synced before its rename in both: --all trims each log
# exactly as /L# does. Prints the medians (and min - max) of wall and CPU
# seconds and the ratio all / loop of the median wall times.
#
#   bench/all.sh [--runs N] [--kestro PATH] [--settle GIB]
#
#   --runs N       timed runs of each (default 3)
#   --kestro PATH  the kestro to time (default: the Release build made here)
#   --settle GIB   anonymous memory written and freed before each command
#                  (default 1; 0 leaves the memory as it is)
#
# The page cache is warmed the same way before each command: the copies
# are made untimed, written back (sync) and read once, so both commands
# start with all 250 logs in the page cache and nothing dirty. Before the
# timed runs the new logs of the two are compared byte for byte; every
# timed run must end with exit status 0 and 250 trimmed logs.
#
# Environment: KESTRO_BENCH_BUILD (build directory, default build/bench),
# KESTRO_BENCH_DIR (scratch directory, default bench/out; it needs about
# 600 MB free).
set -euo pipefail

REPO=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${KESTRO_BENCH_BUILD:-$REPO/build/bench}
OUT=${KESTRO_BENCH_DIR:-$REPO/bench/out}
RUNS=3
KESTRO=
SETTLE_GIB=1
LOGS=250
JOBS=$(( $(nproc) < 6 ? $(nproc) : 6 ))
export LC_ALL=C
# shellcheck source=bench/lib.sh
source "$REPO/bench/lib.sh"

usage() {
  sed -n '12,18p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

while [ $# -gt 0 ]; do
  case $1 in
    --runs) [ $# -ge 2 ] || usage; RUNS=$2; shift 2 ;;
    --kestro) [ $# -ge 2 ] || usage; KESTRO=$(realpath "$2"); shift 2 ;;
    --settle) [ $# -ge 2 ] || usage; SETTLE_GIB=$2; shift 2 ;;
    *) usage ;;
  esac
done
[[ $RUNS =~ ^[1-9][0-9]*$ ]] || usage
[[ $SETTLE_GIB =~ ^[0-9]+(\.[0-9]+)?$ ]] || usage

# A fresh board of $LOGS copies in $BOARD, on disk and in the page cache.
fresh_board() {
  rm -rf "$BOARD"
  sync -f "$OUT"
  mkdir "$BOARD"
  local n
  for n in $(seq 1 "$LOGS"); do
    cp "$LOG" "$BOARD/$(printf 'ACTIVITY.%03d' "$n")"
  done
  sync
  cat "$BOARD"/ACTIVITY.* > /dev/null
}

command_of() {
  case $1 in
    all) printf '%s\n' -- "$KESTRO" --all /D30 ;;
    loop)
      printf '%s\n' -- sh -c \
        'for l in $(seq 1 '"$LOGS"'); do "$0" /D30 /L$l || exit 1; done' \
        "$KESTRO" ;;
  esac
}

# Runs $1 once on a fresh board; prints the timer's report.
run_once() {
  local report
  local -a command
  mapfile -t command < <(command_of "$1")
  fresh_board
  if ! report=$("$TIMER" --cwd "$BOARD" --in /dev/null --out /dev/null \
                  --err /dev/null --settle "$SETTLE_GIB" "${command[@]}"); then
    echo "bench/all.sh: $1 failed: ${report:-it could not be run}" >&2
    exit 1
  fi
  if [ -e "$BOARD/ACTIVITY.\$\$\$" ] || [ -e "$BOARD/kestro.err" ]; then
    echo "bench/all.sh: $1 left ACTIVITY.\$\$\$ or kestro.err; stopping." >&2
    exit 1
  fi
  echo "$report"
}

# The two write the same 250 new logs.
check_results() {
  run_once all > /dev/null
  rm -rf "$OUT/all-result"
  mv "$BOARD" "$OUT/all-result"
  run_once loop > /dev/null
  if ! diff -r -q "$OUT/all-result" "$BOARD" > /dev/null; then
    echo "bench/all.sh: --all and the loop wrote different logs; stopping." >&2
    exit 1
  fi
  if cmp -s "$LOG" "$BOARD/ACTIVITY.001"; then
    echo "bench/all.sh: the logs were not trimmed; stopping." >&2
    exit 1
  fi
  rm -rf "$OUT/all-result"
}

# Median, min and max of the numbers on standard input.
stats() {
  sort -g | awk '{ v[NR] = $1 } END {
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%.3f (%.3f - %.3f)", m, v[1], v[NR] }'
}
median() { sort -g | awk '{ v[NR] = $1 } END {
  printf "%.6f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

bench_build
BOARD=$OUT/board
bench_log board-log-400d-1M 400 1M
echo "Checking that --all and the loop write the same logs ..."
check_results

declare -A WALL CPU
for round in $(seq 1 "$RUNS"); do
  order=(all loop)
  [ $((round % 2)) -eq 1 ] || order=(loop all)
  for name in "${order[@]}"; do
    read -r wall user system _ < <(run_once "$name")
    WALL[$name]+="$wall "
    CPU[$name]+="$(awk -v u="$user" -v s="$system" 'BEGIN { print u + s }') "
  done
done
rm -rf "$BOARD"

echo "$LOGS logs of $(stat -c %s "$LOG") bytes, /D30, $RUNS runs each, page cache warm:"
for name in all loop; do
  printf '  %-5s wall %s s, CPU %s s\n' "$name" \
    "$(tr ' ' '\n' <<< "${WALL[$name]}" | grep . | stats)" \
    "$(tr ' ' '\n' <<< "${CPU[$name]}" | grep . | stats)"
done
all_wall=$(tr ' ' '\n' <<< "${WALL[all]}" | grep . | median)
loop_wall=$(tr ' ' '\n' <<< "${WALL[loop]}" | grep . | median)
awk -v a="$all_wall" -v l="$loop_wall" \
  'BEGIN { printf "  ratio all / loop (median wall): %.3f\n", a / l }'
