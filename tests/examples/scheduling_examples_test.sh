#!/bin/sh
# Keeps the scheduling examples that the package installs honest, one check
# a call:
#   sh scheduling_examples_test.sh CHECK KESTRO MAKE_LOG EXAMPLES_DIR MAN_PAGE
# cron      the cron.d file's lines, and what each entry's command does when
#           kestro fails: the exit status in the system log
# units     systemd-analyze rates each service no worse than 6.5 and verifies
#           every unit; each service may write the board it trims, and the
#           units it names are there
# syscalls  every system call that kestro makes in a trim, a wait for a
#           holder and a stop is one that the services' filter lets through
# runs      every kestro command line of the examples, run on scratch boards
#           with the built kestro in place of the installed one: the trims,
#           and the weekly check of the archives, whole and damaged
# manual    the manual page shows the cron.d file, the timer and the
#           services' command lines as they are
# recipes   every cp command that the README, the manual page and the units'
#           comments give installs a set that systemd-analyze verifies, the
#           units that the set's OnFailure= starts among them
# Exit status 77 is a skip (SKIP_RETURN_CODE): a tool that this machine
# lacks, or an option of the command lines that this kestro does not list in
# its --help yet.
set -u
# Paths as given, made absolute: the checks run from other directories.
absolute() {
  case $1 in
    /*) echo "$1" ;;
    *) echo "$PWD/$1" ;;
  esac
}
CHECK=$1
KESTRO=$(absolute "$2") MAKE_LOG=$(absolute "$3") EXAMPLES=$(absolute "$4")
MAN_PAGE=$(absolute "$5")
README=$(absolute "${6:-$EXAMPLES/../../README.md}")
INSTALLED=/usr/bin/kestro
INSTALLED_LOGGER=/usr/bin/logger
# The options that the examples may use before this kestro has them.
SERVICES="kestro.service kestro@.service kestro-failure@.service
  kestro-verify.service"
# The services that trim, and the one that only reads the archives.
KESTRO_SERVICES="kestro.service kestro@.service"
VERIFY_SERVICE=kestro-verify.service
export LC_ALL=C
WORK=$(mktemp -d)
trap 'chmod -R u+w "$WORK"; rm -rf "$WORK"' EXIT
FAILURES=0

fail() {
  echo "FAIL $*"
  FAILURES=$((FAILURES + 1))
}

skip() {
  echo "[  SKIPPED ] $*"
  exit 77
}

finish() {
  echo "$FAILURES failed"
  [ "$FAILURES" -eq 0 ]
  exit
}

# The value of KEY=value in a unit or the cron.d file, each line given.
setting() {
  sed -n "s/^$1=//p" "$2"
}

# The cron.d entries: the lines that are neither a comment nor a setting;
# with N, the Nth alone (1: the nightly trim, 2: the weekly check).
cron_entry() {
  grep -v -E -e '^[[:space:]]*(#|$)' -e '^[A-Za-z_][A-Za-z0-9_]*=' \
    "$EXAMPLES/kestro.cron" | sed -n "${1:-1,\$}p"
}

# The shell command of a cron.d entry (all of them without N): what follows
# the five time fields and the user.
cron_command() {
  cron_entry "$@" | sed -E 's/^([^[:space:]]+[[:space:]]+){6}//'
}

# The unit's name as installed: a template gets the instance that its
# example gives.
instance_name() {
  case $1 in
    kestro@.*) echo "kestro@srv-bbs-logs.${1#kestro@.}" ;;
    kestro-failure@.service) echo "kestro-failure@kestro.service" ;;
    *) echo "$1" ;;
  esac
}

# Copies every unit into DIR under its installed name, the built kestro in
# place of the installed one.
install_units() {
  mkdir -p "$1"
  for unit in "$EXAMPLES"/*.service "$EXAMPLES"/*.timer; do
    sed "s|$INSTALLED |$KESTRO |" "$unit" \
      >"$1/$(instance_name "$(basename "$unit")")"
  done
}

# --- cron -------------------------------------------------------------------

# Whether a cron time field is a list of *, N or N-M, each with an optional
# /STEP, the numbers between LOW and HIGH, or names of NAMES (three letters).
cron_field_ok() {
  echo "$1" | awk -F, -v low="$2" -v high="$3" -v names="$4" '
    function number(text) {
      if (text ~ /^[0-9]+$/) return text + 0 >= low && text + 0 <= high
      return names != "" && index(names, " " tolower(text) " ") > 0
    }
    {
      for (i = 1; i <= NF; ++i) {
        item = $i; step = ""
        if (split(item, parts, "/") == 2) { item = parts[1]; step = parts[2] }
        else if (item ~ /\//) exit 1
        if (step != "" && (step !~ /^[0-9]+$/ || step + 0 == 0)) exit 1
        if (item == "*") continue
        if (split(item, ends, "-") == 2) {
          if (!number(ends[1]) || !number(ends[2])) exit 1
        } else if (!number(item)) {
          exit 1
        }
      }
    }'
}

check_cron_lines() {
  file=$EXAMPLES/kestro.cron
  # cron ignores a last line without its line end.
  [ -z "$(tail -c 1 "$file")" ] || fail "kestro.cron: the last line has no line end"
  entries=$(cron_entry | wc -l)
  [ "$entries" -eq 2 ] || fail "kestro.cron: $entries entries, not two"
  # cron sets these as they stand: it expands no variable in them.
  if grep -E '^[A-Za-z_][A-Za-z0-9_]*=.*\$' "$file"; then
    fail "kestro.cron: a setting uses a variable, which cron does not expand"
  fi
  check_cron_entry 1
  check_cron_entry 2
}

# check_cron_entry N: the Nth entry's time fields, user and command.
check_cron_entry() {
  entry=$1
  set -f
  # shellcheck disable=SC2046
  set -- $(cron_entry "$entry")
  set +f
  if [ $# -lt 7 ]; then
    fail "kestro.cron: not five time fields, a user and a command: $*"
    return
  fi
  months=" jan feb mar apr may jun jul aug sep oct nov dec "
  days=" sun mon tue wed thu fri sat "
  cron_field_ok "$1" 0 59 "" || fail "kestro.cron: minute field: $1"
  cron_field_ok "$2" 0 23 "" || fail "kestro.cron: hour field: $2"
  cron_field_ok "$3" 1 31 "" || fail "kestro.cron: day-of-month field: $3"
  cron_field_ok "$4" 1 12 "$months" || fail "kestro.cron: month field: $4"
  cron_field_ok "$5" 0 7 "$days" || fail "kestro.cron: day-of-week field: $5"
  echo "$6" | grep -q -E '^[a-z_][a-z0-9_-]*$' || fail "kestro.cron: user field: $6"
  # cron turns a % of the command into a line end.
  if cron_command "$entry" | grep -q '\(^\|[^\\]\)%'; then
    fail "kestro.cron: the command holds a %, which cron makes a line end"
  fi
}

# A program that writes its arguments one a line to FILE and exits with
# STATUS: make_recorder PATH FILE STATUS.
make_recorder() {
  printf '#!/bin/sh\nprintf "%%s\\n" "$@" > "%s"\nexit %s\n' "$2" "$3" >"$1"
  chmod +x "$1"
}

# run_cron_entry KESTRO_PROGRAM BOARD [N]: the Nth entry's command (the
# first without N) as cron runs it, with the file's settings (BOARD
# replaced), kestro and logger replaced; logger's arguments land in
# $WORK/logger.args.
run_cron_entry() {
  make_recorder "$WORK/logger" "$WORK/logger.args" 0
  rm -f "$WORK/logger.args"
  command=$(cron_command "${3:-1}" | sed -e "s|$INSTALLED |\"\$KESTRO_PROGRAM\" |g" \
                               -e "s|$INSTALLED_LOGGER |\"\$LOGGER\" |g")
  # shellcheck disable=SC2046
  env -i PATH=/usr/bin:/bin HOME="$WORK" LOGNAME=bbs \
    $(grep -E '^[A-Za-z_][A-Za-z0-9_]*=' "$EXAMPLES/kestro.cron" |
      grep -v '^BOARD=') \
    BOARD="$2" KESTRO_PROGRAM="$1" LOGGER="$WORK/logger" \
    /bin/sh -c "$command" >"$WORK/cron-entry.out" 2>&1
}

# What each entry hands to syslog when kestro ends with each status; the
# board has a blank in its name, which must reach kestro as one word.
check_cron_failure_report() {
  days=$(setting KEEP_DAYS "$EXAMPLES/kestro.cron")
  board="/srv/bbs/main board"
  for entry in 1 2; do
    if [ "$entry" -eq 1 ]; then
      expected=$(printf '%s\n' --all -C "$board" "/D$days")
    else
      expected=$(printf '%s\n' --verify --all -C "$board")
    fi
    check_entry_failure_report "$entry" "$board" "$expected"
  done
}

# check_entry_failure_report N BOARD ARGUMENTS: the Nth entry gives kestro
# ARGUMENTS (one a line) and logs each status but 0.
check_entry_failure_report() {
  entry=$1 board=$2 expected=$3
  for status in 0 1 3; do
    make_recorder "$WORK/kestro" "$WORK/kestro.args" "$status"
    run_cron_entry "$WORK/kestro" "$board" "$entry"
    if [ "$(cat "$WORK/kestro.args")" != "$expected" ]; then
      fail "kestro.cron: kestro was given: $(cat "$WORK/kestro.args")"
    fi
    if [ "$status" -eq 0 ]; then
      [ ! -e "$WORK/logger.args" ] ||
        fail "kestro.cron: a run that succeeded was logged: $(cat "$WORK/logger.args")"
      continue
    fi
    if [ ! -e "$WORK/logger.args" ]; then
      fail "kestro.cron: exit status $status was not logged"
    elif [ "$(sed -n 1,2p "$WORK/logger.args")" != "$(printf -- '-t\nkestro')" ] ||
        ! grep -q -F "$board: " "$WORK/logger.args" ||
        ! grep -q -F "exited abnormally with [$status]" "$WORK/logger.args"; then
      fail "kestro.cron: exit status $status logged as: $(cat "$WORK/logger.args")"
    fi
  done
}

check_cron() {
  check_cron_lines
  check_cron_failure_report
  finish
}

# --- units ------------------------------------------------------------------

# A copy of the unit with only what runs the program: no setting that
# hardens it.
unhardened() {
  grep -E '^(\[|Description=|Type=|User=|Environment=|ExecStart=)' "$1"
}

check_security() {
  for service in $SERVICES; do
    unit=$WORK/units/$(instance_name "$service")
    if systemd-analyze security --offline=yes --threshold=65 "$unit" \
        >"$WORK/security.out" 2>&1; then
      grep 'Overall exposure level' "$WORK/security.out" ||
        fail "$service: systemd-analyze gave no overall level"
    else
      fail "$service: rated worse than 6.5:"
      tail -n 3 "$WORK/security.out"
    fi
  done
  # The same rating must refuse the service without its hardening, or the
  # check above could not fail.
  mkdir "$WORK/bare"
  unhardened "$WORK/units/kestro.service" >"$WORK/bare/kestro.service"
  if systemd-analyze security --offline=yes --threshold=65 \
      "$WORK/bare/kestro.service" >/dev/null 2>&1; then
    fail "systemd-analyze passes kestro.service without its hardening too"
  fi
}

# verify prints a warning for what it does not take, but exits 0, so any
# output is a fault. The manual page is looked for in the build's copy.
verify_units() {
  if command -v man >/dev/null 2>&1; then
    mkdir -p "$WORK/man/man1"
    cp "$MAN_PAGE" "$WORK/man/man1/kestro.1"
    MANPATH=$WORK/man systemd-analyze verify "$@" 2>&1
  else
    systemd-analyze verify --man=no "$@" 2>&1
  fi
}

check_verify() {
  out=$(cd "$WORK/units" && verify_units ./*.service ./*.timer)
  [ -z "$out" ] || fail "systemd-analyze verify: $out"
  mkdir "$WORK/misspelt"
  sed 's/^ProtectSystem=/ProtectSytem=/' "$WORK/units/kestro.service" \
    >"$WORK/misspelt/kestro.service"
  out=$(cd "$WORK/misspelt" && verify_units ./kestro.service)
  [ -n "$out" ] || fail "systemd-analyze verify says nothing of a misspelt key"
}

# The words of a unit's value with systemd's quotes taken off.
unquoted() {
  sed -n "s/^$1=//p" "$2" | tr -d '"'
}

# The directory that the unit's command line trims (-C DIR or
# --directory=DIR) must be the one it may write, on a mount it waits for.
check_board_paths() {
  for service in $KESTRO_SERVICES; do
    unit=$EXAMPLES/$service
    directory=$(unquoted ExecStart "$unit" |
      sed -n -E 's/.*(-C |--directory=)([^ ]+).*/\2/p')
    [ -n "$directory" ] || fail "$service: the command line names no directory"
    [ "$(unquoted ReadWritePaths "$unit")" = "$directory" ] ||
      fail "$service: ReadWritePaths= is not $directory, the board it trims"
    [ "$(unquoted RequiresMountsFor "$unit")" = "$directory" ] ||
      fail "$service: RequiresMountsFor= is not $directory"
    [ "$(setting ProtectSystem "$unit")" = strict ] ||
      fail "$service: the file system is not read-only outside the board"
  done
  # The check of the archives writes nowhere, on the mount of the board it
  # reads.
  unit=$EXAMPLES/$VERIFY_SERVICE
  directory=$(unquoted ExecStart "$unit" | sed -n -E 's/.* -C ([^ ]+).*/\1/p')
  [ -n "$directory" ] || fail "$VERIFY_SERVICE: the command line names no directory"
  [ "$(unquoted RequiresMountsFor "$unit")" = "$directory" ] ||
    fail "$VERIFY_SERVICE: RequiresMountsFor= is not $directory"
  [ -z "$(setting ReadWritePaths "$unit")" ] ||
    fail "$VERIFY_SERVICE: it may write, but it only reads"
  [ "$(setting ProtectSystem "$unit")" = strict ] ||
    fail "$VERIFY_SERVICE: the file system is not read-only"
}

