#!/usr/bin/env bash
# Cuts the power under kestro at many moments of real runs and checks after
# every cut that no log was lost: ACTIVITY.001 must hold the old log
# unchanged, or the complete new log must be under ACTIVITY.001 or under
# ACTIVITY.$$$; never both missing, never anything else under ACTIVITY.001.
# A run that had ended with success before the cut must have left the new
# log in place, durably.
#
#   scripts/power-cut-test.sh [--cuts N] [--size BYTES] [--dir DIR]
#                             [--seed N] [--build DIR] [--archive]
#
#   --cuts N      power cuts in all (default 200), half for a trim that keeps
#                 little of the log (/D30 of 400 days), half for one that
#                 keeps most (/D370); every system call from the old log's
#                 end to the exit gets one "step" cut, whatever N
#   --size BYTES  size of the log (default 64M; suffix K, M or G)
#   --dir DIR     where the scratch directory and the file-system image go
#                 (default /dev/shm, else $TMPDIR or /tmp)
#   --seed N      seed of the log and of the random delays (default 1)
#   --build DIR   build directory (default build/crash)
#   --archive     every run archives what it drops (kestro --archive); with
#                 the new log in place the archive must give back every
#                 dropped line, otherwise only the start of them
#
# The log lives on an ext4 file system in an image on a loop device, mounted
# noauto_da_alloc: ext4 then does not start writing an emptied and rewritten
# file by itself when it is closed, so kestro's own fsync calls must make
# the new log durable. A cut is the file system's shutdown ioctl without
# flushing its journal (EXT4_IOC_SHUTDOWN with EXT4_GOING_FLAGS_NOLOGFLUSH,
# through xfs_io): from that moment nothing more reaches the device, as when
# the power fails.
# Then kestro is killed, the file system unmounted, checked with e2fsck
# (which replays the journal) and mounted again. Cuts come after a delay
# drawn over the run time of an uncut run ("random"); after one drawn over
# the end of an uncut run, from its last write of the new log to its exit,
# counted from the moment kestro has written the whole new log ("end"); and
# right after each system call from the old log's end to the exit ("step":
# strace stops kestro there with SIGSTOP).
#
# Needs root (losetup, mount). When this machine cannot do it, the script
# says which command failed and how, and exits with 0.
# Exit status: 0 when nothing was lost and nothing else went wrong.
set -euo pipefail

REPO=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/crash/common.sh
. "$REPO/scripts/crash/common.sh"

COUNT=200
[ -d /dev/shm ] && [ -w /dev/shm ] && PARENT=/dev/shm
parse_options cuts "$@"
RANDOM=$SEED
LOOP=
MOUNT=
MOUNTED=no
CUTS_WORK=no
TRACEE=

# not_possible WHY: the statement that ends the test without a verdict.
not_possible() {
  say "Power-cut test not possible on this machine: $*"
  exit 0
}

# attempt COMMAND...: runs it, its standard output into ATTEMPT_OUTPUT. A
# failure before the first cut has proved itself means that the test cannot
# be done here; after it, it is an error.
attempt() {
  local status=0 why
  "$@" >"$SCRATCH/attempt.out" 2>"$SCRATCH/attempt.err" || status=$?
  ATTEMPT_OUTPUT=$(cat "$SCRATCH/attempt.out")
  [ "$status" -eq 0 ] && return 0
  why="'$*' failed with exit status $status:"
  why+=" $(cat "$SCRATCH/attempt.err" "$SCRATCH/attempt.out")"
  [ "$CUTS_WORK" = yes ] && die "$why"
  not_possible "$why"
}

[ "$(id -u)" -eq 0 ] ||
  not_possible "it needs root for losetup and mount; this is uid $(id -u)." \
    "Run it as root (it installs e2fsprogs, xfsprogs and strace if missing)."
# What the build needs comes from the one list of scripts/install-deps.sh.
# shellcheck disable=SC2046
need_packages $("$REPO/scripts/install-deps.sh" --list --build) strace \
  coreutils e2fsprogs xfsprogs util-linux mount
install_traps
make_scratch "$PARENT"

cleanup_hook() {
  local tries
  stop_tracee
  stop_running_child
  for ((tries = 0; tries < 20; tries++)); do
    [ "$MOUNTED" = yes ] || break
    if umount "$MOUNT" 2>/dev/null; then MOUNTED=no; else sleep 0.1; fi
  done
  [ "$MOUNTED" = no ] || umount -l "$MOUNT" 2>/dev/null || true
  [ -z "$LOOP" ] || losetup -d "$LOOP" 2>/dev/null || true
}

build_tools "$BUILD"
say "Writing a $SIZE log of $LOG_DAYS days ..."
make_master_log "$SCRATCH/master.log" "$SIZE" "$SEED"
self_check_judge

# --- the file system ---------------------------------------------------------

IMAGE=$SCRATCH/ext4.img
MOUNT=$SCRATCH/mnt
TRIAL_DIR=$MOUNT/run
DURABLE_OLD_LOG=yes

make_file_system() {
  local mib=$((1024 * 1024))
  attempt truncate -s $(((3 * MASTER_SIZE / mib + 64) * mib)) "$IMAGE"
  attempt mkfs.ext4 -q -F "$IMAGE"
  attempt losetup -f --show "$IMAGE"
  LOOP=$ATTEMPT_OUTPUT
  mkdir -p "$MOUNT"
  mount_file_system
}

