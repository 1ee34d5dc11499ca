#!/usr/bin/env bash
# Times kestro on a 1 GiB activity log of 400 days against the floors of its
# job, in one run: every contender runs --runs times, interleaved, each time
# on a fresh copy of the log and with the memory state fixed first. Prints
# the medians (and min - max) of wall and CPU seconds, the peak RSS, and the
# goals (ratios to the floors, CPU per GiB, terminal against headless, peak
# RSS), each with its target and "ok" or "MISS".
#
#   bench/run.sh [--runs N] [--terminal] [--dry-run] [--awk] [--floors]
#                [--kestro PATH] [--baseline PATH] [--settle GIB]
#
#   --runs N         timed runs of every contender (default 5)
#   --terminal       also time kestro on an 80 x 25 pseudo-terminal and count
#                    the bytes it sends there
#   --dry-run        also time the dry run (kestro -n) headless, against the
#                    trim of the same log
#   --awk            also time the awk peer (bench/trim.awk; slow)
#   --floors         also time kestro_floor (bench/floor.cc): the bare
#                    bones of /D30, in order and reading ahead, and an
#                    O_DIRECT copy with eight writes in flight
#   --kestro PATH    the kestro to time (default: the Release build made here)
#   --baseline PATH  a second kestro (say, from before a change) timed in the
#                    same run; its figures are printed beside (before, after)
#   --settle GIB     anonymous memory written and freed before each command
#                    (default 4; 0 leaves the memory as it is)
#
# The contenders, each in a directory holding only a fresh copy of the log:
#   durable-replace  sh -c 'dd if=log of=tmp bs=1M conv=fsync && rm log &&
#                    mv tmp log && sync -f .'
#   read-remove      sh -c 'cat log > /dev/null && rm log'
#   kestro /D30 /L1 and kestro /D390 /L1, headless (standard input
#                    /dev/null, output and errors to /dev/null), with
#                    --terminal on the pseudo-terminal, and with --dry-run
#                    as kestro -n, headless
# The copy is made untimed, stays in the page cache and is written back
# before the clock starts. Before the timed runs, kestro's new logs for /D30
# and /D390 are compared byte for byte with the awk peer's, or with the
# baseline's when one is given; every timed kestro run must end with exit
# status 0 and a new log of that size.
#
# Environment: KESTRO_BENCH_BUILD (build directory, default build/bench),
# KESTRO_BENCH_DIR (scratch directory, default bench/out; it needs about
# 4 GiB free). The log is generated once a day and kept there. Keep other
# heavy work off the machine while it runs: only ratios within one run mean
# much.
set -euo pipefail

REPO=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${KESTRO_BENCH_BUILD:-$REPO/build/bench}
OUT=${KESTRO_BENCH_DIR:-$REPO/bench/out}
TRIM_AWK=$REPO/bench/trim.awk
RUNS=5
TERMINAL=no
DRY_RUN=no
AWK=no
FLOORS=no
KESTRO=
JOBS=$(nproc)
BASELINE=
SETTLE_GIB=4
LOG_DAYS=400
LOG_BYTES=1G
PTY_SIZE=80x25
export LC_ALL=C
# shellcheck source=bench/lib.sh
source "$REPO/bench/lib.sh"

# The goals; a ratio or figure above its target is a miss.
MAX_KEEP_MOST_RATIO=1.00    # /D390 headless / durable-replace
MAX_KEEP_LITTLE_RATIO=1.25  # /D30 headless / read-remove
MAX_KEEP_MOST_CPU=0.45      # CPU seconds per GiB of log, /D390 headless
MAX_KEEP_LITTLE_CPU=0.25    # CPU seconds per GiB of log, /D30 headless
MAX_TERMINAL_RATIO=1.05     # (terminal - its fixed wait) / headless
TERMINAL_FIXED_S=0.060      # the Activity Window's opening and closing steps
MAX_DRY_RUN_RATIO=1.00      # dry run / trim, headless, each of /D30 and /D390
MAX_TERMINAL_BYTES=65536    # bytes sent to the terminal in a whole run
MAX_PEAK_KIB=16384          # peak RSS of any kestro run (below it)

