#!/bin/sh
# Checks the bench's timer on small commands: the exit status it passes on,
# the redirections and the directory, the pseudo-terminal and the bytes it
# counts there, the peak memory of the command's children, and that the
# memory it settles before the command is not counted as the command's.
# No figure of time is checked.
#   sh run_timer_test.sh path/to/kestro_run_timer
set -u
TIMER="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
FAILURES=0

fail() {
  echo "FAIL $1"
  FAILURES=$((FAILURES + 1))
}

# field N REPORT: the Nth field of a report line
field() { echo "$2" | cut -d ' ' -f "$1"; }

# Exit status, plain and of a command killed by a signal: the timer's own
# and the report's fifth field.
for row in "exit 3:3" "kill -TERM \$\$:143" "true:0"; do
  script=${row%:*} want=${row##*:}
  report=$("$TIMER" -- sh -c "$script")
  got=$?
  if [ "$got" != "$want" ] || [ "$(field 5 "$report")" != "$want" ]; then
    fail "sh -c '$script': exit $got, report '$report', expected $want"
  fi
done
report=$("$TIMER" -- "$WORK/no-such-command" 2> /dev/null)
[ $? -eq 127 ] || fail "a command that cannot run: not exit 127 ($report)"

# The directory and the redirections apply to the command.
mkdir "$WORK/dir"
printf 'input\n' > "$WORK/in"
"$TIMER" --cwd "$WORK/dir" --in "$WORK/in" --out "$WORK/out" \
  --err "$WORK/err" -- sh -c 'pwd; cat; echo oops >&2' > /dev/null
[ "$(cat "$WORK/out")" = "$(cd "$WORK/dir" && pwd)
input" ] || fail "--cwd, --in, --out: got '$(cat "$WORK/out")'"
[ "$(cat "$WORK/err")" = oops ] || fail "--err: got '$(cat "$WORK/err")'"

# The pseudo-terminal: its size, the command's standard streams and its
# controlling terminal; every byte sent is counted and logged.
report=$("$TIMER" --pty 80x25 --pty-log "$WORK/terminal" -- sh -c \
  'stty size; test -t 0 && test -t 1 && test -t 2 && echo streams;
   exec < /dev/tty && echo controlling')
expected=$(printf '25 80\r\nstreams\r\ncontrolling\r\n')
[ "$(cat "$WORK/terminal")" = "$expected" ] ||
  fail "--pty: the terminal got '$(cat "$WORK/terminal")'"
[ "$(field 6 "$report")" = "$(wc -c < "$WORK/terminal" | tr -d ' ')" ] ||
  fail "--pty: report '$report' does not count the $(wc -c < "$WORK/terminal") bytes"
[ "$(field 6 "$("$TIMER" -- true)")" = 0 ] ||
  fail "without --pty, bytes were counted"
# More than the terminal's buffer holds, written before anything is read.
report=$("$TIMER" --pty 80x25 -- sh -c 'head -c 300000 /dev/zero | tr "\0" x')
[ "$(field 6 "$report")" = 300000 ] || fail "--pty, 300000 bytes: '$report'"

# Peak memory includes a grandchild's; the settled memory is not counted.
report=$("$TIMER" --err /dev/null -- sh -c \
  'dd if=/dev/zero of=/dev/null bs=100M count=1; true')
[ "$(field 4 "$report")" -ge 90000 ] ||
  fail "a grandchild holding 100 MB: peak $(field 4 "$report") KiB"
report=$("$TIMER" --settle 0.25 -- true)
[ "$(field 4 "$report")" -lt 65536 ] ||
  fail "--settle 0.25: the command's peak is $(field 4 "$report") KiB"

# Bad invocations are refused with status 2 and nothing run.
for arguments in "--settle -1 -- true" "--settle x -- true" \
    "--pty 80 -- true" "--pty 0x25 -- true" "--pty-log f -- true" \
    "--cwd /" "-- " "--bogus 1 -- true"; do
  # shellcheck disable=SC2086  # the row is split into arguments on purpose
  (cd "$WORK" && "$TIMER" $arguments > /dev/null 2>&1)
  [ $? -eq 2 ] || fail "'$arguments' was not refused with status 2"
done
[ ! -e "$WORK/f" ] || fail "a refused --pty-log created its file"

[ "$FAILURES" -eq 0 ] || { echo "$FAILURES check(s) failed"; exit 1; }
echo "ok   kestro_run_timer"
