#!/usr/bin/env bash
# Renders the application icon's PNG sizes from its SVG into data/icons/hicolor/. The PNGs are kept
# in the repository, so building needs no SVG renderer; run this after changing the SVG
# (needs rsvg-convert from the Debian package librsvg2-bin).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
icons=$root/data/icons/hicolor
svg=$icons/scalable/apps/com.halvorn.Vellumo.svg
for size in 16 22 24 32 48 64 128 256; do
  dir=$icons/${size}x${size}/apps
  mkdir -p "$dir"
  rsvg-convert --width "$size" --height "$size" "$svg" --output "$dir/com.halvorn.Vellumo.png"
done