# Prints the usage text (the comment at the top) and exits with status 2.
usage() {
  sed -n '9,25p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

# Prints the absolute name of an executable file, or stops.
executable() {
  if [ ! -x "$1" ] || [ -d "$1" ]; then
    echo "bench/run.sh: $1 is not an executable file" >&2
    exit 2
  fi
  echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
}

while [ $# -gt 0 ]; do
  case $1 in
    --runs) [ $# -ge 2 ] || usage; RUNS=$2; shift 2 ;;
    --terminal) TERMINAL=yes; shift ;;
    --dry-run) DRY_RUN=yes; shift ;;
    --awk) AWK=yes; shift ;;
    --floors) FLOORS=yes; shift ;;
    --kestro) [ $# -ge 2 ] || usage; KESTRO=$(executable "$2"); shift 2 ;;
    --baseline) [ $# -ge 2 ] || usage; BASELINE=$(executable "$2"); shift 2 ;;
    --settle) [ $# -ge 2 ] || usage; SETTLE_GIB=$2; shift 2 ;;
    *) usage ;;
  esac
done
[[ $RUNS =~ ^[1-9][0-9]*$ ]] || usage
[[ $SETTLE_GIB =~ ^[0-9]+(\.[0-9]+)?$ ]] || usage

# Builds the tools, and kestro unless one was given, in Release.
build() {
  if [ "$FLOORS" = no ]; then bench_build; else bench_build kestro_floor; fi
}

# Stops unless the memory to settle, the copies and their new logs fit
# in the memory available now, so that the settle evicts nothing.
check_memory() {
  local available_kib need_kib
  available_kib=$(awk '$1 == "MemAvailable:" { print $2 }' /proc/meminfo)
  need_kib=$(awk -v gib="$SETTLE_GIB" 'BEGIN { printf "%d", (gib + 4) * 1048576 }')
  if [ "$available_kib" -lt "$need_kib" ]; then
    echo "bench/run.sh: $((available_kib / 1024)) MiB available, $((need_kib / 1024))" \
         "MiB needed for --settle $SETTLE_GIB and the logs; stopping." >&2
    exit 1
  fi
}

# Writes today's log unless it is there already, and reads it into the page
# cache.
ensure_log() {
  mkdir -p "$OUT"
  bench_log "log-${LOG_DAYS}d-$LOG_BYTES" "$LOG_DAYS" "$LOG_BYTES"
  cat "$LOG" > /dev/null
  LOG_SIZE=$(stat -c %s "$LOG")
}

# Empties the trim directory and puts a fresh copy of the log in it under
# the name $1; the removal of the last copy and the new copy are on disk
# before this returns, so that no write-back of theirs falls into a timed
# run.
fresh_copy() {
  rm -rf "$TRIM_DIR"
  sync -f "$OUT"
  mkdir "$TRIM_DIR"
  cp "$LOG" "$TRIM_DIR/$1"
  sync "$TRIM_DIR/$1" "$TRIM_DIR"
}

# Prints the timer's options and command for contender $1 (one a line, for
# mapfile). Contenders: durable-replace, read-remove, awk-dN, and
# BINARY-dN, BINARY-tty-dN or BINARY-dry-dN where BINARY is kestro or
# baseline.
command_of() {
  local binary=$KESTRO days=${1##*-d}
  case $1 in baseline-*) binary=$BASELINE ;; esac
  case $1 in
    durable-replace)
      printf '%s\n' --err /dev/null -- sh -c \
        'dd if=log of=tmp bs=1M conv=fsync && rm log && mv tmp log && sync -f .' ;;
    read-remove)
      printf '%s\n' -- sh -c 'cat log > /dev/null && rm log' ;;
    floor-trim)
      printf '%s\n' --err /dev/null -- "$FLOOR" trim "${KEPT[30]}" ;;
    floor-trim-ahead)
      printf '%s\n' --err /dev/null -- "$FLOOR" trim "${KEPT[30]}" --read-ahead ;;
    floor-odirect)
      printf '%s\n' -- "$FLOOR" copy-direct ;;
    awk-d*)
      printf '%s\n' -- awk -v "days=$days" -f "$TRIM_AWK" ACTIVITY.001 ;;
    *-tty-d*)
      printf '%s\n' --pty "$PTY_SIZE" --pty-log "$OUT/$1.terminal" -- \
        "$binary" "/D$days" /L1 ;;
    *-dry-d*)
      printf '%s\n' --in /dev/null --out /dev/null --err /dev/null -- \
        "$binary" -n "/D$days" /L1 ;;
    *)
      printf '%s\n' --in /dev/null --out /dev/null --err /dev/null -- \
        "$binary" "/D$days" /L1 ;;
  esac
}

