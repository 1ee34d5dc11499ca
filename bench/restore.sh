#!/usr/bin/env bash
# Times kestro --restore /L1 of the bench's biggest run, the one that
# kestro --archive /D30 /L1 makes of the 1 GiB activity log of 400 days
# (its 117 MB archive), against that trim itself, in one run: both run
# --runs times, interleaved, each on a fresh copy and with the memory state
# fixed first. Prints the medians (and min - max) of wall seconds and the
# peak RSS (from /usr/bin/time -v), and the goals, each with its target and
# "ok" or "MISS":
#   kestro --restore wall       <= 2 x the wall of the trim that archived it
#   peak RSS of kestro --restore < 64 MiB
#
#   bench/restore.sh [--runs N] [--settle GIB]
#
#   --runs N         timed runs of each (default 3)
#   --settle GIB     anonymous memory written and freed before each command
#                    (default 2; 0 leaves the memory as it is)
#
# Before the timed runs one restore is checked to give back the log byte
# for byte and to leave no archive. Every copy is made untimed, read into
# the page cache and written back before the clock starts.
#
# Environment: KESTRO_BENCH_BUILD (build directory, default build/bench),
# KESTRO_BENCH_DIR (scratch directory, default bench/out; about 4 GiB
# free), KESTRO_BENCH_JOBS (build jobs, default 6).
set -euo pipefail

REPO=$(cd "$(dirname "$0")/.." && pwd)
RUNS=3
SETTLE_GIB=2
LOG_DAYS=400
LOG_BYTES=1G
MAX_PEAK_KIB=65536
MAX_RATIO=2.00
export LC_ALL=C
# shellcheck source=bench/lib.sh
source "$REPO/bench/lib.sh"
bench_paths

usage() {
  sed -n '12,16p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

bench_options "$@"

bench_build
bench_log "log-${LOG_DAYS}d-$LOG_BYTES" "$LOG_DAYS" "$LOG_BYTES"
DIR=$OUT/restore-run
TRIMMED=$OUT/restore-trimmed

# An empty $DIR holding fresh copies of the files given, read into the page
# cache and on the disk before this returns.
fresh_copy() {
  rm -rf "$DIR"
  sync -f "$OUT"
  mkdir "$DIR"
  cp "$@" "$DIR/"
  cat "$DIR"/* > /dev/null
  sync "$DIR"/* "$DIR"
}

# The trimmed log and its archive, which every restore starts from.
rm -rf "$TRIMMED"
cp "$LOG" "$OUT/ACTIVITY.001"
fresh_copy "$OUT/ACTIVITY.001"
rm "$OUT/ACTIVITY.001"
(cd "$DIR" && "$KESTRO" --archive /D30 /L1 < /dev/null > /dev/null)
mkdir "$TRIMMED"
cp "$DIR"/ACTIVITY.001 "$DIR"/ACTIVITY.001-*.gz "$TRIMMED/"
ARCHIVE_BYTES=$(stat -c %s "$TRIMMED"/ACTIVITY.001-*.gz)

# One restore gives back the log as the trim found it, and no archive.
fresh_copy "$TRIMMED"/*
(cd "$DIR" && "$KESTRO" --restore /L1 < /dev/null > /dev/null)
cmp "$DIR/ACTIVITY.001" "$LOG"
if ls "$DIR"/ACTIVITY.001-*.gz > /dev/null 2>&1; then
  echo "the restore left an archive" >&2
  exit 1
fi
echo "The restore gives back the $(stat -c %s "$LOG") bytes of the log exactly."

declare -A WALL PEAK
CONTENDERS=(kestro-archive kestro-restore)

# Runs contender $1 once; adds its wall seconds and peak KiB.
run_once() {
  local -a command
  case $1 in
    kestro-archive)
      cp "$LOG" "$OUT/ACTIVITY.001"
      fresh_copy "$OUT/ACTIVITY.001"
      rm "$OUT/ACTIVITY.001"
      command=("$KESTRO" --archive /D30 /L1) ;;
    kestro-restore)
      fresh_copy "$TRIMMED"/*
      command=("$KESTRO" --restore /L1) ;;
  esac
  bench_time "$1" "${command[@]}"
}

bench_rounds

bench_table command 34 %5.2f
printf 'archive: %s bytes of a %s-byte log\n\n' "$ARCHIVE_BYTES" \
  "$(stat -c %s "$LOG")"

printf '%-48s %10s %10s\n' goal value target
goal_line "restore wall / archiving trim wall" "$(awk \
  -v r="$(median "${WALL[kestro-restore]}")" \
  -v a="$(median "${WALL[kestro-archive]}")" 'BEGIN { printf "%.2f", r / a }')" \
  "$MAX_RATIO" le
goal_line "peak KiB, kestro --restore" "${PEAK[kestro-restore]}" "$MAX_PEAK_KIB" lt
rm -rf "$DIR" "$TRIMMED"
