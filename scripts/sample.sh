#!/bin/sh
# Writes a sample activity log, ACTIVITY.001 with about 60 days of caller
# sessions ending today, into a scratch directory (default scratch/sample in
# the repository, or the directory given). Builds the generator and kestro
# in build/ first if they are missing (KESTRO_BUILD chooses another build
# directory).
#   scripts/sample.sh [DIRECTORY]
set -eu
REPO=$(cd "$(dirname "$0")/.." && pwd)
DIR=${1:-$REPO/scratch/sample}
BUILD=${KESTRO_BUILD:-$REPO/build}
MAKE_LOG=$BUILD/bench-tools/kestro_make_log

if [ ! -x "$MAKE_LOG" ] || [ ! -x "$BUILD/run/kestro" ]; then
  cmake -S "$REPO" -B "$BUILD"
  cmake --build "$BUILD" -j4 --target kestro_make_log kestro
fi

mkdir -p "$DIR"
"$MAKE_LOG" --days 60 --seed 1 --out "$DIR/ACTIVITY.001"
echo "Wrote $DIR/ACTIVITY.001: $(wc -l < "$DIR/ACTIVITY.001") lines," \
     "sessions from $(date -d '-59 days' +%m/%d/%y) to $(date +%m/%d/%y)."
