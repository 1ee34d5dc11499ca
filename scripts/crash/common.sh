# shellcheck shell=bash disable=SC2034
# Shared by scripts/crash-test.sh and scripts/power-cut-test.sh: packages,
# building, the test log, reference runs, timed and step-aimed interruptions,
# judging what a directory holds after one, the tallies and the summary.
# Sourced, not run. Expects REPO and set -euo pipefail from the caller.

export LC_ALL=C

LOG_DAYS=400
# A trim that keeps little of the log, and one that keeps most of it.
DAYS=(30 $((LOG_DAYS - 30)))
TEMP_NAME='ACTIVITY.$$$'
LOG_NAME=ACTIVITY.001
EVIDENCE_KEPT=0
EVIDENCE_LIMIT=3
RUNNING_PID=
SCRATCH=
DURABLE_OLD_LOG=no
# Defaults of the options that both scripts share.
SIZE=64M
PARENT=${TMPDIR:-/tmp}
SEED=1
BUILD=$REPO/build/crash
# With --archive: every run archives what it drops, and the judge checks the
# archive too.
ARCHIVE=no
ARCHIVE_ARGS=()
STEPS=yes

say() { printf '%s\n' "$*"; }
die() {
  printf '%s: %s\n' "${0##*/}" "$*" >&2
  exit 1
}

# --- options -----------------------------------------------------------------

# usage [MESSAGE]: without a message the script's opening comment as its
# help, and exit 0; with one, the message and exit 2.
usage() {
  if [ -z "${1:-}" ]; then
    sed -n '2,/^set /{/^#/s/^# \{0,1\}//p}' "$0"
    exit 0
  fi
  printf '%s: %s (see --help)\n' "${0##*/}" "$1" >&2
  exit 2
}

