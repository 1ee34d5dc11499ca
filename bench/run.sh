#!/usr/bin/env bash
# Times kestro on a 1 GiB activity log of 400 days against a durable copy
# (dd conv=fsync), a plain copy (cat) and the awk peer (trim.awk), each run
# several times interleaved; prints the median seconds and the ratios.
#
#   bench/run.sh [--runs N] [--terminal]
#
#   --runs N     timed runs of every contender (default 5)
#   --terminal   also time kestro drawing its display on a pseudo-terminal
#                (80 x 25, under script(1)), next to the headless runs
#
# Environment: KESTRO_BENCH_BUILD (build directory, default build/bench),
# KESTRO_BENCH_DIR (scratch directory, default bench/out; it needs about
# 4 GiB free). The log is generated once a day and kept there.
set -euo pipefail

REPO=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${KESTRO_BENCH_BUILD:-$REPO/build/bench}
OUT=${KESTRO_BENCH_DIR:-$REPO/bench/out}
TRIM_AWK=$REPO/bench/trim.awk
RUNS=5
TERMINAL=no
LOG_DAYS=400
LOG_BYTES=1G
export LC_ALL=C

while [ $# -gt 0 ]; do
  case $1 in
    --runs) RUNS=$2; shift 2 ;;
    --terminal) TERMINAL=yes; shift ;;
    *) echo "usage: bench/run.sh [--runs N] [--terminal]" >&2; exit 2 ;;
  esac
done

echo "Building Release in $BUILD ..."
cmake -S "$REPO" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$BUILD" -j"$(nproc)" \
  --target kestro kestro_make_log kestro_run_timer > /dev/null
KESTRO=$BUILD/run/kestro
MAKE_LOG=$BUILD/bench-tools/kestro_make_log
TIMER=$BUILD/bench-tools/kestro_run_timer

mkdir -p "$OUT"
LOG=$OUT/log-${LOG_DAYS}d-$LOG_BYTES-$(date +%Y%m%d)
if [ ! -f "$LOG" ]; then
  rm -f "$OUT"/log-*
  echo "Writing $LOG ..."
  "$MAKE_LOG" --days "$LOG_DAYS" --bytes "$LOG_BYTES" --seed 1 --out "$LOG"
fi
cat "$LOG" > /dev/null  # into the page cache
LOG_SIZE=$(stat -c %s "$LOG")

TRIM_DIR=$OUT/trim
COPY=$OUT/copy

# Untimed set-up before every run: nothing of an earlier run left, a fresh
# log to trim, and no dirty pages of the set-up written back while timing.
prepare() {
  rm -rf "$TRIM_DIR" "$COPY"
  mkdir -p "$TRIM_DIR"
  case $1 in kestro* | awk* | pty*) cp "$LOG" "$TRIM_DIR/ACTIVITY.001" ;; esac
  sync
}

# Runs one contender under the timer, after its set-up; prints
# "seconds peak_rss_kib". kestro's output streams are not a terminal, except
# on the pseudo-terminal that script(1) gives it.
run_timed() {
  local -a command
  case $1 in
    kestro-d*)
      command=(--cwd "$TRIM_DIR" --in /dev/null --out /dev/null
               --err /dev/null -- "$KESTRO" "/D${1#kestro-d}" /L1) ;;
    pty-d*)
      command=(--cwd "$TRIM_DIR" --out /dev/null --err /dev/null --
               script -qfec "stty rows 25 cols 80; exec '$KESTRO' /D${1#pty-d} /L1"
               "$OUT/$1.typescript") ;;
    awk-d*)
      command=(--cwd "$TRIM_DIR" -- awk -v "days=${1#awk-d}" -f "$TRIM_AWK"
               ACTIVITY.001) ;;
    dd) command=(--err /dev/null -- dd if="$LOG" of="$COPY" bs=1M conv=fsync) ;;
    cat) command=(--out "$COPY" -- cat "$LOG") ;;
  esac
  prepare "$1"
  local report status=0
  report=$(TERM=${TERM:-xterm-256color} "$TIMER" "${command[@]}") || status=$?
  if [ "$status" -ne 0 ]; then
    echo "$1 failed with exit status $status; stopping." >&2
    exit 1
  fi
  echo "${report% *}"
}

