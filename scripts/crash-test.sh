#!/usr/bin/env bash
# Kills kestro with SIGKILL at many moments of real runs and checks after
# every kill that no log was lost: ACTIVITY.001 must hold the old log
# unchanged, or the complete new log must be under ACTIVITY.001 or under
# ACTIVITY.$$$; never both missing, never anything else under ACTIVITY.001.
# A run that the kill missed must have left just the new log.
#
#   scripts/crash-test.sh [--kills N] [--random N] [--end N] [--no-steps]
#                         [--size BYTES] [--dir DIR] [--seed N] [--build DIR]
#                         [--archive]
#
#   --kills N     timed kills (default 500), besides the step kills: a fifth
#                 "end", the rest "random"
#   --random N    "random" kills, whatever --kills says
#   --end N       "end" kills, whatever --kills says
#   --no-steps    no "step" kills (by default every system call from the old
#                 log's end to the exit gets one, about 210 a trim)
#   --size BYTES  size of the log (default 64M; suffix K, M or G)
#   --dir DIR     where the scratch directory goes (default $TMPDIR or /tmp)
#   --seed N      seed of the log and of the random delays (default 1)
#   --build DIR   build directory (default build/crash)
#   --archive     every run archives what it drops (kestro --archive); with
#                 the new log in place the archive must give back every
#                 dropped line, otherwise only the start of them
#
# Each trial copies the log into a fresh directory and runs kestro /D# /L1
# headless. Kills come in three kinds: after a delay drawn uniformly over the
# run time of an unkilled run ("random"); after a delay drawn uniformly over
# the end of an unkilled run, from its last write of the new log to its
# exit, counted from the moment kestro has written the whole new log
# ("end"); and one at the entry of every system call from the old log's end
# to the exit, through strace ("step"), so that each gap of the
# erase-and-rename step is hit for certain. Each kind is shared between a
# trim that keeps little of the log (/D30 of 400 days) and one that keeps
# most (/D370). The expected new log comes from unkilled runs of the same
# log on the same day. The summary gives, for each trim and kind, the kills
# asked for, tried and landed, and what each left.
#
# SIGKILL keeps the page cache, so this shows the order of the steps;
# scripts/power-cut-test.sh shows that they are durable.
# Exit status: 0 when all that was asked for ran, nothing was lost and
# nothing else went wrong.
set -euo pipefail

REPO=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/crash/common.sh
. "$REPO/scripts/crash/common.sh"

COUNT=500
parse_options kills "$@"
RANDOM=$SEED

prepare_trials strace gzip
TRIAL_DIR=$SCRATCH/run
STEP_WORD=before

# interrupt_run DAYS KIND ARG: SIGKILL after a delay, or at the entry of a
# system call through strace.
interrupt_run() {
  fresh_trial_dir "$TRIAL_DIR"
  if [ "$2" = step ]; then
    launch "$TRIAL_DIR" "$1" strace -qq -o /dev/null -e "trace=${3% *}" \
      -e "inject=${3% *}:signal=KILL:when=${3#* }"
  else
    launch_and_wait "$@"
    kill_if_running
  fi
  reap
}

# check_run ROW OUTCOME WHAT: counts a landed kill; a run that the kill
# missed is checked as a completed one.
check_run() {
  local problem=
  if [ "$RUN_STATUS" -eq 137 ]; then
    count "$1" landed
  else
    problem=$(completed_run_problem "$2")
  fi
  report_problem "$1" "$2" "kill $3" "$problem"
}

say "Measuring unkilled runs ..."
make_references
run_all
print_summary "Kills of kestro ($SIZE log, $LOG_DAYS days; $TOOK_SECONDS s):" \
  "Kills at the entry of each system call from the old log's end to the exit:" \
  "tried=tried" "landed=landed" "${OUTCOME_COLUMNS[@]}"