# Each unit that a unit names is one of the examples.
check_named_units() {
  for service in $KESTRO_SERVICES $VERIFY_SERVICE; do
    handler=$(setting OnFailure "$EXAMPLES/$service" |
      sed -E 's/@[^.]*\./@./')
    [ -f "$EXAMPLES/$handler" ] ||
      fail "$service: OnFailure= names $handler, which is not an example"
  done
  for timer in "$EXAMPLES"/*.timer; do
    [ -f "${timer%.timer}.service" ] ||
      fail "$(basename "$timer") starts a service that is not an example"
  done
}

# systemd-analyze rates a unit file without a running systemd from systemd
# 250 on.
need_offline_rating() {
  command -v systemd-analyze >/dev/null 2>&1 || skip "no systemd-analyze here"
  systemd-analyze --help | grep -q -e '--offline' ||
    skip "this systemd-analyze cannot rate a unit file offline"
}

check_units() {
  need_offline_rating
  install_units "$WORK/units"
  check_security
  check_verify
  check_board_paths
  check_named_units
  finish
}

# --- syscalls ---------------------------------------------------------------

# Every system call of a filter's group, the groups within it expanded.
expand_group() {
  systemd-analyze syscall-filter "$1" | sed -e '1d' -e 's/#.*//' |
    while read -r name; do
      case $name in
        '') ;;
        @*) expand_group "$name" ;;
        *) echo "$name" ;;
      esac
    done
}

