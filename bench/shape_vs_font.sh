#!/usr/bin/env bash
# A whole batch-tool run of the shape layout against the font ramp's on a
# 12-megapixel photo, the same default options otherwise (Tahoma 8, --size 50:
# a block of 4000 x 3000 text pixels, 1000 cells across). Target: shape / font
# <= 2 (wall time), pair by pair.
#
# The photo: coffee.png of Debian's python3-skimage (CC0), the one
# bench/quality/photos_vs_peer.sh keeps in its cache (fetched here the same
# way when missing), filled onto 4000 x 3000 and written as JPEG quality 90
# by ImageMagick. Each round runs the pair under one hyperfine call, the
# commands in turn, and the ratio of that round's medians is taken: on a
# shared machine the load drifts, and a ratio within one call is steadier.
#
# Usage: bench/shape_vs_font.sh [path/to/textoril-convert] [runs per round] [rounds]
# Needs hyperfine, ImageMagick's convert, python3, and for the photo's first
# fetch apt-get (download only) and dpkg-deb.
set -euo pipefail
cd "$(dirname "$0")/.."

tool=${1:-build/cli/textoril-convert}
runs=${2:-10}
rounds=${3:-3}
work=${TEXTORIL_BENCH_DIR:-${TMPDIR:-/tmp}/textoril-bench}
cache=${XDG_CACHE_HOME:-$HOME/.cache}/textoril-photos
photo=$work/coffee-4000x3000.jpg
mkdir -p "$work"

for needed in hyperfine convert python3; do
  command -v "$needed" >/dev/null || { echo "missing: $needed" >&2; exit 1; }
done
[ -x "$tool" ] || { echo "not built: $tool" >&2; exit 1; }

if [ ! -f "$cache/coffee.png" ]; then
  unpack=$(mktemp -d)
  trap 'rm -rf "$unpack"' EXIT
  (cd "$unpack" && apt-get download python3-skimage >/dev/null && dpkg-deb -x python3-skimage_*.deb unpacked)
  mkdir -p "$cache"
  cp "$unpack"/unpacked/usr/lib/python3/dist-packages/skimage/data/coffee.png "$cache/"
fi
[ -s "$photo" ] ||
  convert "$cache/coffee.png" -resize '4000x3000^' -gravity center -extent 4000x3000 -quality 90 "$photo"

echo "tool: $tool ($("$tool" --version)), $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "photo: $photo ($(stat -c %s "$photo") bytes)"
for ramp in font shape; do
  "$tool" --ramp "$ramp" "$photo" | awk -v r="$ramp" \
    'NR == 1 { w = length($0) - 1 } END { printf "--ramp %s: %d lines, first line %d characters\n", r, NR, w }'
done

for round in $(seq "$rounds"); do
  hyperfine -N --warmup 1 --runs "$runs" --output=null --export-json "$work/shape-font-$round.json" \
    "$tool --ramp shape $photo" "$tool --ramp font $photo" >/dev/null
done

python3 - "$work" "$rounds" <<'EOF'
import json, statistics, sys
work, rounds = sys.argv[1], int(sys.argv[2])
walls, cpus = [], []
for r in range(1, rounds + 1):
    shape, font = json.load(open("%s/shape-font-%d.json" % (work, r)))["results"]
    wall = shape["median"] / font["median"]
    cpu = (shape["user"] + shape["system"]) / (font["user"] + font["system"])
    walls.append(wall)
    cpus.append(cpu)
    print("round %d: shape %6.1f ms, font %6.1f ms (medians), wall shape / font = %.2f; processor time %.2f"
          % (r, shape["median"] * 1e3, font["median"] * 1e3, wall, cpu))
print("median over %d rounds: wall shape / font = %.2f (target <= 2), processor time %.2f"
      % (rounds, statistics.median(walls), statistics.median(cpus)))
EOF
