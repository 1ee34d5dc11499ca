#!/usr/bin/env bash
# Times kestro --archive /D30 /L1 on the 1 GiB activity log of 400 days
# against gzip of the very bytes it drops, in one run: every contender runs
# --runs times, interleaved, each on a fresh copy and with the memory state
# fixed first. Prints the medians (and min - max) of wall seconds, the peak
# RSS (from /usr/bin/time -v), the sizes, and the goals, each with its
# target and "ok" or "MISS":
#   kestro --archive wall       <= gzip -1 of the dropped bytes
#   archive size                <= gzip -6 of the dropped bytes + 10%
#   peak RSS of kestro --archive < 64 MiB
#   kestro /D30 without --archive <= the baseline's (with --baseline)
#
#   bench/archive.sh [--runs N] [--baseline PATH] [--settle GIB]
#
#   --runs N         timed runs of every contender (default 3)
#   --baseline PATH  a kestro from before the archive, timed without
#                    --archive beside this one
#   --settle GIB     anonymous memory written and freed before each command
#                    (default 2; 0 leaves the memory as it is)
#
# Before the timed runs the archive of one run is unpacked and compared
# byte for byte with the dropped bytes (the log's first bytes, as many as
# the dry run with --archive names). Every copy is made untimed, read into
# the page cache and written back before the clock starts.
#
# Environment: KESTRO_BENCH_BUILD (build directory, default build/bench),
# KESTRO_BENCH_DIR (scratch directory, default bench/out; about 4 GiB
# free), KESTRO_BENCH_JOBS (build jobs, default 6).
set -euo pipefail

REPO=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${KESTRO_BENCH_BUILD:-$REPO/build/bench}
OUT=${KESTRO_BENCH_DIR:-$REPO/bench/out}
JOBS=${KESTRO_BENCH_JOBS:-6}
RUNS=3
BASELINE=
SETTLE_GIB=2
LOG_DAYS=400
LOG_BYTES=1G
MAX_PEAK_KIB=65536
MAX_SIZE_RATIO=1.10
export LC_ALL=C
# shellcheck source=bench/lib.sh
source "$REPO/bench/lib.sh"