# The system calls that a service's SystemCallFilter= lines let through, in
# order: an allow list, then what a ~ list takes away.
allowed_syscalls() {
  : >"$WORK/allowed"
  sed -n 's/^SystemCallFilter=//p' "$1" | while read -r filter; do
    case $filter in
      '~'*) deny=yes filter=${filter#\~} ;;
      *) deny=no ;;
    esac
    for item in $filter; do
      case $item in
        @*) expand_group "$item" ;;
        *) echo "$item" ;;
      esac
    done | sort -u >"$WORK/items"
    if [ "$deny" = yes ]; then
      comm -23 "$WORK/allowed" "$WORK/items" >"$WORK/kept"
    else
      sort -u "$WORK/allowed" "$WORK/items" >"$WORK/kept"
    fi
    mv "$WORK/kept" "$WORK/allowed"
  done
  cat "$WORK/allowed"
}

# trace NAME ARGS...: kestro's system calls, run in the scratch board (or
# the one BOARD names). In a sanitizer build the leak check's own tracer is
# left out: it is no part of the installed program.
trace() {
  name=$1
  shift
  (cd "${BOARD:-$WORK/board}" &&
    ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 \
      strace -f -qq -o "$WORK/trace.$name" "$KESTRO" "$@" </dev/null \
      >"$WORK/trace.$name.out" 2>&1)
}

