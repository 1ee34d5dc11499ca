#!/usr/bin/env bash
# Makes the README's pictures from real runs of kestro on a pseudo-terminal:
# doc/images/activity-window.{svg,png} (a large log in the middle of its
# trim) and doc/images/error-window.{svg,png} (a read-only log that cannot be
# replaced). Builds kestro, kestro_slow_reads and kestro_screenshot
# (tools/screenshot) in build/ first. Needs libvterm and GoogleTest for the tool, rsvg-convert and
# the DejaVu fonts for the pictures; as root it installs them, otherwise it
# prints the command to run. Not part of the tests; it takes a few seconds.
#   scripts/screenshots.sh
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/install-deps.sh librsvg2-bin fonts-dejavu-core

cmake -S . -B build >/dev/null
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" \
  --target kestro kestro_slow_reads kestro_screenshot >/dev/null

# The activity window is taken in the middle of the pass, which on a fast
# disk lasts only a few frames: the program's test build with slowed reads
# (tests/pty/kestro_slow_reads.cc) makes it last seconds.
mkdir -p doc/images
for mode in activity error; do
  svg=doc/images/$mode-window.svg
  binary=build/run/kestro
  [ "$mode" = error ] || binary=build/tests/kestro_slow_reads
  build/tools/screenshot/kestro_screenshot "$mode" "$binary" "$svg"
  rsvg-convert --format png --output "${svg%.svg}.png" "$svg"
  echo "Wrote $svg and ${svg%.svg}.png"
done
