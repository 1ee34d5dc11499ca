#!/bin/sh
# Writes a sample activity log, ACTIVITY.001 with about 60 days of caller
# sessions ending today, into a scratch directory (default scratch/sample in
# the repository, or the directory given). Brings the generator and kestro
# in build/ up to date first (KESTRO_BUILD chooses another build directory).
# A build directory that is not yet configured is configured without the
# tests, so that the build set of scripts/install-deps.sh is all it needs.
#   scripts/sample.sh [DIRECTORY]
set -eu
REPO=$(cd "$(dirname "$0")/.." && pwd)
DIR=${1:-$REPO/scratch/sample}
BUILD=${KESTRO_BUILD:-$REPO/build}

# What the build needs, as scripts/install-deps.sh lists it (installed as
# root, otherwise the command is printed).
"$REPO/scripts/install-deps.sh" --build
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  cmake -S "$REPO" -B "$BUILD" -DKESTRO_TESTS=OFF >/dev/null
fi
cmake --build "$BUILD" -j4 --target kestro_make_log kestro

mkdir -p "$DIR"
"$BUILD/bench-tools/kestro_make_log" --days 60 --seed 1 --out "$DIR/ACTIVITY.001"
echo "Wrote $DIR/ACTIVITY.001: $(wc -l < "$DIR/ACTIVITY.001") lines," \
     "sessions from $(date -d '-59 days' +%m/%d/%y) to $(date +%m/%d/%y)."