# The names of the system calls in the traces given, one each.
calls_of() {
  sed -E -e 's/^[0-9]+ +//' -e 's/^([a-z0-9_]+)\(.*/\1/' -e '/^[a-z0-9_]+$/!d' \
    "$@" | sort -u
}

check_syscalls() {
  command -v systemd-analyze >/dev/null 2>&1 || skip "no systemd-analyze here"
  command -v strace >/dev/null 2>&1 || skip "no strace here"
  strace -qq -o /dev/null true 2>/dev/null || skip "strace cannot trace here"
  mkdir "$WORK/board"
  log=$WORK/board/ACTIVITY.001
  "$MAKE_LOG" --days 60 --seed 1 --out "$log" || exit 1
  # A log of another owner with an attribute, so that both are kept.
  if [ "$(id -u)" -eq 0 ]; then
    chown 65534:65534 "$log"
  fi
  setfattr -n user.kestro -v test "$log" 2>/dev/null || true
  trace dry-run -n /D30 /L1
  trace trim /D30 /L1
  # A holder that closes the log after two seconds, in place before the run
  # starts: the run waits for it.
  sleep 2 >>"$log" &
  holder=$!
  tries=0
  until [ "$(readlink "/proc/$holder/fd/1")" = "$log" ] || [ $tries -ge 100 ]; do
    sleep 0.01
    tries=$((tries + 1))
  done
  trace held /D30 /L1
  wait
  chmod a-w "$log"
  trace stop /D30 /L1
  chmod u+w "$log"
  grep -q 'Renaming' "$WORK/board/kestro.err" ||
    fail "the run on a read-only log did not stop: $(cat "$WORK/trace.stop.out")"
  # The check of the archives reads a board whose log and archives are
  # its own.
  mkdir "$WORK/archived"
  "$MAKE_LOG" --days 60 --seed 2 --out "$WORK/archived/ACTIVITY.001" || exit 1
  (cd "$WORK/archived" && "$KESTRO" --archive /D30 /L1 >/dev/null 2>&1) ||
    fail "the trim that makes an archive failed"
  BOARD=$WORK/archived trace verify --verify /L1
  grep -q ': ok$' "$WORK/trace.verify.out" ||
    fail "the check of the archive failed: $(cat "$WORK/trace.verify.out")"
  calls_of "$WORK/trace.verify" >"$WORK/used.verify"
  allowed_syscalls "$EXAMPLES/$VERIFY_SERVICE" >"$WORK/allowed.verify"
  missing=$(comm -23 "$WORK/used.verify" "$WORK/allowed.verify" | tr '\n' ' ')
  [ -z "$missing" ] || fail "$VERIFY_SERVICE: its filter refuses $missing"
  calls_of "$WORK"/trace.* >"$WORK/used"
  grep -q -x rename "$WORK/used" ||
    fail "the traces hold no rename: $(tr '\n' ' ' <"$WORK/used")"
  for service in $KESTRO_SERVICES; do
    allowed_syscalls "$EXAMPLES/$service" >"$WORK/allowed.$service"
    missing=$(comm -23 "$WORK/used" "$WORK/allowed.$service" | tr '\n' ' ')
    [ -z "$missing" ] || fail "$service: its filter refuses $missing"
  done
  echo "let through: $(tr '\n' ' ' <"$WORK/used")"
  finish
}

