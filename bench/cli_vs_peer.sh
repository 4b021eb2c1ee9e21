#!/usr/bin/env bash
# End-to-end timing of textoril-convert beside its peers, whole processes
# measured pair by pair under hyperfine, each ratio with its target:
#   fixed cost:        a 64 x 48 JPEG              vs  jp2a on it           (ratio <= 1)
#     (the warm-up runs leave the font answers kept, so fontconfig is not started)
#   --size 10:         a 4000 x 3000 (12 MP) JPEG  vs  djpeg decoding it    (ratio <= 1.1)
#   about 1000 columns: --size 50                  vs  jp2a --width=1000    (jp2a / ours >= 1.3)
#   full width:        --size 100                  vs  jp2a --width=4000    (jp2a / ours >= 2.5)
#   peak memory at about 1000 columns (/usr/bin/time)  vs  jp2a's           (ratio <= 1.5)
#   --png of a 24000 x 18000 rendering             vs  an older build       (older / ours >= 3),
#     only when TEXTORIL_BENCH_BEFORE names that older textoril-convert.
# (Size position 50 is a scale of exactly 0.25, so 4000 pixels become 1000
# picture columns; narrow characters are repeated on top of that.)
#
# Each pair runs under one hyperfine call, and the pairs are repeated for a
# few rounds: on a shared machine the load drifts, and a ratio taken within
# one call is steadier than medians taken minutes apart.
#
# Usage: bench/cli_vs_peer.sh [path/to/textoril-convert] [runs per round] [rounds]
# Needs hyperfine, jp2a, cjpeg and djpeg (libjpeg-turbo-progs), GNU time and python3.
set -euo pipefail
cd "$(dirname "$0")/.."

tool=${1:-build/cli/textoril-convert}
runs=${2:-15}
rounds=${3:-3}
before=${TEXTORIL_BENCH_BEFORE:-}
work=${TEXTORIL_BENCH_DIR:-${TMPDIR:-/tmp}/textoril-bench}
photo=$work/photo-4000x3000.jpg
small=$work/small-64x48.jpg
mkdir -p "$work"

for needed in hyperfine jp2a cjpeg djpeg python3 /usr/bin/time; do
  command -v "$needed" >/dev/null || { echo "missing: $needed" >&2; exit 1; }
done
[ -x "$tool" ] || { echo "not built: $tool" >&2; exit 1; }

# Smooth colour fields, gradients and a little grain, like a photo; a fixed
# seed so every run measures the same files.
make_photo() {  # width, height, jpeg
  python3 - "$1" "$2" "$work/photo.ppm" <<'EOF'
import math, random, sys
W, H = int(sys.argv[1]), int(sys.argv[2])
random.seed(7)
red = [(math.sin(x / 97.0) + 1) * 60 for x in range(W)]
green = [(math.cos(x / 53.0) + 1) * 50 for x in range(W)]
grain = bytes(random.getrandbits(5) for _ in range(3 * W + 97))
with open(sys.argv[3], "wb") as out:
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
  cjpeg -quality 90 "$work/photo.ppm" > "$3"
  rm -f "$work/photo.ppm"
}
[ -s "$photo" ] || make_photo 4000 3000 "$photo"
[ -s "$small" ] || make_photo 64 48 "$small"

echo "tool: $tool ($("$tool" --version)), jp2a $(jp2a --version 2>&1 | head -n 1 | tr -dc '0-9.')"
echo "photo: $photo ($(stat -c %s "$photo") bytes), $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg)"
for size in 50 100; do
  "$tool" --size "$size" "$photo" | awk -v s="$size" \
    'NR == 1 { w = length($0) - 1 } END { printf "--size %s: %d lines, first line %d characters\n", s, NR, w }'
done

pair() {  # name, round, command, peer command
  hyperfine -N --warmup 2 --runs "$runs" --output=null --export-json "$work/$1-$2.json" "$3" "$4" >/dev/null
}
# The --png pair: a 24000 x 18000 rendering (the photo on 1600 picture
# columns in the default 8-point font), written to a file.
png_pair() {  # round
  hyperfine -N --warmup 1 --runs 3 --output=null --export-json "$work/png-$1.json" \
    "$tool --width 1600 --png $work/ours.png $photo" "$before --width 1600 --png $work/before.png $photo" >/dev/null
}
for round in $(seq "$rounds"); do
  pair fixed "$round" "$tool $small" "jp2a $small"
  pair size10 "$round" "$tool --size 10 $photo" "djpeg -outfile /dev/null $photo"
  pair columns1000 "$round" "$tool --size 50 $photo" "jp2a --width=1000 $photo"
  pair fullwidth "$round" "$tool --size 100 $photo" "jp2a --width=4000 $photo"
  if [ -n "$before" ]; then png_pair "$round"; fi
done

# Peak resident memory in KiB, the median of five runs.
peak() {
  for _ in 1 2 3 4 5; do
    /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1
  done | sort -n | sed -n 3p
}
ours_kib=$(peak "$tool" --size 50 "$photo")
peer_kib=$(peak jp2a --width=1000 "$photo")

python3 - "$work" "$rounds" "$ours_kib" "$peer_kib" "$before" <<'EOF'
import json, os, statistics, sys
work, rounds, ours_kib, peer_kib, before = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
print()
pairs = [
    ("fixed", "fixed cost, 64 x 48", "jp2a", False, "<= 1.0"),
    ("size10", "--size 10, 12 MP", "djpeg", False, "<= 1.1"),
    ("columns1000", "~1000 columns", "jp2a", True, ">= 1.3"),
    ("fullwidth", "full width", "jp2a", True, ">= 2.5"),
]
if before:
    pairs.append(("png", "--png 24000 x 18000", "older build", True, ">= 3.0"))
for name, label, peer_name, speedup, target in pairs:
    ratios = []
    for r in range(1, rounds + 1):
        path = "%s/%s-%d.json" % (work, name, r)
        if not os.path.exists(path):
            continue
        ours, peer = (x["median"] for x in json.load(open(path))["results"])
        ratio = peer / ours if speedup else ours / peer
        ratios.append(ratio)
        print("%-20s round %d: textoril %7.1f ms, %s %7.1f ms (medians), %s = %.2f"
              % (label, r, ours * 1e3, peer_name, peer * 1e3,
                 "peer / textoril" if speedup else "textoril / peer", ratio))
    print("%-20s median ratio over %d rounds: %.2f (target %s)" % (label, len(ratios), statistics.median(ratios), target))
print("%-20s textoril %d MiB, jp2a %d MiB, textoril / jp2a = %.2f (target <= 1.5)"
      % ("peak memory ~1000", ours_kib // 1024, peer_kib // 1024, ours_kib / peer_kib))
EOF
