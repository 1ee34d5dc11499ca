#!/bin/sh
# Trims the same logs with kestro and with the awk peer and expects the two
# new logs to be identical byte for byte, so that the benchmark compares
# programs that do the same work.
#   sh peer_test.sh path/to/kestro path/to/kestro_make_log path/to/trim.awk
set -u
absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
KESTRO=$(absolute "$1") MAKE_LOG=$(absolute "$2") TRIM_AWK=$(absolute "$3")
export LC_ALL=C
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
FAILURES=0
H79=$(printf '%079d' 0 | tr 0 -)

# A log whose awkward lines meet the trimmers in scan mode (behind a block
# of old sessions) for /D2 and /D30, and in copy mode for /D30, and that
# ends at a Ctrl-Z.
awkward_log() {
  "$MAKE_LOG" --days 10 --end "$(date -d '-100 days' +%Y-%m-%d)" --seed 5
  today=$(date +%m/%d/%y)
  printf 'X called at 10:00 at 2400 BPS ON %s\r\n' "$today"
  printf 'X called at 10:00 at 2400 bps on %s \r\n%s\r\n' "$today" "$H79"
  printf 'X called at 10:00 at 2400 bps on 01/01/46\r\n%s\r\n' "$H79"
  printf 'short bps on\r\n%s\r\n' "$H79"
  printf 'bps on\r\n%0300d\r\nbare\nLF\r\rCR\r\r\n%s\r\n' 0 "$H79"
  "$MAKE_LOG" --days 3 --seed 6 | tail -c +60
  printf 'after\032behind\r\n'
}

# compare NAME DAYS: trims $WORK/NAME.log both ways for /D<DAYS>
compare() {
  name=$1 days=$2
  for tool in kestro awk; do
    mkdir -p "$WORK/$name-$days/$tool"
    cp "$WORK/$name.log" "$WORK/$name-$days/$tool/ACTIVITY.001"
  done
  before=$(date +%Y%m%d)
  (cd "$WORK/$name-$days/kestro" && "$KESTRO" /D"$days" /L1 >/dev/null 2>&1)
  kestro_status=$?
  (cd "$WORK/$name-$days/awk" && awk -v days="$days" -v today="$before" \
    -f "$TRIM_AWK" ACTIVITY.001)
  awk_status=$?
  if [ "$(date +%Y%m%d)" != "$before" ]; then
    echo "skip $name /D$days: the date changed during the run"; return
  fi
  if [ "$kestro_status" -ne 0 ] || [ "$awk_status" -ne 0 ]; then
    echo "FAIL $name /D$days: kestro exit $kestro_status, awk exit $awk_status"
    FAILURES=$((FAILURES + 1)); return
  fi
  if ! cmp "$WORK/$name-$days/kestro/ACTIVITY.001" \
           "$WORK/$name-$days/awk/ACTIVITY.001"; then
    echo "FAIL $name /D$days: the new logs differ"
    FAILURES=$((FAILURES + 1)); return
  fi
  lines=$(wc -l < "$WORK/$name-$days/kestro/ACTIVITY.001")
  echo "ok   $name /D$days ($lines lines kept)"
}

"$MAKE_LOG" --days 60 --seed 1 --out "$WORK/plain.log" || exit 1
"$MAKE_LOG" --days 400 --bytes 8M --seed 2 --out "$WORK/sized.log" || exit 1
awkward_log > "$WORK/awkward.log" || exit 1
for days in 0 1 30 59 60 32767; do compare plain "$days"; done
for days in 30 390; do compare sized "$days"; done
for days in 0 2 30; do compare awkward "$days"; done

[ "$FAILURES" -eq 0 ] || { echo "$FAILURES comparison(s) failed"; exit 1; }