# parse_options COUNT_OPTION ARGUMENT...: --COUNT_OPTION N sets COUNT, the
# timed trials in all; --random N and --end N set one kind of them by
# itself (RANDOM_TRIALS, END_TRIALS), the other keeping its share of COUNT;
# --no-steps sets STEPS to no; --archive sets ARCHIVE to yes; --size,
# --dir, --seed and --build set SIZE, PARENT, SEED and BUILD. A script's
# own options go to its script_option NAME VALUE, which returns 1 for a
# name it does not know.
parse_options() {
  local count_option=$1 random='' end=''
  shift
  while [ $# -gt 0 ]; do
    case $1 in
      -h | --help) usage ;;
      --no-steps) STEPS=no; shift; continue ;;
      --archive) ARCHIVE=yes; ARCHIVE_ARGS=(--archive); shift; continue ;;
    esac
    [ $# -ge 2 ] || usage "$1 wants a value"
    case $1 in
      "--$count_option") COUNT=$(count_value "$1" "$2") || exit 2 ;;
      --random) random=$(count_value "$1" "$2") || exit 2 ;;
      --end) end=$(count_value "$1" "$2") || exit 2 ;;
      --size) SIZE=$2 ;;
      --dir) PARENT=$2 ;;
      --seed) SEED=$(count_value "$1" "$2") || exit 2 ;;
      # Taken from where the script was started, before anything moves.
      --build) case $2 in /*) BUILD=$2 ;; *) BUILD=$PWD/$2 ;; esac ;;
      *)
        if ! declare -F script_option >/dev/null ||
          ! script_option "$1" "$2"; then
          usage "unknown option $1"
        fi
        ;;
    esac
    shift 2
  done
  # A fifth of the timed trials aim at the end, as its gaps are the ones
  # that matter and it is a small part of the run.
  END_TRIALS=${end:-$((COUNT / 5))}
  RANDOM_TRIALS=${random:-$((COUNT - COUNT / 5))}
  if [ "$STEPS" = no ] && [ $((END_TRIALS + RANDOM_TRIALS)) -eq 0 ]; then
    usage "--no-steps with no random and no end trials runs nothing"
  fi
}

# count_value OPTION VALUE: prints VALUE when it is a whole number, else
# says what the option wants and fails.
count_value() {
  [[ $2 =~ ^[0-9]{1,9}$ ]] || usage "$1 wants a whole number, not '$2'"
  printf '%d' "$((10#$2))"
}

# --- packages and build ------------------------------------------------------

# need_packages PACKAGE...: installs what is missing as root, otherwise prints
# the command and stops.
need_packages() {
  local missing=() package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null |
      grep -q 'install ok installed' || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    say "Installing: ${missing[*]}"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
      --no-install-recommends "${missing[@]}" >/dev/null ||
      die "apt-get install -y ${missing[*]} failed"
  else
    die "missing packages; run: sudo apt-get install -y ${missing[*]}"
  fi
}

# build_tools BUILD_DIR: a Release build of kestro and the log generator;
# sets KESTRO and MAKE_LOG.
build_tools() {
  local build=$1 output
  say "Building kestro (Release) in $build ..."
  if ! output=$(cmake -S "$REPO" -B "$build" -DCMAKE_BUILD_TYPE=Release \
      -DKESTRO_TESTS=OFF 2>&1 &&
      cmake --build "$build" -j"$(nproc)" --target kestro kestro_make_log \
        2>&1); then
    printf '%s\n' "$output" >&2
    die "the build failed"
  fi
  KESTRO=$build/run/kestro
  MAKE_LOG=$build/bench-tools/kestro_make_log
}

# prepare_trials PACKAGE...: what every run needs before its trials: the
# build set of scripts/install-deps.sh and the PACKAGEs; the traps;
# the scratch directory; the build; the master log; the judge's self-check.
prepare_trials() {
  # shellcheck disable=SC2046
  need_packages $("$REPO/scripts/install-deps.sh" --list --build) \
    coreutils "$@"
  install_traps
  make_scratch "$PARENT"
  build_tools "$BUILD"
  say "Writing a $SIZE log of $LOG_DAYS days ..."
  make_master_log "$SCRATCH/master.log" "$SIZE" "$SEED"
  self_check_judge
}

# make_master_log FILE SIZE SEED
make_master_log() {
  "$MAKE_LOG" --days "$LOG_DAYS" --bytes "$2" --seed "$3" --out "$1" ||
    die "kestro_make_log failed"
  MASTER=$1
  MASTER_SIZE=$(stat -c %s "$MASTER")
  MASTER_HASH=$(content_hash "$MASTER")
}

# --- scratch space and interruption ------------------------------------------

# Cleans up on every way out; a script may define cleanup_hook for more,
# which runs first.
on_exit() {
  local status=$?
  trap - EXIT INT TERM HUP
  if declare -F cleanup_hook >/dev/null; then cleanup_hook || true; fi
  stop_running_child
  [ -n "$SCRATCH" ] && rm -rf "$SCRATCH"
  exit "$status"
}

install_traps() {
  trap on_exit EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  trap 'exit 129' HUP
}

stop_running_child() {
  [ -n "$RUNNING_PID" ] || return 0
  kill_if_running
  wait "$RUNNING_PID" 2>/dev/null || true
  RUNNING_PID=
}

# read_proc PID: PROC_STATE and PROC_SINCE (start time) of /proc/PID/stat,
# both empty when there is no such process. No subshell: it runs between a
# delay and the kill that it times.
read_proc() {
  local stat fields
  PROC_STATE='' PROC_SINCE=''
  [ -n "$1" ] || return 0
  { read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 0
  read -ra fields <<<"${stat##*) }"
  PROC_STATE=${fields[0]}
  PROC_SINCE=${fields[19]}
}

# The shell reaps an exited child at once, so its number may be reused; the
# start time tells the launched process from a newcomer.
still_running() {
  read_proc "$RUNNING_PID"
  [ "$PROC_SINCE" = "$RUNNING_SINCE" ] && [ "$PROC_STATE" != Z ]
}

kill_if_running() {
  if still_running; then kill -KILL "$RUNNING_PID" 2>/dev/null || true; fi
}

# make_scratch PARENT: a fresh scratch directory, removed on exit.
make_scratch() {
  mkdir -p "$1"
  SCRATCH=$(mktemp -d "$1/kestro-crash.XXXXXX")
}

# --- content checks ----------------------------------------------------------

content_hash() { b2sum <"$1" | cut -d' ' -f1; }

# has_content FILE SIZE HASH: the file is a regular file with exactly that
# content (size first, so that a partial file costs no hashing).
has_content() {
  [ -f "$1" ] && [ "$(stat -c %s "$1")" = "$2" ] &&
    [ "$(content_hash "$1")" = "$3" ]
}

# judge DIR NEW_SIZE NEW_HASH: prints what DIR holds after an interruption:
#   old   the old log unchanged under its name (whatever the temporary holds)
#   new   the complete new log under its name
#   temp  no log under its name, the complete new log as ACTIVITY.$$$
#   lost:partial-log   other content under the log's name
#   lost:both-missing  neither file
#   lost:partial-temp  no log under its name, an incomplete ACTIVITY.$$$
judge() {
  local dir=$1 log=$1/$LOG_NAME temp=$1/$TEMP_NAME
  if [ -e "$log" ]; then
    if has_content "$log" "$MASTER_SIZE" "$MASTER_HASH"; then
      say old
    elif has_content "$log" "$2" "$3"; then
      say new
    else
      say lost:partial-log
    fi
  elif [ ! -e "$temp" ]; then
    say lost:both-missing
  elif has_content "$temp" "$2" "$3"; then
    say temp
  else
    say lost:partial-temp
  fi
}

# judge_archived DIR OUTCOME EXPECTED: with --archive, what the archive
# says of an outcome of judge: with the new log in place it must give back,
# whole, every line an uninterrupted run archived (EXPECTED, unpacked);
# otherwise what it gives back must be the start of them (a kill leaves
# what it leaves; the next run drops a cut-off tail).
#   lost:archive        the new log in place, the archive short of lines
#   lost:archive-wrong  bytes in the archive that are no dropped lines
judge_archived() {
  local dir=$1 outcome=$2 expected=$3 unpacked=$1.unpacked status=0
  if [ "$ARCHIVE" = no ] || [[ $outcome == lost:* ]]; then
    say "$outcome"
    return
  fi
  set -- "$dir"/"$LOG_NAME"-*.gz
  if [ -e "$1" ]; then
    zcat "$@" >"$unpacked" 2>/dev/null || status=$?
  else
    : >"$unpacked"
  fi
  if [ "$outcome" = new ]; then
    if [ "$status" -eq 0 ] && cmp -s "$unpacked" "$expected"; then
      say new
    else
      say lost:archive
    fi
  elif cmp -s -n "$(stat -c %s "$unpacked")" "$unpacked" "$expected"; then
    say "$outcome"
  else
    say lost:archive-wrong
  fi
  rm -f "$unpacked"
}

# The judge must tell every kind of loss from the three sound outcomes; a
# checker that cannot fail proves nothing.
self_check_judge() {
  local dir=$SCRATCH/judge new=$SCRATCH/judge-new size hash
  local expected=$SCRATCH/judge-archived
  printf 'dropped line 1\r\ndropped line 2\r\n' >"$expected"
  expect_archive_judged new new "$expected" \
    "gzip -c $expected > $LOG_NAME-2027-01.gz"
  expect_archive_judged lost:archive new "$expected" \
    "head -c 16 $expected | gzip > $LOG_NAME-2027-01.gz"
  expect_archive_judged old old "$expected" \
    "head -c 16 $expected | gzip > $LOG_NAME-2027-01.gz"
  expect_archive_judged old old "$expected" ":"
  expect_archive_judged lost:archive-wrong old "$expected" \
    "echo other | gzip > $LOG_NAME-2027-01.gz"
  rm -f "$expected"
  head -c 4096 "$MASTER" >"$new"
  size=$(stat -c %s "$new")
  hash=$(content_hash "$new")
  expect_judged old "$dir" "$size" "$hash" "cp $MASTER $LOG_NAME"
  expect_judged old "$dir" "$size" "$hash" \
    "cp $MASTER $LOG_NAME; head -c 100 $new > '$TEMP_NAME'"
  expect_judged new "$dir" "$size" "$hash" "cp $new $LOG_NAME"
  expect_judged temp "$dir" "$size" "$hash" "cp $new '$TEMP_NAME'"
  expect_judged lost:partial-log "$dir" "$size" "$hash" \
    "head -c $((MASTER_SIZE - 1)) $MASTER > $LOG_NAME"
  expect_judged lost:partial-log "$dir" "$size" "$hash" \
    "head -c 4000 $new > $LOG_NAME; cp $new '$TEMP_NAME'"
  expect_judged lost:both-missing "$dir" "$size" "$hash" ":"
  expect_judged lost:partial-temp "$dir" "$size" "$hash" \
    "head -c 4095 $new > '$TEMP_NAME'"
  rm -rf "$dir" "$new"
}

expect_archive_judged() {
  local expected=$1 dir=$SCRATCH/judge got archive=$ARCHIVE
  rm -rf "$dir" && mkdir "$dir"
  (cd "$dir" && eval "$4")
  ARCHIVE=yes
  got=$(judge_archived "$dir" "$2" "$3")
  ARCHIVE=$archive
  [ "$got" = "$expected" ] ||
    die "self-check: after '$4' the archive's judge said $got, not $expected"
}

expect_judged() {
  local expected=$1 dir=$2 got
  rm -rf "$dir" && mkdir "$dir"
  (cd "$dir" && eval "$5")
  got=$(judge "$dir" "$3" "$4")
  [ "$got" = "$expected" ] ||
    die "self-check: after '$5' the judge said $got, not $expected"
}

# keep_evidence DIR WHAT: copies the first few failing directories to
# scratch/crash-evidence/ in the repository, with a note of what happened.
keep_evidence() {
  [ "$EVIDENCE_KEPT" -lt "$EVIDENCE_LIMIT" ] || return 0
  EVIDENCE_KEPT=$((EVIDENCE_KEPT + 1))
  local target
  target=$REPO/scratch/crash-evidence/$(date +%Y%m%d-%H%M%S)-$EVIDENCE_KEPT
  mkdir -p "$target"
  cp -a "$1"/. "$target"/ 2>/dev/null || true
  printf '%s\n' "$2" >"$target/WHAT-HAPPENED"
  say "  evidence kept in $target" >&2
}

# --- microseconds and random delays ------------------------------------------

us_as_ms() { printf '%d.%03d' $(($1 / 1000)) $(($1 % 1000)); }

# random_between LOW HIGH: uniform in [LOW, HIGH), from two 15-bit draws.
random_between() {
  local span=$(($2 - $1))
  [ "$span" -gt 0 ] || span=1
  printf '%d' $(($1 + ((RANDOM << 15) | RANDOM) % span))
}

# --- runs of kestro ----------------------------------------------------------

# launch DIR DAYS [WRAPPER...]: starts kestro headless in DIR; sets
# RUNNING_PID (kestro itself, or the wrapper that runs it).
launch() {
  local dir=$1 days=$2
  shift 2
  (cd "$dir" && exec "$@" "$KESTRO" "${ARCHIVE_ARGS[@]}" "/D$days" /L1 \
    </dev/null >"$SCRATCH/kestro.out" 2>&1) &
  RUNNING_PID=$!
  read_proc "$RUNNING_PID"
  RUNNING_SINCE=$PROC_SINCE
}

# reap: waits for the launched process, if one is left; sets RUN_STATUS
# (137 when SIGKILL ended it).
reap() {
  [ -n "$RUNNING_PID" ] || return 0
  RUN_STATUS=0
  wait "$RUNNING_PID" 2>/dev/null || RUN_STATUS=$?
  RUNNING_PID=
}

# fresh_trial_dir DIR: DIR holds only a copy of the master log, synced to
# the disk when DURABLE_OLD_LOG is yes, as a board's log would be.
fresh_trial_dir() {
  rm -rf "$1"
  mkdir -p "$1"
  cp "$MASTER" "$1/$LOG_NAME"
  [ "$DURABLE_OLD_LOG" = no ] || sync -f "$1/$LOG_NAME"
}

# A step is one system call of the end of the run: from the last read of
# the old log (which finds its end) to the exit. Steps are named by the call
# and its count among calls of that name, so that strace can stop the
# process right there.
#   steps_from_trace TRACE: prints "name count text" for each step.
steps_from_trace() {
  awk '
    $1 !~ /\(/ { next }
    { split($1, call, "("); name = call[1]; seen[name]++
      n++; names[n] = name; counts[n] = seen[name]
      text = $0; sub(/ += [^=]*$/, "", text); texts[n] = substr(text, 1, 48)
      if (name == "fsync" && first_fsync == 0) first_fsync = n }
    END {
      begin = first_fsync
      for (i = first_fsync - 1; i >= 1; i--) if (names[i] == "read") break
      if (i >= 1) begin = i
      for (i = begin; i <= n; i++)
        printf "%s %d %s\n", names[i], counts[i], texts[i]
    }' "$1"
}

# reference SCENARIO DAYS DIR: uninterrupted runs give the expected new log,
# the run time (the median of five, after one to warm up) and the length of
# the end, from the last write of the new log to the exit (the median of
# three more); one traced run gives the steps of the end. Every run must
# succeed and give the same log.
reference() {
  local scenario=$1 days=$2 dir=$3 run times=() ends=() hash trace
  local started written
  for run in 0 1 2 3 4 5 6 7 8; do
    fresh_trial_dir "$dir"
    started=${EPOCHREALTIME/./}
    launch "$dir" "$days"
    [ "$run" -lt 6 ] || wait_until_written "${NEW_SIZE[$scenario]}"
    written=${EPOCHREALTIME/./}
    reap
    check_reference_run "$dir" "$days"
    case $run in
      0) NEW_SIZE[$scenario]=$(stat -c %s "$dir/$LOG_NAME")
         NEW_HASH[$scenario]=$(content_hash "$dir/$LOG_NAME")
         [ "$ARCHIVE" = no ] ||
           zcat "$dir/$LOG_NAME"-*.gz >"$SCRATCH/archived-$scenario" ;;
      [1-5]) times+=($((${EPOCHREALTIME/./} - started))) ;;
      *) ends+=($((${EPOCHREALTIME/./} - written))) ;;
    esac
    check_same_log "$dir" "$scenario" "two uninterrupted runs"
  done
  DURATION_US[$scenario]=$(median "${times[@]}")
  END_LENGTH_US[$scenario]=$(median "${ends[@]}")
  trace=$SCRATCH/trace-$scenario
  fresh_trial_dir "$dir"
  launch "$dir" "$days" strace -qq -o "$trace"
  reap
  check_reference_run "$dir" "$days"
  check_same_log "$dir" "$scenario" "the traced and an untraced run"
  steps_from_trace "$trace" >"$SCRATCH/steps-$scenario"
}

median() { printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p"; }

check_same_log() {
  has_content "$1/$LOG_NAME" "${NEW_SIZE[$2]}" "${NEW_HASH[$2]}" ||
    die "$3 of /D${2#D} gave different logs"
}

check_reference_run() {
  [ "$RUN_STATUS" -eq 0 ] ||
    die "an uninterrupted kestro /D$2 /L1 exited with $RUN_STATUS:" \
      "$(cat "$SCRATCH/kestro.out")"
  if [ ! -f "$1/$LOG_NAME" ] || [ -e "$1/$TEMP_NAME" ]; then
    die "an uninterrupted kestro /D$2 /L1 did not leave just the new log"
  fi
}

# launch_and_wait DAYS KIND DELAY: starts kestro /DDAYS /L1 in TRIAL_DIR and
# returns DELAY microseconds later, for KIND end counted from the moment it
# has written the whole new log.
launch_and_wait() {
  launch "$TRIAL_DIR" "$1"
  [ "$2" != end ] || wait_until_written "${NEW_SIZE[D$1]}"
  pause_us $(($3 - PAUSE_COST_US))
}

# pause_us MICROSECONDS: sleeps; no subshell.
pause_us() {
  local us=$(($1 > 0 ? $1 : 0)) seconds
  printf -v seconds '%d.%06d' $((us / 1000000)) $((us % 1000000))
  sleep "$seconds"
}

# What a pause costs beyond its length (starting sleep(1)), the median of
# nine, so that interruptions come when they were drawn.
measure_pause_cost() {
  local i started costs=()
  for ((i = 0; i < 9; i++)); do
    started=${EPOCHREALTIME/./}
    pause_us 0
    costs+=($((${EPOCHREALTIME/./} - started)))
  done
  PAUSE_COST_US=$(median "${costs[@]}")
  say "A pause costs $(us_as_ms "$PAUSE_COST_US") ms more than its length;" \
    "delays are that much shorter."
}

# wait_until_written BYTES: spins until the launched process has written
# BYTES (the wchar of /proc/PID/io), or is gone; no subshell, so it keeps up.
wait_until_written() {
  local key value=0
  while still_running; do
    while read -r key value; do
      [ "$key" = wchar: ] && break
    done 2>/dev/null <"/proc/$RUNNING_PID/io" || return 0
    [ "$value" -lt "$1" ] || return 0
  done
}

# --- trials ------------------------------------------------------------------

STEP_REPORT=()

# trial DAYS KIND ARG [LABEL]: one run of kestro /DDAYS /L1, interrupted by
# the script's interrupt_run DAYS KIND ARG, then judged, counted, and checked
# by its check_run ROW OUTCOME WHAT. KIND random and end: ARG is a delay in
# microseconds; KIND step: ARG is a system call, "name count", and LABEL its
# text.
trial() {
  local days=$1 kind=$2 arg=$3 scenario=D$1 row="/D$1_$2" outcome
  while :; do
    interrupt_run "$days" "$kind" "$arg"
    day_changed || break
    say "The day changed; new references, and this trial again."
    make_references
  done
  outcome=$(judge "$TRIAL_DIR" "${NEW_SIZE[$scenario]}" \
    "${NEW_HASH[$scenario]}")
  outcome=$(judge_archived "$TRIAL_DIR" "$outcome" \
    "$SCRATCH/archived-$scenario")
  count "$row" tried
  count_outcome "$row" "$outcome"
  check_run "$row" "$outcome" "$kind $arg of /D$days"
  [ "$kind" != step ] ||
    STEP_REPORT+=("/D$days  $STEP_WORD ${4:-}  -> $outcome")
}

# completed_run_problem OUTCOME: what is wrong with a run that ended by
# itself, if anything: it must have ended well and left just the new log.
completed_run_problem() {
  if [ "$RUN_STATUS" -ne 0 ]; then
    printf 'kestro exited with %s: %s' "$RUN_STATUS" \
      "$(head -c 300 "$SCRATCH/kestro.out")"
  elif [ "$1" != new ] || [ -e "$TRIAL_DIR/$TEMP_NAME" ]; then
    printf 'the run ended with 0 but left %s' "$1"
    [ ! -e "$TRIAL_DIR/$TEMP_NAME" ] || printf ' and %s' "$TEMP_NAME"
  fi
}

# report_problem ROW OUTCOME WHAT PROBLEM: a PROBLEM counts as a fault; a
# problem or a loss is shown, and the directory kept as evidence.
report_problem() {
  local problem=$4
  [ -z "$problem" ] || count "$1" fault
  case $2 in lost:*) problem="${problem:+$problem; }$2" ;; esac
  [ -n "$problem" ] || return 0
  say "FAULT after $3 (exit $RUN_STATUS): $problem" >&2
  ls -l "$TRIAL_DIR" >&2
  keep_evidence "$TRIAL_DIR" "$3: exit $RUN_STATUS, $problem"
}

# run_scenario DAYS RANDOM END: the trials of /DDAYS: one at each step of
# the end (unless STEPS is no), RANDOM at random over the whole run, and END
# at random over the end (and a little past it).
run_scenario() {
  local days=$1 scenario=D$1 lines line name occurrence text i
  local duration=${DURATION_US[D$1]} end=${END_LENGTH_US[D$1]}
  say "/D$days: new log of ${NEW_SIZE[$scenario]} bytes; an uninterrupted" \
    "run takes $(us_as_ms "$duration") ms, its end (from the last write" \
    "to the exit) $(us_as_ms "$end") ms; $(wc -l <"$SCRATCH/steps-$scenario")" \
    "steps from the old log's end to the exit."
  lines=()
  [ "$STEPS" = no ] || mapfile -t lines <"$SCRATCH/steps-$scenario"
  ask "/D$1_step" ${#lines[@]}
  ask "/D$1_random" "$2"
  ask "/D$1_end" "$3"
  for line in "${lines[@]}"; do
    read -r name occurrence text <<<"$line"
    trial "$days" step "$name $occurrence" "$text"
  done
  for ((i = 0; i < $2; i++)); do
    trial "$days" random "$(random_between 0 "$duration")"
  done
  for ((i = 0; i < $3; i++)); do
    trial "$days" end "$(random_between 0 $((end * 12 / 10)))"
  done
}

# run_all: the trials of both trims, each kind shared between them; sets
# TOOK_SECONDS.
run_all() {
  local started
  started=${EPOCHREALTIME/./}
  run_scenario "${DAYS[0]}" $((RANDOM_TRIALS - RANDOM_TRIALS / 2)) \
    $((END_TRIALS - END_TRIALS / 2))
  run_scenario "${DAYS[1]}" $((RANDOM_TRIALS / 2)) $((END_TRIALS / 2))
  TOOK_SECONDS=$(((${EPOCHREALTIME/./} - started) / 1000000))
}

# make_references: the references of both trims, all made on one day.
make_references() {
  local days
  REFERENCE_DAY=
  measure_pause_cost
  while day_changed; do
    REFERENCE_DAY=$(date +%F)
    for days in "${DAYS[@]}"; do
      reference "D$days" "$days" "$TRIAL_DIR"
    done
  done
}

# A run that straddles midnight has another expected log; such a trial is
# not counted, and the references are made again for the new day.
day_changed() { [ "$(date +%F)" != "$REFERENCE_DAY" ]; }

# --- tallies and the summary -------------------------------------------------

declare -A TALLY=()
ROWS=()
KINDS=(step random end)
declare -A NEW_SIZE=() NEW_HASH=() DURATION_US=() END_LENGTH_US=()

# add ROW KEY N: adds N to the tally of ROW ("/D30_step"), of the row of its
# kind over both trims ("all_step") and of the sum over all rows ("all").
add() {
  local key
  for key in "$1|$2" "all_${1##*_}|$2" "all|$2"; do
    TALLY[$key]=$((${TALLY[$key]:-0} + $3))
  done
  case " ${ROWS[*]} " in *" $1 "*) ;; *) ROWS+=("$1") ;; esac
}

count() { add "$1" "$2" 1; }

# ask ROW N: N trials of that row are to run.
ask() { add "$1" asked "$2"; }

tally() { printf '%d' "${TALLY["$1|$2"]:-0}"; }

# print_table TITLE COLUMN=HEADING...: one line per row that was asked for,
# the sum of each kind over both trims, then the sum over all rows.
print_table() {
  local title=$1 column row kind rows=()
  shift
  for row in "${ROWS[@]}"; do
    [ "$(tally "$row" asked)" -eq 0 ] || rows+=("$row")
  done
  for kind in "${KINDS[@]}"; do rows+=("all_$kind"); done
  printf '\n%s\n%-26s' "$title" ""
  for column in "$@"; do printf ' %12s' "${column#*=}"; done
  printf '\n'
  for row in "${rows[@]}" all; do
    printf '%-26s' "${row//_/ }"
    for column in "$@"; do
      printf ' %12s' "$(tally "$row" "${column%%=*}")"
    done
    printf '\n'
  done
}

# The columns of the outcomes, for print_table.
OUTCOME_COLUMNS=("old=old kept" "new=new in place" 'temp=new as $$$'
  "lost=data lost" "fault=faults")

# count_outcome ROW OUTCOME: counts it; every loss also counts as lost.
count_outcome() {
  case $2 in
    lost:*)
      count "$1" lost
      count "$1" "$2"
      ;;
    *) count "$1" "$2" ;;
  esac
}

# print_summary TITLE STEPS_TITLE COLUMN...: the table, the outcome of each
# step, the losses; the exit status says whether all went well, and all
# that was asked for ran.
print_summary() {
  print_table "$1" "asked=asked" "${@:3}"
  printf '\n%s\n' "$2"
  if [ "$STEPS" = no ]; then
    say "  none (--no-steps)"
  else
    printf '  %s\n' "${STEP_REPORT[@]}"
  fi
  printf '\n'
  print_losses
  print_shortfall &&
    [ "$(tally all lost)" -eq 0 ] && [ "$(tally all fault)" -eq 0 ]
}

# print_shortfall: names each row that ran another number of trials than
# it was asked for, and fails if there is one.
print_shortfall() {
  local row good=0
  for row in "${ROWS[@]}"; do
    [ "$(tally "$row" tried)" -ne "$(tally "$row" asked)" ] || continue
    say "  ${row//_/ }: $(tally "$row" tried) trials ran of" \
      "$(tally "$row" asked) asked for"
    good=1
  done
  return "$good"
}

print_losses() {
  local kind any=no
  for kind in partial-log both-missing partial-temp archive archive-wrong; do
    [ "$(tally all "lost:$kind")" -eq 0 ] && continue
    any=yes
    say "  data lost ($kind): $(tally all "lost:$kind")"
  done
  [ "$any" = no ] && say "  data lost: none"
  return 0
}