# --- runs -------------------------------------------------------------------

# The kestro command lines of the examples, one a line, as sh runs them:
# BOARD is the board's directory and KEEP_DAYS the days that the example
# sets. The cron.d entry's command is run whole by run_cron_entry.
# shellcheck disable=SC2016 # $BOARD and $KESTRO are for the sh that runs it
service_command() {
  sed -n 's/^ExecStart=//p' "$EXAMPLES/$1" |
    sed -e "s|^$INSTALLED |\"\$KESTRO\" |" -e 's|"%f"|"$BOARD"|g' \
        -e 's|%f|"$BOARD"|g' -e 's|/srv/bbs/logs|"$BOARD"|g'
}

# The option words of the command lines: a word that starts with - and is
# not a value of -C; --name=value gives --name.
option_words() {
  {
    cron_command | sed 's/||.*//'
    for service in $KESTRO_SERVICES $VERIFY_SERVICE; do
      service_command "$service"
    done
  } | tr ' ' '\n' | awk '
    after_c { after_c = 0; next }
    /^-C$/ { after_c = 1 }
    /^-/ { sub(/=.*/, ""); print }' | sort -u
}

# Whether kestro's --help lists the option.
listed_in_help() {
  "$KESTRO" --help | grep -q -E -e "(^|[ ,])$1([ ,=[]|$)"
}

