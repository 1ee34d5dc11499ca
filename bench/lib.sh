# shellcheck shell=bash
# Shared by the bench scripts, which source it after setting REPO, and
# BUILD, OUT and JOBS or bench_paths.

# The build directory, the scratch directory and the build jobs, from the
# environment (KESTRO_BENCH_BUILD, KESTRO_BENCH_DIR, KESTRO_BENCH_JOBS).
bench_paths() {
  BUILD=${KESTRO_BENCH_BUILD:-$REPO/build/bench}
  OUT=${KESTRO_BENCH_DIR:-$REPO/bench/out}
  JOBS=${KESTRO_BENCH_JOBS:-6}
}

# The options of a script that takes only --runs N and --settle GIB, into
# RUNS and SETTLE_GIB; anything else, or a count that is no number, is the
# script's usage().
bench_options() {
  while [ $# -gt 0 ]; do
    case $1 in
      --runs) [ $# -ge 2 ] || usage; RUNS=$2; shift 2 ;;
      --settle) [ $# -ge 2 ] || usage; SETTLE_GIB=$2; shift 2 ;;
      *) usage ;;
    esac
  done
  [[ $RUNS =~ ^[1-9][0-9]*$ ]] || usage
}

# Builds the bench's tools, the targets given and, unless KESTRO names one
# already, kestro, all in Release in $BUILD; sets KESTRO, MAKE_LOG, TIMER.
bench_build() {
  local -a targets=(kestro_make_log kestro_run_timer "$@")
  [ -n "${KESTRO:-}" ] || targets+=(kestro)
  echo "Building ${targets[*]} (Release) in $BUILD ..."
  cmake -S "$REPO" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release > /dev/null
  cmake --build "$BUILD" -j"$JOBS" --target "${targets[@]}" > /dev/null
  [ -n "${KESTRO:-}" ] || KESTRO=$BUILD/run/kestro
  MAKE_LOG=$BUILD/bench-tools/kestro_make_log
  TIMER=$BUILD/bench-tools/kestro_run_timer
}

# Today's generated log of $2 days and $3 bytes as $OUT/$1-<date>, written
# unless it is there (older days' logs of that name are removed); sets LOG.
bench_log() {
  mkdir -p "$OUT"
  LOG=$OUT/$1-$(date +%Y%m%d)
  if [ ! -f "$LOG" ]; then
    rm -f "$OUT/$1"-*
    echo "Writing $LOG ..."
    "$MAKE_LOG" --days "$2" --bytes "$3" --seed 1 --out "$LOG"
  fi
}

# "median min max" of the numbers in $1, separated by blanks.
spread() {
  tr ' ' '\n' <<< "$1" | grep . | sort -g | awk '{ v[NR] = $1 }
    END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2,
          v[1], v[NR] }'
}
median() { spread "$1" | cut -d ' ' -f 1; }

# One goal's line: label, value, target, and "le" or "lt" for how the value
# must stand to the target.
goal_line() {
  local verdict
  verdict=$(awk -v v="$2" -v t="$3" -v how="$4" \
    'BEGIN { ok = (how == "lt") ? v < t : v <= t; print ok ? "ok" : "MISS" }')
  printf '%-48s %10s %10s  %s\n' "$1" "$2" "$3" "$verdict"
}

# Times the command given once for contender $1 in $DIR, the memory settled
# first, through /usr/bin/time -v for its peak: adds its wall seconds to
# WALL[$1] and keeps its largest peak KiB in PEAK[$1]. A command that fails
# ends the script.
bench_time() {
  local name=$1 report wall status peak
  shift
  report=$("$TIMER" --cwd "$DIR" --in /dev/null --out /dev/null \
    --settle "$SETTLE_GIB" -- /usr/bin/time -v -o "$OUT/time-v.txt" "$@")
  read -r wall _ _ _ status _ <<< "$report"
  [ "$status" = 0 ] || { echo "$name ended with $status" >&2; exit 1; }
  peak=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$OUT/time-v.txt")
  WALL[$name]+="$wall "
  [ "$peak" -le "${PEAK[$name]:-0}" ] || PEAK[$name]=$peak
}

# $RUNS rounds of the script's run_once over CONTENDERS, each round
# starting one contender later.
bench_rounds() {
  local round i count=${#CONTENDERS[@]}
  for round in $(seq "$RUNS"); do
    echo "Round $round of $RUNS ..."
    for i in $(seq 0 $((count - 1))); do
      run_once "${CONTENDERS[$(((i + round - 1) % count))]}"
    done
  done
}

# The CONTENDERS' median wall seconds (min - max) and peak KiB, under the
# heading $1 in a first column $2 wide, each time in the printf form $3.
bench_table() {
  local contender wall low high
  printf "\n%-${2}s %19s %9s\n" "$1" "wall s (min - max)" "peak KiB"
  for contender in "${CONTENDERS[@]}"; do
    read -r wall low high <<< "$(spread "${WALL[$contender]}")"
    printf "%-${2}s $3 ($3 - $3) %9s\n" "$contender" "$wall" "$low" "$high" \
      "${PEAK[$contender]}"
  done
}
