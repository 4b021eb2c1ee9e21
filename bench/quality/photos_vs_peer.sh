#!/usr/bin/env bash
# Picture quality on real photos: the fixed ramps, the font ramp and the
# shape layout in Tahoma 8, Arial 10 and DejaVu Sans 9, and two peers drawn
# in DejaVu Sans Mono 9 points (12 px): jp2a --invert (a monospaced tone
# ramp) and chafa --format symbols --symbols ascii -c none --invert (each cell
# matched against glyph shapes), all at the same block width, scored by
# ramp_quality at two scales: coarse (10 px samples) and fine (4 px samples,
# about a glyph).
#
# The photos are six of the sample pictures in Debian's python3-skimage
# (camera, chelsea and coffee CC0; astronaut, rocket and coins without known
# copyright restrictions, as the package's data fetchers note). The package is
# only downloaded and unpacked into a cache folder, never installed.
#
# Fair comparison: every text is drawn as the browser shows it, black on
# white, and scored on the same grid. The peers get as many columns as fit the
# block width at the monospaced advance (--invert: dark ink on a light page);
# jp2a picks its rows for cells twice as tall as wide, chafa is told the mono
# cell's proportions; the scorer stretches every drawn text onto the picture's
# grid, so small differences in proportions do not count, only the detail and
# the tones.
#
# Usage: bench/quality/photos_vs_peer.sh [build folder] [block width px]
# Needs jp2a, chafa, apt-get (download only) and dpkg-deb.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${1:-build}
block=${2:-960}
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

advance=$("$convert" --glyph-widths --font "DejaVu Sans Mono" --points 9 --ramp font | awk '$1 == "77" { print $2 }')
lineHeight=$("$convert" --glyph-widths --font "DejaVu Sans Mono" --points 9 | awk '$1 == "lineHeight" { print $2 }')
columns=$(awk -v b="$block" -v a="$advance" 'BEGIN { print int(b / a) }')
ratio=$(awk -v a="$advance" -v h="$lineHeight" 'BEGIN { printf "%.4f", a / h }')
text=$(mktemp)
trap 'rm -f "$text"' EXIT

# A peer's text per photo, scored in the mono font; prints the mean.
score_peer() {
  local name=$1 grid=$2
  shift 2
  for p in "${paths[@]}"; do
    "$@" "$p" >"$text" 2>/dev/null
    "$quality" --grid "$grid" --text "$text" --font "DejaVu Sans Mono:9" "$p" 2>/dev/null | tail -n 1
  done | awk -v n="$name" '{ s += $(NF - 1); c += $NF; k++ } END { printf "%-6s mean ssim %.4f corr %.4f over %d photos\n", n, s / k, c / k, k }'
}
jp2a_text() { jp2a --invert --width="$columns" "$1"; }
chafa_text() {
  chafa --format symbols --symbols ascii -c none --invert --font-ratio "$ratio" \
    --size "${columns}x1000" "$1"
}

for scale in coarse:10 fine:4; do
  grid=$(( block / ${scale#*:} ))
  echo "== ${scale%%:*} scale: ${scale#*:} px samples, $grid across a $block px block"
  echo "-- Textoril: fixed ramps, font ramp, shape layout"
  "$quality" --grid "$grid" --block-width "$block" "${paths[@]}" 2>/dev/null | grep mean
  echo "-- peers in DejaVu Sans Mono 12 px (advance $advance px): $columns columns"
  score_peer jp2a "$grid" jp2a_text
  score_peer chafa "$grid" chafa_text
done