# Runs contender $1 once on a fresh copy, after settling $2 GiB; prints the
# timer's report "wall user system peak_kib status terminal_bytes settle".
# Stops if the command fails, a trim leaves a new log of another size than
# the checked one, or a dry run changes the log's size.
run_once() {
  local name=ACTIVITY.001 report
  local -a command
  case $1 in durable-replace | read-remove | floor-*) name=log ;; esac
  mapfile -t command < <(command_of "$1")
  fresh_copy "$name"
  if ! report=$(TERM=xterm-256color "$TIMER" --cwd "$TRIM_DIR" \
                  --settle "$2" "${command[@]}"); then
    echo "bench/run.sh: $1 failed: ${report:-it could not be run}" >&2
    exit 1
  fi
  case $1 in
    *-dry-d*)
      if [ "$(stat -c %s "$TRIM_DIR/ACTIVITY.001")" != "$LOG_SIZE" ]; then
        echo "bench/run.sh: $1 changed the log; stopping." >&2
        exit 1
      fi ;;
    *-d*)
      local kept
      kept=$(stat -c %s "$TRIM_DIR/ACTIVITY.001")
      if [ -n "${KEPT[${1##*-d}]:-}" ] && [ "$kept" != "${KEPT[${1##*-d}]}" ]; then
        echo "bench/run.sh: $1 kept $kept bytes, not ${KEPT[${1##*-d}]}" \
             "(did the date change?); stopping." >&2
        exit 1
      fi ;;
  esac
  echo "$report"
}

# Checks, untimed, that kestro writes the same new logs as the reference
# (the baseline if there is one, else the awk peer), and notes their sizes.
check_results() {
  local days reference=awk
  [ -z "$BASELINE" ] || reference=baseline
  for days in 30 390; do
    run_once "kestro-d$days" 0 > /dev/null
    mv "$TRIM_DIR/ACTIVITY.001" "$OUT/kestro-result"
    run_once "$reference-d$days" 0 > /dev/null
    if ! cmp -s "$OUT/kestro-result" "$TRIM_DIR/ACTIVITY.001"; then
      echo "bench/run.sh: kestro /D$days and the $reference wrote different" \
           "logs; stopping." >&2
      exit 1
    fi
    KEPT[$days]=$(stat -c %s "$OUT/kestro-result")
    rm -f "$OUT/kestro-result"
  done
}

# The contenders of this run, in the order of the first round.
contenders() {
  local binary
  echo durable-replace
  echo read-remove
  for binary in kestro ${BASELINE:+baseline}; do
    echo "$binary-d30"
    echo "$binary-d390"
    if [ "$TERMINAL" = yes ]; then
      echo "$binary-tty-d30"
      echo "$binary-tty-d390"
    fi
    if [ "$DRY_RUN" = yes ]; then
      echo "$binary-dry-d30"
      echo "$binary-dry-d390"
    fi
  done
  if [ "$AWK" = yes ]; then
    echo awk-d30
    echo awk-d390
  fi
  if [ "$FLOORS" = yes ]; then
    echo floor-trim
    echo floor-trim-ahead
    echo floor-odirect
  fi
}

# Runs every round; round r starts at the r-th contender, so that none
# always follows the same one. Keeps each run's figures in the arrays.
run_rounds() {
  local round i count=${#CONTENDERS[@]} contender
  local report wall user system peak bytes settle
  for round in $(seq "$RUNS"); do
    echo "Round $round of $RUNS ..."
    for i in $(seq 0 $((count - 1))); do
      contender=${CONTENDERS[$(((i + round - 1) % count))]}
      report=$(run_once "$contender" "$SETTLE_GIB")
      read -r wall user system peak _ bytes settle <<< "$report"
      WALL[$contender]+="$wall "
      CPU[$contender]+="$(awk -v u="$user" -v s="$system" 'BEGIN { print u + s }') "
      SYSTEM[$contender]+="$system "
      BYTES[$contender]+="$bytes "
      SETTLE_SECONDS+="$settle "
      [ "$peak" -le "${PEAK[$contender]:-0}" ] || PEAK[$contender]=$peak
    done
  done
}

# Prints the label of contender $1 for the tables.
label() {
  local days=${1##*-d} where=headless binary=kestro
  case $1 in *-tty-*) where=terminal ;; esac
  case $1 in baseline-*) binary=baseline ;; esac
  case $1 in
    durable-replace) echo "durable-replace (dd conv=fsync, mv)" ;;
    read-remove) echo "read-remove (cat, rm)" ;;
    awk-d*) echo "awk -f trim.awk, days=$days" ;;
    floor-trim) echo "floor of /D30 (kestro_floor trim)" ;;
    floor-trim-ahead) echo "floor of /D30, reading ahead" ;;
    floor-odirect) echo "O_DIRECT copy, 8 writes in flight" ;;
    *-dry-d*) echo "$binary -n /D$days /L1, headless" ;;
    *) echo "$binary /D$days /L1, $where" ;;
  esac
}