# A board directory with three logs of 60 days each, ACTIVITY.001,
# ACTIVITY.002 and ACTIVITY.017, and a copy of the first that is not a log.
make_board() {
  mkdir -p "$1"
  for n in 001 002 017; do
    "$MAKE_LOG" --days 60 --seed "$n" --out "$1/ACTIVITY.$n" || exit 1
  done
  cp "$1/ACTIVITY.001" "$1/ACTIVITY.001.old"
}

# expect_trimmed NAME DIR LOG...: each log begins with kestro's header and
# is shorter than the untrimmed copy kept beside the board.
expect_trimmed() {
  run=$1 dir=$2
  shift 2
  for log in "$@"; do
    if ! head -n 1 "$dir/$log" | grep -q '^Activity log trimmed by Kestro'; then
      fail "$run: $log was not trimmed"
    elif [ "$(wc -l <"$dir/$log")" -ge "$(wc -l <"$dir.orig/$log")" ]; then
      fail "$run: $log kept every line"
    fi
  done
}

# run_example NAME DIR: the example's command line on the board DIR; fails
# as the run does. The cron.d entry's run fails where it logs a failure,
# which must be kestro's exit status 1. Names that begin with cron-verify
# and verify run the check of the archives, the others the trims.
run_example() {
  case $1 in
    cron*)
      entry=1
      case $1 in cron-verify*) entry=2 ;; esac
      run_cron_entry "$KESTRO" "$2" "$entry"
      cp "$WORK/cron-entry.out" "$WORK/$1.out"
      [ -e "$WORK/logger.args" ] || return 0
      grep -q -F 'exited abnormally with [1]' "$WORK/logger.args" ||
        fail "$1: logged as: $(cat "$WORK/logger.args")"
      return 1
      ;;
  esac
  service=${1%%-*}
  case $1 in verify*) service=$VERIFY_SERVICE ;; esac
  (cd / && KESTRO=$KESTRO BOARD=$2 KEEP_DAYS=$KEEP_DAYS \
     sh -c "$(service_command "$service")" >"$WORK/$1.out" 2>&1)
}