usage() {
  sed -n '13,20p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

while [ $# -gt 0 ]; do
  case $1 in
    --runs) [ $# -ge 2 ] || usage; RUNS=$2; shift 2 ;;
    --baseline) [ $# -ge 2 ] || usage
                BASELINE=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
                [ -x "$BASELINE" ] || usage; shift 2 ;;
    --settle) [ $# -ge 2 ] || usage; SETTLE_GIB=$2; shift 2 ;;
    *) usage ;;
  esac
done
[[ $RUNS =~ ^[1-9][0-9]*$ ]] || usage

bench_build
bench_log "log-${LOG_DAYS}d-$LOG_BYTES" "$LOG_DAYS" "$LOG_BYTES"
DIR=$OUT/archive-run

# An empty $DIR holding a fresh copy of $1 as $2, read into the page cache
# and on the disk before this returns.
fresh_copy() {
  rm -rf "$DIR"
  sync -f "$OUT"
  mkdir "$DIR"
  cp "$1" "$DIR/$2"
  cat "$DIR/$2" > /dev/null
  sync "$DIR/$2" "$DIR"
}

# The bytes that /D30 drops: the dry run names how many, from the start.
fresh_copy "$LOG" ACTIVITY.001
report=$(cd "$DIR" && "$KESTRO" -n --archive /D30 /L1)
DROPPED_BYTES=$(sed -n 's/^Archive: .*, \([0-9]*\) bytes before compression$/\1/p' \
  <<< "$report")
[ -n "$DROPPED_BYTES" ] || { echo "no archive line in: $report" >&2; exit 1; }
DROPPED=$OUT/dropped-$DROPPED_BYTES
[ -f "$DROPPED" ] || head -c "$DROPPED_BYTES" "$LOG" > "$DROPPED"
GZIP6_BYTES=$(gzip -6 -c "$DROPPED" | wc -c)

# One run's archive gives back exactly the dropped bytes.
(cd "$DIR" && "$KESTRO" --archive /D30 /L1 < /dev/null > /dev/null)
zcat "$DIR"/ACTIVITY.001-*.gz | cmp - "$DROPPED"
echo "The archive holds the $DROPPED_BYTES dropped bytes exactly."

declare -A WALL PEAK SIZE
CONTENDERS=(gzip-1 kestro-archive kestro-plain)
[ -z "$BASELINE" ] || CONTENDERS+=(baseline-plain)

# Runs contender $1 once; adds its wall seconds, peak KiB and output size.
run_once() {
  local report wall peak size=0
  case $1 in
    gzip-1) fresh_copy "$DROPPED" dropped ;;
    *) fresh_copy "$LOG" ACTIVITY.001 ;;
  esac
  local -a command
  case $1 in
    gzip-1) command=(sh -c 'gzip -1 -c dropped > dropped.gz') ;;
    kestro-archive) command=("$KESTRO" --archive /D30 /L1) ;;
    kestro-plain) command=("$KESTRO" /D30 /L1) ;;
    baseline-plain) command=("$BASELINE" /D30 /L1) ;;
  esac
  report=$("$TIMER" --cwd "$DIR" --in /dev/null --out /dev/null \
    --settle "$SETTLE_GIB" -- /usr/bin/time -v -o "$OUT/time-v.txt" \
    "${command[@]}")
  read -r wall _ _ _ status _ <<< "$report"
  [ "$status" = 0 ] || { echo "$1 ended with $status" >&2; exit 1; }
  peak=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$OUT/time-v.txt")
  case $1 in
    gzip-1) size=$(stat -c %s "$DIR/dropped.gz") ;;
    kestro-archive) size=$(stat -c %s "$DIR"/ACTIVITY.001-*.gz) ;;
  esac
  WALL[$1]+="$wall "
  SIZE[$1]=$size
  [ "$peak" -le "${PEAK[$1]:-0}" ] || PEAK[$1]=$peak
}

for round in $(seq "$RUNS"); do
  echo "Round $round of $RUNS ..."
  count=${#CONTENDERS[@]}
  for i in $(seq 0 $((count - 1))); do
    run_once "${CONTENDERS[$(((i + round - 1) % count))]}"
  done
done

printf '\n%-34s %19s %9s %12s\n' command "wall s (min - max)" "peak KiB" bytes
for contender in "${CONTENDERS[@]}"; do
  read -r wall low high <<< "$(spread "${WALL[$contender]}")"
  printf '%-34s %5.2f (%4.2f - %4.2f) %9s %12s\n' "$contender" "$wall" "$low" \
    "$high" "${PEAK[$contender]}" "${SIZE[$contender]}"
done
printf '%-34s %19s %9s %12s\n' "gzip -6 (untimed)" "" "" "$GZIP6_BYTES"
printf 'dropped bytes: %s of %s\n\n' "$DROPPED_BYTES" "$(stat -c %s "$LOG")"

printf '%-48s %10s %10s\n' goal value target
goal "archive wall / gzip -1 wall" "$(awk -v a="$(median "${WALL[kestro-archive]}")" \
  -v g="$(median "${WALL[gzip-1]}")" 'BEGIN { printf "%.2f", a / g }')" 1.00 le
goal "archive bytes / gzip -6 bytes" "$(awk -v a="${SIZE[kestro-archive]}" \
  -v g="$GZIP6_BYTES" 'BEGIN { printf "%.3f", a / g }')" "$MAX_SIZE_RATIO" le
goal "peak KiB, kestro --archive" "${PEAK[kestro-archive]}" "$MAX_PEAK_KIB" lt
if [ -n "$BASELINE" ]; then
  goal "/D30 without --archive / baseline" "$(awk \
    -v k="$(median "${WALL[kestro-plain]}")" \
    -v b="$(median "${WALL[baseline-plain]}")" 'BEGIN { printf "%.2f", k / b }')" \
    1.00 le
fi
rm -rf "$DIR"