# Prints the table of medians.
print_medians() {
  local contender wall wall_low wall_high cpu cpu_low cpu_high
  printf '\n%-36s %19s %19s %7s %9s\n' command "wall s (min - max)" \
    "CPU s (min - max)" "sys s" "peak KiB"
  for contender in "${CONTENDERS[@]}"; do
    read -r wall wall_low wall_high <<< "$(spread "${WALL[$contender]}")"
    read -r cpu cpu_low cpu_high <<< "$(spread "${CPU[$contender]}")"
    printf '%-36s %5.2f (%4.2f - %4.2f) %5.2f (%4.2f - %4.2f) %7.2f %9s\n' \
      "$(label "$contender")" "$wall" "$wall_low" "$wall_high" "$cpu" \
      "$cpu_low" "$cpu_high" "$(median "${SYSTEM[$contender]}")" \
      "${PEAK[$contender]}"
  done
}

# Prints one goal row: label, target text, then for each binary its figure
# "value target_max" judged as value <= target (or < with strict).
goal_row() {
  local title=$1 shown=$2 limit=$3 strict=$4
  shift 4
  local cells="" value verdict
  for value in "$@"; do
    verdict=$(awk -v v="$value" -v t="$limit" -v s="$strict" \
      'BEGIN { print ((s == "strict" ? v < t : v <= t) ? "ok" : "MISS") }')
    cells+=$(printf ' %10s %-4s' "$value" "$verdict")
  done
  printf '%-40s %10s%s\n' "$title" "$shown" "$cells"
}

# Prints figure $2 of binary $1: a ratio of medians, CPU per GiB, a maximum.
figure() {
  local binary=$1
  case $2 in
    keep-most) ratio "${WALL[$binary-d390]}" "${WALL[durable-replace]}" ;;
    keep-little) ratio "${WALL[$binary-d30]}" "${WALL[read-remove]}" ;;
    cpu-most) per_gib "${CPU[$binary-d390]}" ;;
    cpu-little) per_gib "${CPU[$binary-d30]}" ;;
    tty-little) terminal_ratio "${WALL[$binary-tty-d30]}" "${WALL[$binary-d30]}" ;;
    tty-most) terminal_ratio "${WALL[$binary-tty-d390]}" "${WALL[$binary-d390]}" ;;
    dry-little) ratio "${WALL[$binary-dry-d30]}" "${WALL[$binary-d30]}" ;;
    dry-most) ratio "${WALL[$binary-dry-d390]}" "${WALL[$binary-d390]}" ;;
    bytes-little) maximum "${BYTES[$binary-tty-d30]}" ;;
    bytes-most) maximum "${BYTES[$binary-tty-d390]}" ;;
    peak)
      local contender peak=0
      for contender in "${CONTENDERS[@]}"; do
        case $contender in "$binary"-*)
          [ "${PEAK[$contender]}" -le "$peak" ] || peak=${PEAK[$contender]} ;;
        esac
      done
      echo "$peak" ;;
  esac
}

# Prints the ratio of the medians of two lists.
ratio() {
  awk -v a="$(median "$1")" -v b="$(median "$2")" 'BEGIN { printf "%.2f", a / b }'
}

# Prints the ratio of the medians of terminal and headless runs, the
# terminal's fixed wait taken off its median first.
terminal_ratio() {
  awk -v a="$(median "$1")" -v b="$(median "$2")" -v f="$TERMINAL_FIXED_S" \
    'BEGIN { printf "%.2f", (a - f) / b }'
}

# Prints the median of a list of CPU seconds per GiB of the log.
per_gib() {
  awk -v s="$(median "$1")" -v n="$LOG_SIZE" \
    'BEGIN { printf "%.2f", s / (n / 1073741824) }'
}

