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
