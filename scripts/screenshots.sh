#!/usr/bin/env bash
# Makes the README's pictures from real runs of kestro on a pseudo-terminal:
# doc/images/activity-window.{svg,png} (a large log being trimmed) and
# doc/images/error-window.{svg,png} (a read-only log that cannot be
# replaced). Builds kestro and kestro_screenshot (tools/screenshot) in
# build/ first. Needs libvterm and GoogleTest for the tool, rsvg-convert and
# the DejaVu fonts for the pictures; as root it installs them, otherwise it
# prints the command to run. Not part of the tests; it takes a few seconds.
#   scripts/screenshots.sh
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/install-deps.sh librsvg2-bin fonts-dejavu-core

cmake -S . -B build >/dev/null
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" \
  --target kestro kestro_screenshot >/dev/null

mkdir -p doc/images
for mode in activity error; do
  svg=doc/images/$mode-window.svg
  build/tools/screenshot/kestro_screenshot "$mode" build/run/kestro "$svg"
  rsvg-convert --format png --output "${svg%.svg}.png" "$svg"
  echo "Wrote $svg and ${svg%.svg}.png"
done