# Prints the largest of a list of whole numbers.
maximum() { tr ' ' '\n' <<< "$1" | grep . | sort -n | tail -n 1; }

# Prints the goal row of figure $5 for every binary of the run: title $1,
# target text $2, limit $3, "strict" in $4 for a limit that must not be
# reached.
goal() {
  local title=$1 shown=$2 limit=$3 strict=$4 which=$5 binary
  local -a values=()
  for binary in "${BINARIES[@]}"; do
    values+=("$(figure "$binary" "$which")")
  done
  goal_row "$title" "$shown" "$limit" "$strict" "${values[@]}"
}

# Prints the goals with their targets, for the baseline (before) and kestro
# (after), or for kestro alone.
print_goals() {
  local header
  if [ -n "$BASELINE" ]; then
    header=$(printf ' %15s %15s' "before" "after")
  else
    header=$(printf ' %15s' "kestro")
  fi
  printf '\n%-40s %10s%s\n' goal target "$header"
  goal "/D390 headless / durable-replace" "<= $MAX_KEEP_MOST_RATIO" \
    "$MAX_KEEP_MOST_RATIO" - keep-most
  goal "/D30 headless / read-remove" "<= $MAX_KEEP_LITTLE_RATIO" \
    "$MAX_KEEP_LITTLE_RATIO" - keep-little
  goal "CPU s per GiB, /D390 headless" "<= $MAX_KEEP_MOST_CPU" \
    "$MAX_KEEP_MOST_CPU" - cpu-most
  goal "CPU s per GiB, /D30 headless" "<= $MAX_KEEP_LITTLE_CPU" \
    "$MAX_KEEP_LITTLE_CPU" - cpu-little
  if [ "$TERMINAL" = yes ]; then
    goal "/D30 (terminal - 60 ms) / headless" "<= $MAX_TERMINAL_RATIO" \
      "$MAX_TERMINAL_RATIO" - tty-little
    goal "/D390 (terminal - 60 ms) / headless" "<= $MAX_TERMINAL_RATIO" \
      "$MAX_TERMINAL_RATIO" - tty-most
    goal "bytes to the terminal, /D30, largest" "<= $MAX_TERMINAL_BYTES" \
      "$MAX_TERMINAL_BYTES" - bytes-little
    goal "bytes to the terminal, /D390, largest" "<= $MAX_TERMINAL_BYTES" \
      "$MAX_TERMINAL_BYTES" - bytes-most
  fi
  if [ "$DRY_RUN" = yes ]; then
    goal "/D30 dry run / trim, headless" "<= $MAX_DRY_RUN_RATIO" \
      "$MAX_DRY_RUN_RATIO" - dry-little
    goal "/D390 dry run / trim, headless" "<= $MAX_DRY_RUN_RATIO" \
      "$MAX_DRY_RUN_RATIO" - dry-most
  fi
  goal "peak RSS KiB, every kestro run" "< $MAX_PEAK_KIB" "$MAX_PEAK_KIB" \
    strict peak
}

build
FLOOR=$BUILD/bench-tools/kestro_floor
TRIM_DIR=$OUT/trim
check_memory
ensure_log
trap 'rm -rf "$TRIM_DIR" "$OUT/kestro-result"' EXIT

declare -A KEPT WALL CPU SYSTEM BYTES PEAK
SETTLE_SECONDS=""
mapfile -t CONTENDERS < <(contenders)
if [ -n "$BASELINE" ]; then
  echo "Checking kestro's new logs against the baseline's ..."
  BINARIES=(baseline kestro)
else
  echo "Checking kestro's new logs against the awk peer's ..."
  BINARIES=(kestro)
fi
check_results
run_rounds

echo
echo "Log: $LOG_SIZE bytes, $LOG_DAYS days of sessions ending today;" \
     "/D30 keeps ${KEPT[30]} bytes, /D390 keeps ${KEPT[390]}."
echo "kestro: $KESTRO${BASELINE:+; baseline: $BASELINE}"
echo "$RUNS runs of each command, interleaved, each on a fresh copy in the" \
     "page cache after writing to and freeing $SETTLE_GIB GiB of memory" \
     "(median $(printf '%.2f' "$(median "$SETTLE_SECONDS")") s, untimed)."
print_medians
print_goals
