#!/usr/bin/env bash
# The window with a large picture: for each tone mode at size 100 and 50, the
# event loop's longest block while loading and while converting (target:
# 50 ms) and the peak memory against 1.5 x the picture's RGBA size plus twice
# the text. One process per line, one after the other (peaks of several GB).
# usage: window_responsiveness.sh [BUILD_DIR] [PICTURE]
#   Without PICTURE a 12000 x 9000 PNG of rings and stripes is made in /tmp.
set -euo pipefail
build=${1:-build}
picture=${2:-}
program=$build/bench/ui/window_responsiveness
export QT_QPA_PLATFORM=offscreen
if [ -z "$picture" ]; then
  picture=$(mktemp --suffix=.png)
  trap 'rm -f "$picture"' EXIT
  "$program" --make "$picture" 12000 9000
fi
for mode in fixed font shape; do
  for size in 100 50; do
    "$program" "$picture" "$mode" "$size"
  done
done
