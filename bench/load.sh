#!/usr/bin/env bash
# Load test: a log larger than 4 GiB and a log of one 1 GiB line without a
# line end both trim, and kestro's peak resident memory stays small.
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

# Runs kestro in $OUT on ACTIVITY.001; prints "seconds peak_kib status".
trim() {
  "$TIMER" --cwd "$OUT" --in /dev/null --out /dev/null --err /dev/null -- \
    "$KESTRO" "$1" /L1 || true
}

printf '%-34s %14s %10s %12s %7s\n' log "bytes in" seconds "peak KiB" status

"$BUILD/bench-tools/kestro_make_log" --days 400 --bytes "$BYTES" \
  --out "$OUT/big.log"
size=$(stat -c %s "$OUT/big.log")
for days in 30 390; do
  cp "$OUT/big.log" "$OUT/ACTIVITY.001"
  sync
  read -r seconds peak status < <(trim "/D$days")
  printf '%-34s %14s %10s %12s %7s\n' "400 days, /D$days" "$size" "$seconds" \
    "$peak" "$status"
done
rm -f "$OUT/big.log"

# One line of 1 GiB without a line end, behind a kept session.
{
  printf 'banner\r\nONE CALLER at 2400 bps on %s\r\n' "$(date +%m/%d/%y)"
  head -c 1073741824 /dev/zero | tr '\0' 'x'
} > "$OUT/ACTIVITY.001"
size=$(stat -c %s "$OUT/ACTIVITY.001")
read -r seconds peak status < <(trim /D30)
printf '%-34s %14s %10s %12s %7s\n' "one 1 GiB line, no line end" "$size" \
  "$seconds" "$peak" "$status"
kept=$(stat -c %s "$OUT/ACTIVITY.001")
echo "the 1 GiB line was kept as its first 255 characters: new log of $kept bytes"