# check_example NAME BOARD_NAME: the three cases on scratch boards named
# after BOARD_NAME: every log trimmed; a read-only one failing only itself;
# no log at all failing the run and writing nothing.
check_example() {
  name=$1 failures_before=$FAILURES
  board=$WORK/$2
  make_board "$board"
  cp -R "$board" "$board.orig"
  run_example "$name" "$board" ||
    fail "$name: failed on a board of three logs: $(cat "$WORK/$name.out")"
  expect_trimmed "$name" "$board" ACTIVITY.001 ACTIVITY.002 ACTIVITY.017
  cmp -s "$board/ACTIVITY.001.old" "$board.orig/ACTIVITY.001" ||
    fail "$name: a file that is not a log was trimmed"

  locked=$board-locked
  make_board "$locked"
  cp -R "$locked" "$locked.orig"
  chmod a-w "$locked/ACTIVITY.002"
  if run_example "$name-locked" "$locked"; then
    fail "$name: succeeded although ACTIVITY.002 is read-only"
  fi
  expect_trimmed "$name-locked" "$locked" ACTIVITY.001 ACTIVITY.017
  grep -q 'Renaming ACTIVITY.\$\$\$ to ACTIVITY.002' "$locked/kestro.err" ||
    fail "$name: kestro.err does not record the read-only log"

  empty=$board-empty
  mkdir "$empty"
  if run_example "$name-empty" "$empty"; then
    fail "$name: succeeded on a board without logs"
  fi
  [ -z "$(ls -A "$empty")" ] ||
    fail "$name: wrote into a board without logs: $(ls -A "$empty")"
  [ "$FAILURES" -ne "$failures_before" ] || echo "ok   $name"
}

# check_verify_example NAME: the check on a board whose logs were trimmed
# into their archives on two nights passes, and fails on one whose archive
# ends in bytes that are no gzip member, naming it.
check_verify_example() {
  name=$1 failures_before=$FAILURES
  board=$WORK/verify-$name
  make_board "$board"
  for days in 45 30; do
    (cd "$board" && "$KESTRO" --all --archive "/D$days" >/dev/null 2>&1) ||
      fail "$name: the trims that make the archives failed"
  done
  run_example "$name" "$board" ||
    fail "$name: failed on whole archives: $(cat "$WORK/$name.out")"
  [ "$(grep -c ': ok$' "$WORK/$name.out")" -eq 3 ] ||
    fail "$name: not three whole archives: $(cat "$WORK/$name.out")"
  damaged=$(cd "$board" && ls ACTIVITY.002-*.gz)
  printf 'garbage' >>"$board/$damaged"
  if run_example "$name-damaged" "$board"; then
    fail "$name: succeeded on a damaged archive"
  fi
  grep -q -F "$damaged: " "$WORK/$name-damaged.out" &&
    grep -q 'bytes that are no gzip member at byte' "$WORK/$name-damaged.out" ||
    fail "$name: the damage is not named: $(cat "$WORK/$name-damaged.out")"
  [ "$FAILURES" -ne "$failures_before" ] || echo "ok   $name"
}

check_runs() {
  for option in $(option_words); do
    listed_in_help "$option" ||
      fail "the examples use $option, which kestro --help does not list"
  done
  [ "$FAILURES" -eq 0 ] || finish
  KEEP_DAYS=$(setting KEEP_DAYS "$EXAMPLES/kestro.cron")
  check_example cron cron
  KEEP_DAYS=$(setting Environment "$EXAMPLES/kestro.service" | sed 's/^KEEP_DAYS=//')
  check_example kestro.service service
  KEEP_DAYS=$(setting Environment "$EXAMPLES/kestro@.service" | sed 's/^KEEP_DAYS=//')
  check_example kestro@.service "board with a blank"
  check_verify_example cron-verify
  check_verify_example verify.service
  finish
}

# --- manual -----------------------------------------------------------------

# The manual page as it reads, in $WORK/man.txt.
manual_text() {
  sed -e 's/\\-/-/g' -e "s/\\\\(aq/'/g" -e 's/\\(dq/"/g' -e 's/\\e/\\/g' \
    -e 's/\\%//g' "$MAN_PAGE" >"$WORK/man.txt"
}

check_manual() {
  manual_text
  {
    for example in kestro.cron kestro.timer; do
      grep -v -e '^#' -e '^$' "$EXAMPLES/$example" | sed "s/^/$example: /"
    done
    for service in $KESTRO_SERVICES $VERIFY_SERVICE; do
      grep '^ExecStart=' "$EXAMPLES/$service" | sed "s/^/$service: /"
    done
  } >"$WORK/shown"
  while IFS= read -r entry; do
    grep -q -x -F -e "${entry#*: }" "$WORK/man.txt" ||
      fail "the manual page does not show this line of ${entry%%: *}"
  done <"$WORK/shown"
  [ -s "$WORK/shown" ] || fail "no example line to look for"
  finish
}

