#!/usr/bin/env bash
# Cuts the power under kestro at many moments of real runs and checks after
# every cut that no log was lost: ACTIVITY.001 must hold the old log
# unchanged, or the complete new log must be under ACTIVITY.001 or under
# ACTIVITY.$$$; never both missing, never anything else under ACTIVITY.001.
# A run that had ended with success before the cut must have left the new
# log in place, durably.
#
#   scripts/power-cut-test.sh [--cuts N] [--random N] [--end N] [--no-steps]
#                             [--fs ext4|xfs|btrfs] [--cut nologflush|logflush]
#                             [--size BYTES] [--dir DIR] [--seed N]
#                             [--build DIR]
#                             [--archive]
#
#   --cuts N      timed cuts (default 200), besides the step cuts: a fifth
#                 "end", the rest "random"
#   --random N    "random" cuts, whatever --cuts says
#   --end N       "end" cuts, whatever --cuts says
#   --no-steps    no "step" cuts (by default every system call from the old
#                 log's end to the exit gets one, about 210 a trim)
#   --fs FS       the file system the log lives on (default ext4)
#   --cut HOW     nologflush (default): the journal is not written either, as
#                 when the power fails; logflush: the journal is written
#                 first, as when only the disk's cache is lost
#   --size BYTES  size of the log (default 64M; suffix K, M or G)
#   --dir DIR     where the scratch directory and the file-system image go
#                 (default /dev/shm, else $TMPDIR or /tmp)
#   --seed N      seed of the log and of the random delays (default 1)
#   --build DIR   build directory (default build/crash)
#   --archive     every run archives what it drops (kestro --archive); with
#                 the new log in place the archive must give back every
#                 dropped line, otherwise only the start of them
#
# The log lives on a file system in an image on a loop device. A cut is
# the file system's shutdown ioctl (through xfs_io -x -c shutdown, which
# ext4, xfs and btrfs all take): from that moment nothing more reaches the
# device. ext4 is mounted noauto_da_alloc: it then does not start writing
# an emptied and rewritten file, or one renamed over another, by itself, so
# kestro's own fsync calls must make the new log durable. xfs and btrfs are
# mounted as they come. On each, a self-check first shows that the cut
# keeps a synced file and loses one only written.
# Then kestro is killed and the file system unmounted, its journal replayed
# and checked: ext4 with e2fsck -fy, xfs and btrfs by mounting it again
# (which replays the log) and then xfs_repair -n or btrfs check --readonly;
# then it is mounted again. Cuts come after a delay drawn over the run time
# of an uncut run ("random"); after one drawn over the end of an uncut run,
# from its last write of the new log to its exit, counted from the moment
# kestro has written the whole new log ("end"); and right after each system
# call from the old log's end to the exit ("step": strace stops kestro there
# with SIGSTOP). Each kind is shared between a trim that keeps little of
# the log (/D30 of 400 days) and one that keeps most (/D370). The summary
# gives, for each trim and kind, the cuts asked for, tried and made while
# kestro ran, and what each left.
#
# Needs root (losetup, mount). When this machine cannot do it, the script
# says which command failed and how, and exits with 0.
# Exit status: 0 when all that was asked for ran, nothing was lost and
# nothing else went wrong.
set -euo pipefail

REPO=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/crash/common.sh
. "$REPO/scripts/crash/common.sh"

COUNT=200
FS=ext4
CUT=nologflush
[ -d /dev/shm ] && [ -w /dev/shm ] && PARENT=/dev/shm

# script_option NAME VALUE: the options of this script alone.
script_option() {
  case $1 in
    --fs)
      case $2 in
        ext4 | xfs | btrfs) FS=$2 ;;
        *) usage "--fs wants ext4, xfs or btrfs" ;;
      esac
      ;;
    --cut)
      case $2 in
        nologflush | logflush) CUT=$2 ;;
        *) usage "--cut wants nologflush or logflush" ;;
      esac
      ;;
    *) return 1 ;;
  esac
}

parse_options cuts "$@"
RANDOM=$SEED
LOOP=
LOOP_FD=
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
  [ "$CUTS_WORK" = yes ] && die "$why ($(loop_state))"
  not_possible "$why"
}

# Kills kestro stopped under strace; strace then ends by itself, after it.
stop_tracee() {
  [ -n "$TRACEE" ] || return 0
  kill -KILL "$TRACEE" 2>/dev/null || true
  reap
  TRACEE=
}

# Runs from the exit trap, which may fire at any point after it is set, so
# everything it calls is defined above it.
cleanup_hook() {
  local tries
  stop_tracee
  stop_running_child
  for ((tries = 0; tries < 20; tries++)); do
    [ "$MOUNTED" = yes ] || break
    if umount "$MOUNT" 2>/dev/null; then MOUNTED=no; else sleep 0.1; fi
  done
  [ "$MOUNTED" = no ] || umount -l "$MOUNT" 2>/dev/null || true
  [ -z "$LOOP_FD" ] || exec {LOOP_FD}<&-
  [ -z "$LOOP" ] || losetup -d "$LOOP" 2>/dev/null || true
}

# --- the file system ---------------------------------------------------------

# Between an unmount and the next mount nothing else holds the loop device,
# and another program's losetup -d or -D would detach it then, so that the
# mount reads errors from a device the image is no longer behind. Held open,
# the kernel only detaches it when it is closed last, here.
hold_loop_device() {
  exec {LOOP_FD}<"$LOOP"
}

# What the loop device is behind now, for a message about a failed step.
loop_state() {
  printf '%s is behind %s' "$LOOP" \
    "$(losetup -n -O BACK-FILE "$LOOP" 2>/dev/null || echo nothing)"
}

