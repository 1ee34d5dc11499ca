#!/usr/bin/env bash
# Load test: a log larger than 4 GiB and a log of one 1 GiB line without a
# line end both trim, and kestro's peak resident memory stays under 16 MiB.
# Prints each run's peak RSS against that target with "ok" or "MISS", and
# exits with status 1 if a run missed it or failed.
#
#   bench/load.sh [--bytes SIZE]     (default 4200M: more than 2^32 bytes)
#
# Environment: KESTRO_BENCH_BUILD (build directory, default build/bench),
# KESTRO_BENCH_DIR (scratch directory, default bench/out; needs about three
# times SIZE free).
set -euo pipefail

REPO=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${KESTRO_BENCH_BUILD:-$REPO/build/bench}
OUT=${KESTRO_BENCH_DIR:-$REPO/bench/out}/load
BYTES=4200M
MAX_PEAK_KIB=16384  # peak RSS of a run must stay below it
while [ $# -gt 0 ]; do
  case $1 in
    --bytes) BYTES=$2; shift 2 ;;
    *) echo "usage: bench/load.sh [--bytes SIZE]" >&2; exit 2 ;;
  esac
done

cmake -S "$REPO" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$BUILD" -j"$(nproc)" \
  --target kestro kestro_make_log kestro_run_timer > /dev/null
KESTRO=$BUILD/run/kestro
TIMER=$BUILD/bench-tools/kestro_run_timer
mkdir -p "$OUT"
trap 'rm -rf "$OUT"' EXIT

MISSES=0

# Runs kestro in $OUT on ACTIVITY.001 with days $1 and prints a row of the
# table for the log described by $2; counts a failure or a peak at or above
# the target as a miss.
trim() {
  local size seconds peak status verdict=ok
  size=$(stat -c %s "$OUT/ACTIVITY.001")
  read -r seconds _ _ peak status _ < <(
    "$TIMER" --cwd "$OUT" --in /dev/null --out /dev/null --err /dev/null -- \
      "$KESTRO" "$1" /L1 || true)
  if [ "$status" -ne 0 ] || [ "$peak" -ge "$MAX_PEAK_KIB" ]; then
    verdict=MISS
    MISSES=$((MISSES + 1))
  fi
  printf '%-34s %14s %10.2f %7s %10s %4s\n' "$2" "$size" "$seconds" \
    "$status" "$peak" "$verdict"
}

printf '%-34s %14s %10s %7s %10s (target < %s)\n' log "bytes in" seconds \
  status "peak KiB" "$MAX_PEAK_KIB"

"$BUILD/bench-tools/kestro_make_log" --days 400 --bytes "$BYTES" \
  --out "$OUT/big.log"
for days in 30 390; do
  cp "$OUT/big.log" "$OUT/ACTIVITY.001"
  sync
  trim "/D$days" "400 days, /D$days"
done
rm -f "$OUT/big.log"

# One line of 1 GiB without a line end, behind a kept session.
{
  printf 'banner\r\nONE CALLER at 2400 bps on %s\r\n' "$(date +%m/%d/%y)"
  head -c 1073741824 /dev/zero | tr '\0' 'x'
} > "$OUT/ACTIVITY.001"
trim /D30 "one 1 GiB line, no line end"
kept=$(stat -c %s "$OUT/ACTIVITY.001")
echo "the 1 GiB line was kept as its first 255 characters: new log of $kept bytes"
[ "$MISSES" -eq 0 ] || { echo "$MISSES run(s) missed the target"; exit 1; }