# noauto_da_alloc: ext4 otherwise starts writing a file that was emptied and
# written again when it is closed, which would hide a missing fsync.
mount_file_system() {
  attempt mount -t ext4 -o noauto_da_alloc "$LOOP" "$MOUNT"
  MOUNTED=yes
}

cut_power() { attempt xfs_io -x -c shutdown "$MOUNT"; }

# After a cut: unmount, repair and mount again; sets FSCK_STATUS (0 clean,
# 1 repaired, 4 or more: errors left).
recover_file_system() {
  attempt umount "$MOUNT"
  MOUNTED=no
  FSCK_STATUS=0
  e2fsck -fy "$LOOP" >"$SCRATCH/fsck.out" 2>&1 || FSCK_STATUS=$?
  mount_file_system
}

# The cut must lose what was not made durable, or it is no power cut: a
# file written and synced survives it, one only written does not.
self_check_cut() {
  head -c 1048576 "$MASTER" >"$MOUNT/synced"
  sync -f "$MOUNT/synced"
  head -c 1048576 "$MASTER" >"$MOUNT/written"
  cut_power
  recover_file_system
  cmp -s "$MOUNT/synced" <(head -c 1048576 "$MASTER") ||
    not_possible "a file synced before the shutdown ioctl did not survive it"
  if cmp -s "$MOUNT/written" <(head -c 1048576 "$MASTER"); then
    not_possible "a file written but not synced survived the shutdown" \
      "ioctl, so it does not act as a power cut here"
  fi
  rm -f "$MOUNT/synced" "$MOUNT/written"
}

say "Making an ext4 file system on a loop device in $SCRATCH ..."
make_file_system
self_check_cut
CUTS_WORK=yes

# --- cuts --------------------------------------------------------------------

STEP_WORD=after
FSCK_REPORT=()
declare -A FSCK_SEEN=()

# interrupt_run DAYS KIND ARG: the power cut after a delay, or right after a
# system call; sets RUNNING (yes when the cut came while kestro ran).
interrupt_run() {
  fresh_trial_dir "$TRIAL_DIR"
  TRACEE=
  if [ "$2" = step ]; then
    stop_after_call "$1" "${3% *}" "${3#* }"
  else
    launch_and_wait "$@"
  fi
  RUNNING=no
  still_running && RUNNING=yes
  cut_power
  stop_tracee
  kill_if_running
  reap
  recover_file_system
}

# Kills kestro stopped under strace; strace then ends by itself, after it.
stop_tracee() {
  [ -n "$TRACEE" ] || return 0
  kill -KILL "$TRACEE" 2>/dev/null || true
  reap
  TRACEE=
}

# stop_after_call DAYS CALL COUNT: runs kestro under strace, which stops it
# with SIGSTOP right after that system call; waits until strace reports the
# stop (sets TRACEE) or kestro is gone. Under strace the process is in a
# tracing stop at every system call, so only strace's report tells.
stop_after_call() {
  local report=$SCRATCH/strace.out i
  : >"$report"
  launch "$TRIAL_DIR" "$1" strace -qq -o "$report" -e "trace=$2" \
    -e "inject=$2:signal=STOP:when=$3"
  for ((i = 0; i < 30000; i++)); do
    if grep -q 'stopped by SIGSTOP' "$report"; then
      read -r TRACEE _ <"/proc/$RUNNING_PID/task/$RUNNING_PID/children" ||
        [ -n "$TRACEE" ]
      return
    fi
    still_running || return 0
    sleep 0.001
  done
  die "kestro did not stop after $2 number $3"
}

# check_run ROW OUTCOME WHAT: a run that had ended before the cut must have
# ended well, with the new log durably in place; e2fsck must leave no
# errors.
check_run() {
  local problem=
  if [ "$RUNNING" = yes ]; then
    count "$1" running
  else
    problem=$(completed_run_problem "$2")
    [ -z "$problem" ] || problem="before the cut: $problem"
  fi
  note_fsck "$1"
  [ "$FSCK_STATUS" -lt 4 ] || problem="${problem:+$problem; }e2fsck left errors"
  report_problem "$1" "$2" "cut $3" "$problem"
}

# note_fsck ROW: counts repairs, and keeps one e2fsck report of each status.
note_fsck() {
  [ "$FSCK_STATUS" -eq 0 ] && return 0
  count "$1" repaired
  [ -n "${FSCK_SEEN[$FSCK_STATUS]:-}" ] && return 0
  FSCK_SEEN[$FSCK_STATUS]=1
  FSCK_REPORT+=("e2fsck exit $FSCK_STATUS, for example:"
    "$(grep -v '^Pass ' "$SCRATCH/fsck.out" | head -n 12)")
}

say "Measuring uncut runs on the loop device ..."
make_references
run_all "$COUNT"
[ ${#FSCK_REPORT[@]} -eq 0 ] || printf '\n%s\n' "${FSCK_REPORT[@]}"
print_summary \
  "Power cuts under kestro ($SIZE log, $LOG_DAYS days; $TOOK_SECONDS s):" \
  "Cuts right after each system call from the old log's end to the exit:" \
  "tried=tried" "running=while running" "${OUTCOME_COLUMNS[@]}" \
  "repaired=fsck repaired"
