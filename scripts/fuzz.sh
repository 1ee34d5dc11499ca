#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ with clang, libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer in build/fuzz, and runs each for a bounded
# time. Not part of the normal tests.
#
#   scripts/fuzz.sh [-t SECONDS] [-p COUNT] [-r REVISION] [--replay] [TARGET...]
#
#   -t SECONDS   fuzzing time per target (default 60)
#   -p COUNT     targets fuzzed at the same time (default 1)
#   -r REVISION  fuzz the Kestro sources of a git revision, exported into
#                build/fuzz/src, instead of the working tree (the fuzz
#                targets themselves always come from the working tree)
#   --replay     only run the committed seeds and regression inputs once
#   TARGET       line_reader, date_reader, command_line, trim_pass,
#                archive_walk (default: all five)
#
# The growing corpus of each target is build/fuzz/corpus/<target>; crashing
# or mismatching inputs land in build/fuzz/artifacts/<target>/, the fuzzer's
# output in build/fuzz/logs/<target>.log. The exit code is 1 when a target
# found a fault.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

seconds=60
parallel=1
revision=
replay=false
targets=()
while [ $# -gt 0 ]; do
  case $1 in
    -t) seconds=$2; shift 2 ;;
    -p) parallel=$2; shift 2 ;;
    -r) revision=$2; shift 2 ;;
    --replay) replay=true; shift ;;
    -h|--help) sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done
[ ${#targets[@]} -gt 0 ] ||
  targets=(line_reader date_reader command_line trim_pass archive_walk)

# ---- tools -------------------------------------------------------------------
scripts/install-deps.sh --build
scripts/install-deps.sh clang libclang-rt-14-dev

# ---- build -------------------------------------------------------------------
build=$root/build/fuzz
source_dir=$root
if [ -n "$revision" ]; then
  source_dir=$build/revision
  rm -rf "$source_dir"
  mkdir -p "$source_dir"
  # The whole tree: the libraries reach one another (and lie under src/
  # from some revision on), so a few folders do not build.
  git archive "$revision" | tar -x -C "$source_dir"
fi
cmake -S fuzz -B "$build" -DCMAKE_CXX_COMPILER=clang++ \
  -DKESTRO_SOURCE_DIR="$source_dir" >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" >/dev/null

# ---- inputs ------------------------------------------------------------------
# Large inputs are made here rather than committed. The six or eleven
# leading bytes are the targets' setting bytes (zero: plain reads of a file
# that does not grow, through the program's own buffer).
make_large_seeds() {
  local dir=$1 target=$2
  case $target in
    line_reader)
      { printf '\0\0\0\0\0\0'; head -c 3000000 /dev/zero | tr '\0' 'a'
        printf '\r\nafter the long line\r\n'; } >"$dir/large-long-line"
      { printf '\0\0\0\0\0\0'; head -c 200000 /dev/zero | tr '\0' '\r'; } \
        >"$dir/large-empty-lines"
      ;;
    trim_pass)
      # Today 08/16/26, /D30: the sessions of 07/17/26 and before go.
      { printf '\x2e\x07\x0f\x1e\x00\x00\x00\x00\x00\x00\x00'
        printf 'first line\r\n'
        for day in $(seq 1 28); do
          for session in $(seq 1 40); do
            printf 'Caller %d at 9600 bps on 07/%02d/26\r\n' "$session" "$day"
            printf 'Read mail, downloaded a file\r\n'
            printf '%s\r\n' '-------------------------------'
          done
        done; } >"$dir/large-month-of-sessions"
      ;;
  esac
}

max_len() {
  case $1 in
    line_reader) echo 4194304 ;;
    trim_pass) echo 1048576 ;;
    date_reader) echo 256 ;;
    command_line) echo 4096 ;;
    archive_walk) echo 262144 ;;
  esac
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/kestro-fuzz-run-XXXXXX")
[ -w /dev/shm ] && { rmdir "$scratch"; scratch=$(mktemp -d /dev/shm/kestro-fuzz-run-XXXXXX); }
trap 'rm -rf "$scratch"' EXIT
export KESTRO_FUZZ_SCRATCH=$scratch

# Runs the inputs of the given directories once each.
replay_inputs() {
  local binary=$1 log=$2
  shift 2
  "$binary" "${common[@]}" -runs=0 "$@" >>"$log" 2>&1
}

run_target() {
  local target=$1
  local binary=$build/${target}_fuzz
  local corpus=$build/corpus/$target
  local large=$build/large/$target
  local log=$build/logs/$target.log
  mkdir -p "$corpus" "$large" "$build/artifacts/$target" "$build/logs"
  : >"$log"
  local common=(-max_len="$(max_len "$target")" -rss_limit_mb=1024
                -timeout=30 -artifact_prefix="$build/artifacts/$target/"
                -print_final_stats=1)
  [ -f "fuzz/$target.dict" ] && common+=(-dict="$root/fuzz/$target.dict")
  local committed=()
  for extra in "fuzz/corpus/$target" "fuzz/regressions/$target"; do
    [ -d "$extra" ] && committed+=("$root/$extra")
  done
  # The large inputs only run once: fuzzed, they would take most of the time.
  make_large_seeds "$large" "$target"
  local inputs=("$large" "${committed[@]}")
  local status=0
  if $replay; then
    replay_inputs "$binary" "$log" "${inputs[@]}" || status=$?
  else
    replay_inputs "$binary" "$log" "$large" &&
      "$binary" "${common[@]}" -max_total_time="$seconds" \
        "$corpus" "${committed[@]}" >>"$log" 2>&1 || status=$?
  fi
  local runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" |
         awk '{ total += $1 } END { print total + 0 }')
  if [ $status -eq 0 ]; then
    echo "$target: $runs executions, no fault (log: $log)"
  else
    echo "$target: FAULT after $runs executions, exit $status (log: $log)"
    grep -m 5 -E 'check failed|ERROR: |runtime error|Test unit written' "$log" |
      sed 's/^/  /'
  fi
  return $status
}

failures=0
running=0
for target in "${targets[@]}"; do
  [ -x "$build/${target}_fuzz" ] || { echo "no target $target" >&2; exit 2; }
  run_target "$target" &
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then
    wait -n || failures=$((failures + 1))
    running=$((running - 1))
  fi
done
while [ "$running" -gt 0 ]; do
  wait -n || failures=$((failures + 1))
  running=$((running - 1))
done
[ "$failures" -eq 0 ]
