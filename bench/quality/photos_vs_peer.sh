#!/usr/bin/env bash
# Picture quality on real photos: the fixed ramps and the font ramp in
# Tahoma 8, Arial 10 and DejaVu Sans 9, and jp2a --invert drawn in DejaVu Sans
# Mono 9 points (12 px), all at the same block width, scored by ramp_quality.
#
# The photos are six of the sample pictures in Debian's python3-skimage
# (camera, chelsea and coffee CC0; astronaut, rocket and coins without known
# copyright restrictions, as the package's data fetchers note). The package is
# only downloaded and unpacked into a cache folder, never installed.
#
# Fair comparison: every text is drawn as the browser shows it, black on
# white, and scored on the same grid. jp2a gets as many columns as fit the
# block width at the monospaced advance, and picks its rows itself for cells
# twice as tall as wide (the mono cell here is 7.22 x 14 px); the scorer
# stretches every drawn text onto the picture's grid, so the small difference
# in proportions does not count, only the detail and the tones.
#
# Usage: bench/quality/photos_vs_peer.sh [build folder] [block width px] [grid samples across]
# Needs jp2a, apt-get (download only) and dpkg-deb.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${1:-build}
block=${2:-640}
grid=${3:-64}
quality="$build/bench/quality/ramp_quality"
convert="$build/cli/textoril-convert"
cache=${XDG_CACHE_HOME:-$HOME/.cache}/textoril-photos
photos=(camera.png astronaut.png chelsea.png coffee.png coins.png rocket.jpg)

missing=0
for p in "${photos[@]}"; do [[ -f "$cache/$p" ]] || missing=1; done
if (( missing )); then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  (cd "$work" && apt-get download python3-skimage >/dev/null && dpkg-deb -x python3-skimage_*.deb unpacked)
  mkdir -p "$cache"
  for p in "${photos[@]}"; do cp "$work"/unpacked/usr/lib/python3/dist-packages/skimage/data/"$p" "$cache/"; done
fi
paths=()
for p in "${photos[@]}"; do paths+=("$cache/$p"); done

echo "== Textoril, fixed and font ramps"
"$quality" --grid "$grid" --block-width "$block" "${paths[@]}" 2>/dev/null

echo "== jp2a --invert in DejaVu Sans Mono 12 px"
advance=$("$convert" --glyph-widths --font "DejaVu Sans Mono" --points 9 --ramp font | awk '$1 == "77" { print $2 }')
columns=$(awk -v b="$block" -v a="$advance" 'BEGIN { print int(b / a) }')
echo "block width $block px, mono advance $advance px: $columns columns"
text=$(mktemp)
for p in "${paths[@]}"; do
  jp2a --invert --width="$columns" "$p" >"$text"
  "$quality" --grid "$grid" --text "$text" --font "DejaVu Sans Mono:9" "$p" 2>/dev/null | tail -n 1
done | tee /dev/stderr | awk '{ s += $(NF - 1); c += $NF; n++ } END { printf "jp2a mean ssim %.4f corr %.4f over %d photos\n", s / n, c / n, n }'
rm -f "$text"
