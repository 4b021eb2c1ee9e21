#!/usr/bin/env bash
# End-to-end timing of textoril-convert against jp2a on one 4000 x 3000
# photo-like JPEG, whole processes side by side under hyperfine:
#   about 1000 columns:  textoril-convert --size 50   vs  jp2a --width=1000
#   full width:          textoril-convert --size 100  vs  jp2a --width=4000
# (Size position 50 is a scale of exactly 0.25, so 4000 pixels become 1000
# picture columns; narrow characters are repeated on top of that.)
#
# Each pair runs under one hyperfine call, and the pairs are repeated for a
# few rounds: on a shared machine the load drifts, and a ratio taken within
# one call is steadier than medians taken minutes apart.
#
# Usage: bench/cli_vs_peer.sh [path/to/textoril-convert] [runs per round] [rounds]
# Needs hyperfine, jp2a, cjpeg (libjpeg-turbo-progs) and python3.
set -euo pipefail
cd "$(dirname "$0")/.."

tool=${1:-build/cli/textoril-convert}
runs=${2:-15}
rounds=${3:-3}
work=${TEXTORIL_BENCH_DIR:-${TMPDIR:-/tmp}/textoril-bench}
photo=$work/photo-4000x3000.jpg
mkdir -p "$work"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

for needed in hyperfine jp2a cjpeg python3; do
  command -v "$needed" >/dev/null || { echo "missing: $needed" >&2; exit 1; }
done
[ -x "$tool" ] || { echo "not built: $tool" >&2; exit 1; }

if [ ! -s "$photo" ]; then
  # Smooth colour fields, gradients and a little grain, like a photo; a fixed
  # seed so every run measures the same file.
  python3 - "$work/photo.ppm" <<'EOF'
import math, random, sys
W, H = 4000, 3000
random.seed(7)
red = [(math.sin(x / 97.0) + 1) * 60 for x in range(W)]
green = [(math.cos(x / 53.0) + 1) * 50 for x in range(W)]
grain = bytes(random.getrandbits(5) for _ in range(3 * W + 97))
with open(sys.argv[1], "wb") as out:
    out.write(b"P6 %d %d 255\n" % (W, H))
    for y in range(H):
        wave = (math.sin(y / 71.0) + 1) * 60
        shade = y * 40 // H
        offset = (y * 37) % 97
        row = bytearray(3 * W)
        for x in range(W):
            i = 3 * x
            g = grain[offset + i]
            row[i] = min(255, int(red[x] + wave) + shade + g)
            row[i + 1] = min(255, int(green[x] + wave * 0.5) + g)
            row[i + 2] = min(255, int((red[x] + green[x]) * 0.6) + shade + g)
        out.write(row)
EOF
  cjpeg -quality 90 "$work/photo.ppm" > "$photo"
  rm -f "$work/photo.ppm"
fi

echo "tool: $tool ($("$tool" --version)), jp2a $(jp2a --version 2>&1 | head -n 1 | tr -dc '0-9.')"
echo "photo: $photo ($(stat -c %s "$photo") bytes), $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg)"
for size in 50 100; do
  "$tool" --size "$size" "$photo" | awk -v s="$size" \
    'NR == 1 { w = length($0) - 1 } END { printf "--size %s: %d lines, first line %d characters\n", s, NR, w }'
done

pair() {  # name, textoril size, jp2a width, round
  hyperfine -N --warmup 2 --runs "$runs" --output=null --export-json "$work/$1-$4.json" \
    "$tool --size $2 $photo" "jp2a --width=$3 $photo"
}
for round in $(seq "$rounds"); do
  pair columns1000 50 1000 "$round"
  pair fullwidth 100 4000 "$round"
done

python3 - "$work" "$rounds" <<'EOF'
import json, statistics, sys
work, rounds = sys.argv[1], int(sys.argv[2])
print()
for name, label, target in (("columns1000", "~1000 columns", 1), ("fullwidth", "full width", 2)):
    ratios = []
    for r in range(1, rounds + 1):
        ours, peer = (x["median"] for x in json.load(open("%s/%s-%d.json" % (work, name, r)))["results"])
        ratios.append(peer / ours)
        print("%-14s round %d: textoril %6.1f ms, jp2a %6.1f ms (medians), jp2a / textoril = %.2f"
              % (label, r, ours * 1e3, peer * 1e3, peer / ours))
    print("%-14s median ratio over %d rounds: %.2f (target >= %d)" % (label, rounds, statistics.median(ratios), target))
EOF
