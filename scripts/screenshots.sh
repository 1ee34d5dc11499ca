#!/usr/bin/env bash
# Makes the README's pictures from real runs of kestro on a pseudo-terminal:
# doc/images/activity-window.{svg,png} (a large log being trimmed) and
# doc/images/error-window.{svg,png} (a read-only log that cannot be
# replaced). Builds kestro and kestro_screenshot in build/ first. Needs
# libvterm (scripts/install-deps.sh), rsvg-convert and the DejaVu fonts; as
# root it installs the last two, otherwise it prints the command to run.
# Not part of the tests.
#   scripts/screenshots.sh
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh librsvg2-bin fonts-dejavu-core

cmake -S . -B build >/dev/null
if ! cmake --build build -j "$(nproc 2>/dev/null || echo 2)" \
    --target kestro kestro_screenshot; then
  echo "kestro_screenshot is built only where libvterm is found:" \
       "run scripts/install-deps.sh" >&2
  exit 1
fi

mkdir -p doc/images
for mode in activity error; do
  svg=doc/images/$mode-window.svg
  build/tests/kestro_screenshot "$mode" build/run/kestro "$svg"
  rsvg-convert --format png --output "${svg%.svg}.png" "$svg"
  echo "Wrote $svg and ${svg%.svg}.png"
done
