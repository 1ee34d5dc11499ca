# shellcheck shell=bash
# Shared by the bench scripts, which source it after setting REPO, BUILD,
# OUT and JOBS.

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
