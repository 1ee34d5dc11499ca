#!/bin/sh
# Runs the commands of the scheduling examples (the cron.d file and the
# systemd service) on a scratch board, with the built kestro in place of the
# installed one, and checks that the manual page shows them as they are.
#   sh scheduling_examples_test.sh KESTRO MAKE_LOG EXAMPLES_DIR MAN_PAGE
set -u
KESTRO=$1 MAKE_LOG=$2 EXAMPLES=$3 MAN_PAGE=$4
INSTALLED=/usr/bin/kestro
export LC_ALL=C
WORK=$(mktemp -d)
trap 'chmod -R u+w "$WORK"; rm -rf "$WORK"' EXIT
FAILURES=0

fail() {
  echo "FAIL $*"
  FAILURES=$((FAILURES + 1))
}

# The value of NAME=value in an example.
setting() {
  sed -n "s/^$1=//p" "$2"
}

# The shell command of the cron.d entry: what follows the five time fields
# and the user.
cron_command() {
  sed -E -n 's/^[0-9*][^ ]* +[^ ]+ +[^ ]+ +[^ ]+ +[^ ]+ +[^ ]+ +//p' \
    "$EXAMPLES/kestro.cron"
}

# The script that the service gives to sh -c, as written in the unit.
service_exec() {
  sed -n "s/^ExecStart=\/bin\/sh -c '\(.*\)'\$/\1/p" "$EXAMPLES/kestro.service"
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

# run_example NAME DIR SCRIPT: runs SCRIPT in the board DIR the way the
# example's scheduler would, with KEEP_DAYS as the example sets it.
run_example() {
  case $3 in
    *"$INSTALLED "*) ;;
    *) fail "$1: does not run $INSTALLED" ;;
  esac
  (cd "$2" && KESTRO=$KESTRO BOARD=$2 KEEP_DAYS=$KEEP_DAYS \
     sh -c "$(printf '%s' "$3" | sed "s|$INSTALLED |\"\$KESTRO\" |g")" \
     >"$WORK/$1.out" 2>&1)
}

# expect_trimmed NAME DIR LOG...: each log begins with kestro's header and
# is shorter than the untrimmed copy kept beside the board.
expect_trimmed() {
  run=$1 dir=$2
  shift 2
  for log in "$@"; do
    if ! head -n 1 "$dir/$log" | grep -q '^Activity log trimmed by Kestro'; then
      fail "$run: $log was not trimmed"
    elif [ "$(wc -l < "$dir/$log")" -ge "$(wc -l < "$dir.orig/$log")" ]; then
      fail "$run: $log kept every line"
    fi
  done
}

check_example() {
  name=$1 script=$2
  board=$WORK/$name
  make_board "$board"
  cp -R "$board" "$board.orig"
  if ! run_example "$name" "$board" "$script"; then
    fail "$name: failed on a board of three logs:"
    cat "$WORK/$name.out"
  fi
  expect_trimmed "$name" "$board" ACTIVITY.001 ACTIVITY.002 ACTIVITY.017
  if ! cmp -s "$board/ACTIVITY.001.old" "$board.orig/ACTIVITY.001"; then
    fail "$name: a file that is not a log was trimmed"
  fi

  # A log that cannot be replaced fails the run; the others are trimmed.
  locked=$WORK/$name-locked
  make_board "$locked"
  cp -R "$locked" "$locked.orig"
  chmod a-w "$locked/ACTIVITY.002"
  if run_example "$name-locked" "$locked" "$script"; then
    fail "$name: succeeded although ACTIVITY.002 is read-only"
  fi
  expect_trimmed "$name-locked" "$locked" ACTIVITY.001 ACTIVITY.017
  if ! grep -q 'Renaming ACTIVITY.\$\$\$ to ACTIVITY.002' "$locked/kestro.err"; then
    fail "$name: kestro.err does not record the read-only log"
  fi

  # A board without logs is left as it is.
  empty=$WORK/$name-empty
  mkdir "$empty"
  if ! run_example "$name-empty" "$empty" "$script"; then
    fail "$name: failed on a board without logs"
  fi
  if [ -n "$(ls -A "$empty")" ]; then
    fail "$name: wrote into a board without logs: $(ls -A "$empty")"
  fi
  echo "ok   $name"
}

KEEP_DAYS=$(setting KEEP_DAYS "$EXAMPLES/kestro.cron")
[ -n "$KEEP_DAYS" ] || fail "kestro.cron sets no KEEP_DAYS"
[ -n "$(setting BOARD "$EXAMPLES/kestro.cron")" ] || fail "kestro.cron sets no BOARD"
check_example cron "$(cron_command)"

KEEP_DAYS=$(sed -n 's/^Environment=KEEP_DAYS=//p' "$EXAMPLES/kestro.service")
[ -n "$KEEP_DAYS" ] || fail "kestro.service sets no KEEP_DAYS"
# systemd expands "$NAME" itself and passes "$$" on as "$".
case $(service_exec | sed 's/\$\$//g') in
  *'$'*) fail "kestro.service: a single \$ is expanded by systemd" ;;
esac
check_example service "$(service_exec | sed 's/\$\$/$/g')"

# The manual page shows every setting and command line of the examples.
sed -e 's/\\-/-/g' -e "s/\\\\(aq/'/g" -e 's/\\(dq/"/g' -e 's/\\e/\\/g' \
  "$MAN_PAGE" > "$WORK/man.txt"
for example in kestro.cron kestro.service kestro.timer; do
  grep -v -e '^#' -e '^$' "$EXAMPLES/$example" | while IFS= read -r line; do
    if ! grep -q -x -F -e "$line" "$WORK/man.txt"; then
      echo "FAIL the manual page does not show this line of $example: $line"
      echo x >> "$WORK/missing"
    fi
  done
done
[ -e "$WORK/missing" ] && FAILURES=$((FAILURES + 1))

echo "$FAILURES failed"
[ "$FAILURES" -eq 0 ]
