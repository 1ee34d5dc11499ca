#!/usr/bin/env bash
# Times kestro --verify of the archive that one trim of the 1 GiB activity
# log of 400 days makes (/D30: about 117 MB) against gzip -t of the same
# file, in one run: each contender runs --runs times, interleaved, on the
# same files, with the memory state fixed first. Prints the medians (and
# min - max) of wall seconds, the peak RSS (from /usr/bin/time -v) and the
# goals, each with its target and "ok" or "MISS":
#   kestro --verify wall  <= gzip -t wall
#   peak RSS of kestro --verify < 64 MiB
#
#   bench/verify.sh [--runs N] [--settle GIB]
#
#   --runs N         timed runs of every contender (default 5)
#   --settle GIB     anonymous memory written and freed before each command
#                    (default 2; 0 leaves the memory as it is)
#
# Both read the archive from the page cache: it is read once, untimed,
# before the clock starts. The check must say "ok" for the archive.
#
# Environment: KESTRO_BENCH_BUILD (build directory, default build/bench),
# KESTRO_BENCH_DIR (scratch directory, default bench/out; about 1.5 GiB
# free), KESTRO_BENCH_JOBS (build jobs, default 6).
set -euo pipefail

REPO=$(cd "$(dirname "$0")/.." && pwd)
RUNS=5
SETTLE_GIB=2
LOG_DAYS=400
LOG_BYTES=1G
MAX_PEAK_KIB=65536
export LC_ALL=C
# shellcheck source=bench/lib.sh
source "$REPO/bench/lib.sh"
bench_paths

usage() {
  sed -n '10,14p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

bench_options "$@"

bench_build
bench_log "log-${LOG_DAYS}d-$LOG_BYTES" "$LOG_DAYS" "$LOG_BYTES"
DIR=$OUT/verify-run
rm -rf "$DIR"
mkdir "$DIR"
cp "$LOG" "$DIR/ACTIVITY.001"
(cd "$DIR" && "$KESTRO" --archive /D30 /L1 < /dev/null > /dev/null)
ARCHIVE=$(cd "$DIR" && ls ACTIVITY.001-*.gz)
sync "$DIR"
cat "$DIR/$ARCHIVE" > /dev/null
check=$(cd "$DIR" && "$KESTRO" --verify /L1)
echo "$check"
case $check in
  *": ok") ;;
  *) echo "the archive does not verify" >&2; exit 1 ;;
esac

declare -A WALL PEAK
CONTENDERS=(gzip-t kestro-verify)

# Runs contender $1 once; adds its wall seconds and peak KiB.
run_once() {
  local -a command
  case $1 in
    gzip-t) command=(gzip -t "$ARCHIVE") ;;
    kestro-verify) command=("$KESTRO" --verify /L1) ;;
  esac
  bench_time "$1" "${command[@]}"
}

bench_rounds

bench_table command 20 %5.2f
printf 'archive: %s bytes\n\n' "$(stat -c %s "$DIR/$ARCHIVE")"

printf '%-48s %10s %10s\n' goal value target
goal_line "verify wall / gzip -t wall" "$(awk -v k="$(median "${WALL[kestro-verify]}")" \
  -v g="$(median "${WALL[gzip-t]}")" 'BEGIN { printf "%.2f", k / g }')" 1.00 le
goal_line "peak KiB, kestro --verify" "${PEAK[kestro-verify]}" "$MAX_PEAK_KIB" lt
rm -rf "$DIR"
