#!/bin/sh
# Builds Kestro, writes the sample log, shows what a trim to the last 30
# days would do (kestro -n /D30 /L1) and then does it: kestro /D30 /L1 in
# the scratch directory (default scratch/sample); last, the first lines of
# the trimmed ACTIVITY.001 and kestro's exit code.
# As root it first installs what the build needs and the machine lacks (the
# build set of scripts/install-deps.sh). A new build directory is
# configured without the tests (scripts/test.sh adds them and installs what
# they need).
#   scripts/demo.sh [DIRECTORY]
set -eu
REPO=$(cd "$(dirname "$0")/.." && pwd)
DIR=${1:-$REPO/scratch/sample}
BUILD=${KESTRO_BUILD:-$REPO/build}
export KESTRO_BUILD="$BUILD"

"$REPO/scripts/sample.sh" "$DIR"

cd "$DIR"
# Kept for after the trim, whose display would clear it from a terminal.
report=$("$BUILD/run/kestro" -n /D30 /L1)
status=0
"$BUILD/run/kestro" /D30 /L1 || status=$?
echo
echo "What kestro -n /D30 /L1 said beforehand, changing nothing:"
echo "$report"
echo
echo "First lines of the trimmed $DIR/ACTIVITY.001:"
head -n 12 ACTIVITY.001 | tr -d '\r'
echo
echo "kestro /D30 /L1 exited with status $status"
exit "$status"