# --- recipes ----------------------------------------------------------------

# Each command that copies units to /etc/systemd/system, as "WHERE: FILES":
# the README's, the manual page's, and those in the units' comments.
recipes() {
  manual_text
  for source in "$README" "$WORK/man.txt" "$EXAMPLES"/*.service; do
    sed -n -E 's|^#?[[:space:]]*cp (.*) /etc/systemd/system/?$|\1|p' \
      "$source" | sed "s|^|$(basename "$source"): |"
  done
}

# check_recipe WHERE FILES: the files copied into a directory of their own,
# the built kestro in place of the installed one; every timer of the set,
# the service it starts and the units of that service's OnFailure= verify
# with nothing but the set and the system's own units.
check_recipe() {
  where=$1 files=$2
  recipe=$WORK/recipe.$((recipe_count += 1))
  mkdir "$recipe"
  # shellcheck disable=SC2086 # the recipe's words are file names
  if ! (cd "$EXAMPLES" && cp $files "$recipe/"); then
    fail "$where: cp $files: not every file is an example"
    return
  fi
  sed -i "s|$INSTALLED |$KESTRO |" "$recipe"/*
  timers=0
  for timer in "$recipe"/*.timer; do
    [ -f "$timer" ] || continue
    timers=$((timers + 1))
    timer_unit=$(instance_name "$(basename "$timer")")
    service_unit=${timer_unit%.timer}.service
    service_file=$recipe/$(basename "${timer%.timer}").service
    if [ ! -f "$service_file" ]; then
      fail "$where: cp $files: no service for $(basename "$timer")"
      continue
    fi
    units="$timer_unit $service_unit"
    for handler in $(setting OnFailure "$service_file"); do
      handler=$(echo "$handler" | sed "s/%N/${service_unit%.service}/")
      template=$(echo "$handler" | sed -E 's/@.*\./@./')
      [ -f "$recipe/$template" ] ||
        fail "$where: cp $files: OnFailure= starts $handler, not copied"
      units="$units $handler"
    done
    # shellcheck disable=SC2086 # unit names hold no blank
    if ! out=$(cd "$recipe" && SYSTEMD_UNIT_PATH="$recipe:" verify_units $units); then
      fail "$where: cp $files: systemd-analyze verify $units failed: $out"
    elif [ -n "$out" ]; then
      fail "$where: cp $files: systemd-analyze verify $units: $out"
    fi
  done
  [ "$timers" -gt 0 ] || fail "$where: cp $files: no timer in the set"
}

check_recipes() {
  command -v systemd-analyze >/dev/null 2>&1 || skip "no systemd-analyze here"
  recipe_count=0
  recipes >"$WORK/recipes"
  while IFS= read -r recipe_line; do
    check_recipe "${recipe_line%%: *}" "${recipe_line#*: }"
  done <"$WORK/recipes"
  # The README, the manual page and each service show a recipe.
  for where in "$(basename "$README")" man.txt $KESTRO_SERVICES; do
    grep -q "^$where: " "$WORK/recipes" || fail "$where shows no recipe"
  done
  # A recipe without the failure unit must fail, or the check could not.
  before=$FAILURES
  check_recipe planted "kestro@.service kestro@.timer" >"$WORK/planted.out"
  if [ "$FAILURES" -eq "$before" ]; then
    fail "a recipe without kestro-failure@.service passes"
  fi
  FAILURES=$before
  grep -q 'systemd-analyze verify' "$WORK/planted.out" ||
    fail "systemd-analyze verify passes a set without kestro-failure@.service"
  finish
}

case $CHECK in
  cron) check_cron ;;
  units) check_units ;;
  syscalls) check_syscalls ;;
  runs) check_runs ;;
  manual) check_manual ;;
  recipes) check_recipes ;;
  *) echo "unknown check: $CHECK" >&2; exit 2 ;;
esac