CONTENDERS=(kestro-d30 kestro-d390 dd cat awk-d30 awk-d390)
if [ "$TERMINAL" = yes ]; then
  if command -v script > /dev/null; then
    CONTENDERS+=(pty-d30 pty-d390)
  else
    echo "script(1) not found (Debian package bsdutils): no terminal runs." >&2
  fi
fi

declare -A KEPT
# Before timing: kestro and the awk peer must write the same new log.
for days in 30 390; do
  run_timed "kestro-d$days" > /dev/null
  mv "$TRIM_DIR/ACTIVITY.001" "$OUT/kestro-result"
  run_timed "awk-d$days" > /dev/null
  if ! cmp -s "$OUT/kestro-result" "$TRIM_DIR/ACTIVITY.001"; then
    echo "kestro /D$days and trim.awk wrote different logs; stopping." >&2
    exit 1
  fi
  KEPT[$days]=$(stat -c %s "$OUT/kestro-result")
  rm -f "$OUT/kestro-result"
done

declare -A SECONDS_OF RSS_OF
for run in $(seq "$RUNS"); do
  echo "Run $run of $RUNS ..."
  for contender in "${CONTENDERS[@]}"; do
    read -r seconds rss <<< "$(run_timed "$contender")"
    SECONDS_OF[$contender]+="$seconds "
    [ "$rss" -le "${RSS_OF[$contender]:-0}" ] || RSS_OF[$contender]=$rss
  done
done
rm -rf "$TRIM_DIR" "$COPY"

# "median min max" of a list of seconds
spread() { tr ' ' '\n' <<< "$1" | grep . | sort -g | awk '{ v[NR] = $1 }
  END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2,
        v[1], v[NR] }'; }
declare -A MEDIAN SPREAD
for contender in "${CONTENDERS[@]}"; do
  read -r MEDIAN[$contender] SPREAD[$contender] <<< "$(spread "${SECONDS_OF[$contender]}")"
done
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

label() {
  case $1 in
    kestro-d*) echo "kestro /D${1#kestro-d} /L1 (headless)" ;;
    pty-d*) echo "kestro /D${1#pty-d} /L1 (terminal)" ;;
    awk-d*) echo "awk -f trim.awk, days=${1#awk-d}" ;;
    dd) echo "dd bs=1M conv=fsync" ;;
    cat) echo "cat log > copy" ;;
  esac
}

echo
echo "Log: $LOG_SIZE bytes, $LOG_DAYS days of sessions ending today;" \
     "/D30 keeps ${KEPT[30]} bytes, /D390 keeps ${KEPT[390]}."
echo "Median of $RUNS runs each, interleaved, log in the page cache."
printf '%-36s %10s %17s %14s\n' "command" "seconds" "min - max" "peak RSS KiB"
for contender in "${CONTENDERS[@]}"; do
  read -r low high <<< "${SPREAD[$contender]}"
  printf '%-36s %10.3f %8.3f - %6.3f %14s\n' "$(label "$contender")" \
    "${MEDIAN[$contender]}" "$low" "$high" "${RSS_OF[$contender]}"
done
echo
printf '%-36s %10s %10s\n' "ratio" "/D30" "/D390"
printf '%-36s %10s %10s\n' "kestro / dd" \
  "$(ratio "${MEDIAN[kestro-d30]}" "${MEDIAN[dd]}")" \
  "$(ratio "${MEDIAN[kestro-d390]}" "${MEDIAN[dd]}")"
printf '%-36s %10s %10s\n' "kestro / cat" \
  "$(ratio "${MEDIAN[kestro-d30]}" "${MEDIAN[cat]}")" \
  "$(ratio "${MEDIAN[kestro-d390]}" "${MEDIAN[cat]}")"
if [ "$TERMINAL" = yes ] && [ -f "$OUT/pty-d30.typescript" ]; then
  printf '%-36s %10s %10s\n' "kestro terminal / headless" \
    "$(ratio "${MEDIAN[pty-d30]}" "${MEDIAN[kestro-d30]}")" \
    "$(ratio "${MEDIAN[pty-d390]}" "${MEDIAN[kestro-d390]}")"
  printf '%-36s %10s %10s\n' "bytes sent to the terminal" \
    "$(stat -c %s "$OUT/pty-d30.typescript")" \
    "$(stat -c %s "$OUT/pty-d390.typescript")"
fi