# mkfs.xfs takes no file system under 300 MiB, mkfs.btrfs none under 109.
make_file_system() {
  local mib=$((1024 * 1024)) size least=0
  size=$((3 * MASTER_SIZE / mib + 64))
  case $FS in xfs) least=320 ;; btrfs) least=128 ;; esac
  [ "$size" -ge "$least" ] || size=$least
  attempt truncate -s $((size * mib)) "$IMAGE"
  case $FS in
    ext4) attempt mkfs.ext4 -q -F "$IMAGE" ;;
    *) attempt "mkfs.$FS" -q -f "$IMAGE" ;;
  esac
  attempt losetup -f --show "$IMAGE"
  LOOP=$ATTEMPT_OUTPUT
  hold_loop_device
  mkdir -p "$MOUNT"
  mount_file_system
}

# noauto_da_alloc: ext4 otherwise starts writing a file that was emptied and
# written again when it is closed, which would hide a missing fsync.
mount_file_system() {
  if [ "$FS" = ext4 ]; then
    attempt mount -t ext4 -o noauto_da_alloc "$LOOP" "$MOUNT"
  else
    attempt mount -t "$FS" "$LOOP" "$MOUNT"
  fi
  MOUNTED=yes
}

unmount_file_system() {
  attempt umount "$MOUNT"
  MOUNTED=no
}

# Without -f, xfs_io asks for the shutdown without flushing the journal.
cut_power() {
  if [ "$CUT" = logflush ]; then
    attempt xfs_io -x -c "shutdown -f" "$MOUNT"
  else
    attempt xfs_io -x -c shutdown "$MOUNT"
  fi
}

# After a cut: unmount, replay the journal, check, and mount again; sets
# FSCK_STATUS (0 clean, 1 to 3 repaired, 4 or more: errors left). xfs_repair
# and btrfs check take no unreplayed journal, and only the kernel replays
# theirs, at the mount; they only check, so a fault found is an error left.
recover_file_system() {
  unmount_file_system
  FSCK_STATUS=0
  case $FS in
    ext4) e2fsck -fy "$LOOP" >"$SCRATCH/fsck.out" 2>&1 || FSCK_STATUS=$? ;;
    xfs | btrfs)
      mount_file_system
      unmount_file_system
      if [ "$FS" = xfs ]; then
        xfs_repair -n "$LOOP" >"$SCRATCH/fsck.out" 2>&1 || FSCK_STATUS=4
      else
        btrfs check --readonly "$LOOP" >"$SCRATCH/fsck.out" 2>&1 ||
          FSCK_STATUS=4
      fi
      ;;
  esac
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

# --- cuts --------------------------------------------------------------------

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

# check_run ROW OUTCOME WHAT: a run that had ended before the cut must have
# ended well, with the new log durably in place; the check after the replay
# must leave no errors.
check_run() {
  local problem=
  if [ "$RUNNING" = yes ]; then
    count "$1" running
  else
    problem=$(completed_run_problem "$2")
    [ -z "$problem" ] || problem="before the cut: $problem"
  fi
  note_fsck "$1"
  [ "$FSCK_STATUS" -lt 4 ] ||
    problem="${problem:+$problem; }$CHECKER left errors"
  report_problem "$1" "$2" "cut $3" "$problem"
}

# note_fsck ROW: counts repairs, and keeps one report of each status.
note_fsck() {
  [ "$FSCK_STATUS" -eq 0 ] && return 0
  [ "$FSCK_STATUS" -ge 4 ] || count "$1" repaired
  [ -n "${FSCK_SEEN[$FSCK_STATUS]:-}" ] && return 0
  FSCK_SEEN[$FSCK_STATUS]=1
  FSCK_REPORT+=("$CHECKER exit $FSCK_STATUS, for example:"
    "$(grep -v '^Pass ' "$SCRATCH/fsck.out" | head -n 12)")
}

# --- the run -----------------------------------------------------------------

[ "$(id -u)" -eq 0 ] ||
  not_possible "it needs root for losetup and mount; this is uid $(id -u)." \
    "Run it as root (it installs e2fsprogs, xfsprogs, btrfs-progs and" \
    "strace if missing)."
FS_PACKAGES=(e2fsprogs xfsprogs)
[ "$FS" != btrfs ] || FS_PACKAGES+=(btrfs-progs)
case $FS in
  ext4) CHECKER=e2fsck ;;
  xfs) CHECKER="xfs_repair -n" ;;
  btrfs) CHECKER="btrfs check" ;;
esac
prepare_trials strace "${FS_PACKAGES[@]}" util-linux mount

IMAGE=$SCRATCH/$FS.img
MOUNT=$SCRATCH/mnt
TRIAL_DIR=$MOUNT/run
DURABLE_OLD_LOG=yes
say "Making the $FS file system on a loop device in $SCRATCH ..."
make_file_system
self_check_cut
CUTS_WORK=yes

STEP_WORD=after
FSCK_REPORT=()
declare -A FSCK_SEEN=()
say "Measuring uncut runs on the loop device ..."
make_references
run_all
[ ${#FSCK_REPORT[@]} -eq 0 ] || printf '\n%s\n' "${FSCK_REPORT[@]}"
TITLE="Power cuts under kestro ($FS, $CUT; $SIZE log, $LOG_DAYS days;"
print_summary "$TITLE $TOOK_SECONDS s):" \
  "Cuts right after each system call from the old log's end to the exit:" \
  "tried=tried" "running=while running" "${OUTCOME_COLUMNS[@]}" \
  "repaired=fsck repaired"
