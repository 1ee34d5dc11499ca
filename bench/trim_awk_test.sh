#!/bin/sh
# Checks the awk peer against hand-made logs: what it keeps, how it reads
# lines, and that it replaces the log only when it succeeds.
#   sh trim_awk_test.sh path/to/trim.awk
set -u
TRIM_AWK="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
export LC_ALL=C
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
FAILURES=0

H79=$(printf '%079d' 0 | tr 0 -)
call() { printf 'JOHN SMITH from DALLAS, TX called at 10:00 at 2400 bps on %s' "$1"; }
crlf() { printf '%s\r\n' "$@"; }
header() {
  y=${1%????}; md=${1#????}
  crlf "Activity log trimmed by Kestro v3.01 on ${md%??}/${md#??}/${y#??}" "$H79"
}

# trims $WORK/<name>/ACTIVITY.001 (already written) and compares it with
# $WORK/<name>/expected
trim_and_compare() {
  name=$1 today=$2 days=$3
  dir=$WORK/$name
  (cd "$dir" && awk -v days="$days" -v today="$today" -f "$TRIM_AWK" ACTIVITY.001)
  status=$?
  if [ "$status" -ne 0 ]; then
    echo "FAIL $name: exit status $status"; FAILURES=$((FAILURES + 1)); return
  fi
  if ! cmp -s "$dir/expected" "$dir/ACTIVITY.001"; then
    echo "FAIL $name: trimmed log differs"
    od -c "$dir/ACTIVITY.001" | head -20
    FAILURES=$((FAILURES + 1)); return
  fi
  if [ -e "$dir/ACTIVITY.001.new" ]; then
    echo "FAIL $name: temporary file left"; FAILURES=$((FAILURES + 1)); return
  fi
  echo "ok   $name"
}

# case NAME TODAY DAYS: reads the log from fd 3 and the kept lines from fd 4
case_of() {
  mkdir -p "$WORK/$1"
  cat <&3 > "$WORK/$1/ACTIVITY.001"
  { header "$2"; cat <&4; } > "$WORK/$1/expected"
  trim_and_compare "$@"
}

# The cutoff is 08/03/91: that day is dropped, the next kept, and the rest
# copied whatever its dates.
case_of worked-example 19910810 7 \
  3<<IN 4<<OUT
$(crlf banner other "$(call 07/30/91)" activity "$H79" "$(call 08/03/91)" "$H79" \
       "$(call 08/04/91)" activity "$H79" "$(call 08/01/91)" "$H79")
IN
$(crlf "$(call 08/04/91)" activity "$H79" "$(call 08/01/91)" "$H79")
OUT

case_of only-first-line 19910810 7 3<<IN 4</dev/null
$(crlf banner)
IN

case_of empty-log 19910810 7 3</dev/null 4</dev/null

case_of no-sessions 19910810 7 3<<IN 4</dev/null
$(crlf banner one two "$H79")
IN

case_of all-sessions-old 19910810 7 3<<IN 4</dev/null
$(crlf banner "$(call 07/01/91)" a "$H79" "$(call 08/02/91)" "$H79")
IN

# A dropped session without its separator swallows the sessions behind it
# up to the next separator.
case_of missing-separator 19910810 7 3<<IN 4<<OUT
$(crlf banner "$(call 07/30/91)" a "$(call 08/05/91)" b "$H79" "$(call 08/06/91)" "$H79")
IN
$(crlf "$(call 08/06/91)" "$H79")
OUT

case_of unusable-dates-are-dropped 19910810 7 3<<IN 4<<OUT
$(crlf banner "X at 2400 BPS ON 08/09/91" "$(call '08/09/91 ')" "$H79" \
       "$(call 13/45/91)" "$H79" "$(call 09/31/91)" "$H79" "$(call 02/29/93)" "$H79" "$(call 08/0x/91)" "$H79" "$(call ' 8/ 9/91')" "$H79")
IN
$(crlf "$(call ' 8/ 9/91')" "$H79")
OUT

# Line 1 is dropped unread, even when it is a session line.
case_of first-line-is-dropped 19910810 7 3<<IN 4<<OUT
$(crlf "$(call 08/09/91)" a "$(call 08/10/91)" "$H79")
IN
$(crlf "$(call 08/10/91)" "$H79")
OUT

# Any line holding 25 hyphens ends a skipped session.
case_of short-separator 19910810 7 3<<IN 4<<OUT
$(crlf banner "$(call 07/30/91)" "-- -------------------------x" "$(call 08/09/91)" "$H79")
IN
$(crlf "$(call 08/09/91)" "$H79")
OUT

# 2000 is a leap year: in the window of 1991 "00" is 2000, not 1900.
case_of leap-day-2000 19910810 7 3<<IN 4<<OUT
$(crlf banner "$(call 02/29/00)" "$H79")
IN
$(crlf "$(call 02/29/00)" "$H79")
OUT

# In the window of 2090 "00" is 2100, which is no leap year.
case_of no-leap-day-2100 20900310 7 3<<IN 4<<OUT
$(crlf banner "$(call 02/29/00)" "$H79" "$(call 03/09/90)" "$H79")
IN
$(crlf "$(call 03/09/90)" "$H79")
OUT

# A "bps on" line too short for a date reads as the 1st of this month.
case_of short-session-line 19910805 7 3<<IN 4<<OUT
$(crlf banner "bps on" a "$H79")
IN
$(crlf "bps on" a "$H79")
OUT

case_of two-digit-year-window 20261222 30 3<<IN 4<<OUT
$(crlf banner "$(call 12/30/46)" "$H79" "$(call 01/01/45)" "$H79")
IN
$(crlf "$(call 01/01/45)" "$H79")
OUT

case_of across-new-year 20270105 30 3<<IN 4<<OUT
$(crlf banner "$(call 12/06/26)" "$H79" "$(call 12/07/26)" "$H79")
IN
$(crlf "$(call 12/07/26)" "$H79")
OUT

case_of own-output-keeps-one-header 19910810 7 3<<IN 4<<OUT
$(header 19910809; crlf "$(call 08/09/91)" "$H79")
IN
$(crlf "$(call 08/09/91)" "$H79")
OUT

LONG=$(printf '%0300d' 7)
case_of long-lines-cut-to-255 19910810 7 3<<IN 4<<OUT
$(crlf banner "$(call 08/09/91)$LONG" "$H79" "$(call 08/09/91)" "$LONG" "$H79")
IN
$(crlf "$(call 08/09/91)" "$(printf '%0255d' 0)" "$H79")
OUT

# A CR alone, an LF alone and CR LF each end a line, and the last line needs
# no line end.
mkdir -p "$WORK/line-ends"
printf 'banner\r%s\ra\nb\r\r\n\n%s' "$(call 08/09/91)" "$H79" > "$WORK/line-ends/ACTIVITY.001"
{ header 19910810; printf '%s\r\na\r\nb\r\n\r\n\r\n%s\r\n' "$(call 08/09/91)" "$H79"; } \
  > "$WORK/line-ends/expected"
trim_and_compare line-ends 19910810 7

# A Ctrl-Z inside the log is a character of its line; only the run at the
# very end ends the log.
mkdir -p "$WORK/ctrl-z"
printf 'banner\r\n%s\r\nact\032shown\r\n\032%s\r\nlast\032\032' "$(call 08/09/91)" "$H79" \
  > "$WORK/ctrl-z/ACTIVITY.001"
{ header 19910810; crlf "$(call 08/09/91)" "act$(printf '\032')shown" \
    "$(printf '\032')$H79" last; } > "$WORK/ctrl-z/expected"
trim_and_compare ctrl-z 19910810 7
mkdir -p "$WORK/ctrl-z-after-line-end"
printf 'banner\r\n%s\r\n%s\r\n\032\032' "$(call 08/09/91)" "$H79" \
  > "$WORK/ctrl-z-after-line-end/ACTIVITY.001"
{ header 19910810; crlf "$(call 08/09/91)" "$H79"; } \
  > "$WORK/ctrl-z-after-line-end/expected"
trim_and_compare ctrl-z-after-line-end 19910810 7

# Failures leave everything as it was and say so in the exit status.
expect_failure() {
  name=$1; shift
  dir=$WORK/$name
  mkdir -p "$dir"
  crlf banner "$(call 08/09/91)" "$H79" > "$dir/ACTIVITY.001"
  cp "$dir/ACTIVITY.001" "$dir/before"
  if (cd "$dir" && awk "$@" -f "$TRIM_AWK" ACTIVITY.00$log_digit 2>/dev/null); then
    echo "FAIL $name: succeeded"; FAILURES=$((FAILURES + 1)); return
  fi
  if ! cmp -s "$dir/before" "$dir/ACTIVITY.001" || [ -n "$(find "$dir" -name '*.new')" ]; then
    echo "FAIL $name: files changed"; FAILURES=$((FAILURES + 1)); return
  fi
  echo "ok   $name"
}
log_digit=2 expect_failure missing-log -v days=7
log_digit=1 expect_failure bad-days -v days=x
log_digit=1 expect_failure too-many-days -v days=32768
log_digit=1 expect_failure bad-today -v days=7 -v today=1991-08-10

[ "$FAILURES" -eq 0 ] || { echo "$FAILURES case(s) failed"; exit 1; }
