#!/usr/bin/env bash
# Times a later night of the month: kestro --archive /D29 /L1 on the log
# that a first trim (/D30 of the 1 GiB activity log of 400 days) left, once
# with that trim's archive in place (about 117 MB, which the night appends
# to) and once with no archive yet, in one run: both run --runs times,
# interleaved, each on fresh copies and with the memory state fixed first.
# Prints the medians (and min - max) of wall seconds, the peak RSS (from
# /usr/bin/time -v), and the goals, each with its target and "ok" or
# "MISS":
#   night with the archive / night without it   <= 1.10
#   peak RSS of either night                    < 64 MiB
#
#   bench/night.sh [--runs N] [--settle GIB]
#
#   --runs N         timed runs of each (default 5)
#   --settle GIB     anonymous memory written and freed before each command
#                    (default 2; 0 leaves the memory as it is)
#
# The first trim runs once, untimed; every timed night starts from copies
# of what it left, read into the page cache and written back before the
# clock starts.
#
# Environment: KESTRO_BENCH_BUILD (build directory, default build/bench),
# KESTRO_BENCH_DIR (scratch directory, default bench/out; about 2 GiB
# free), KESTRO_BENCH_JOBS (build jobs, default 6).
set -euo pipefail

REPO=$(cd "$(dirname "$0")/.." && pwd)
RUNS=5
SETTLE_GIB=2
LOG_DAYS=400
LOG_BYTES=1G
MAX_PEAK_KIB=65536
MAX_RATIO=1.10
export LC_ALL=C
# shellcheck source=bench/lib.sh
source "$REPO/bench/lib.sh"
bench_paths

usage() {
  sed -n '13,17p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

bench_options "$@"

bench_build
bench_log "log-${LOG_DAYS}d-$LOG_BYTES" "$LOG_DAYS" "$LOG_BYTES"
DIR=$OUT/night-run
ARCHIVE=ACTIVITY.001-$(date +%Y-%m).gz

# The first trim of the month, untimed: the log and the archive it leaves.
rm -rf "$DIR"
mkdir "$DIR"
cp "$LOG" "$DIR/ACTIVITY.001"
(cd "$DIR" && "$KESTRO" --archive /D30 /L1 < /dev/null > /dev/null)
mv "$DIR/ACTIVITY.001" "$OUT/night-log"
mv "$DIR/$ARCHIVE" "$OUT/night-archive"
echo "The first trim left a log of $(stat -c %s "$OUT/night-log") bytes" \
  "and an archive of $(stat -c %s "$OUT/night-archive") bytes."

# An empty $DIR with fresh copies of the night's log, and of the archive
# when $1 says so, in the page cache and on the disk.
fresh_copies() {
  rm -rf "$DIR"
  sync -f "$OUT"
  mkdir "$DIR"
  cp "$OUT/night-log" "$DIR/ACTIVITY.001"
  [ "$1" = without ] || cp "$OUT/night-archive" "$DIR/$ARCHIVE"
  cat "$DIR"/* > /dev/null
  sync "$DIR"/* "$DIR"
}

declare -A WALL PEAK
CONTENDERS=(with-archive without)

run_once() {
  fresh_copies "$1"
  bench_time "$1" "$KESTRO" --archive /D29 /L1
}

bench_rounds

# The night appended one run behind the first trim's, and both read back.
fresh_copies with-archive
(cd "$DIR" && "$KESTRO" --archive /D29 /L1 < /dev/null > /dev/null)
gzip -t "$DIR/$ARCHIVE"
echo "The archive with the night appended passes gzip -t."

bench_table "kestro --archive /D29 /L1" 34 %5.3f
echo

printf '%-48s %10s %10s\n' goal value target
goal_line "night with the archive / night without" "$(awk \
  -v a="$(median "${WALL[with-archive]}")" -v w="$(median "${WALL[without]}")" \
  'BEGIN { printf "%.3f", a / w }')" "$MAX_RATIO" le
goal_line "peak KiB, night with the archive" "${PEAK[with-archive]}" \
  "$MAX_PEAK_KIB" lt
goal_line "peak KiB, night without" "${PEAK[without]}" "$MAX_PEAK_KIB" lt
rm -rf "$DIR"
