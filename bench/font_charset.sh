#!/usr/bin/env bash
# The font's repertoire (--charset font) against the Windows-1252 symbols on
# a 12-megapixel photo, whole batch-tool runs, the same options otherwise:
#   --charset font --ramp shape against --ramp shape   (target: wall <= 2)
#   --charset font (the font ramp) against --ramp font (target: wall <= 1.2)
#   peak memory of the two shape runs                   (target: <= 1.5)
# Each round runs a pair under one hyperfine call, the commands in turn, and
# the ratio of that round's medians is taken (a shared machine drifts); the
# peak is the largest resident set of five runs each (/usr/bin/time -v).
#
# The photo is bench/shape_vs_font.sh's (coffee.png of Debian's
# python3-skimage, CC0, filled onto 4000 x 3000, JPEG quality 90).
#
# Usage: bench/font_charset.sh [path/to/textoril-convert] [runs per round] [rounds] [-- font options...]
# e.g.   bench/font_charset.sh build/cli/textoril-convert 10 3 -- --font "DejaVu Sans" --points 9
# Needs hyperfine, ImageMagick's convert, python3 and GNU time.
set -euo pipefail
cd "$(dirname "$0")/.."

tool=${1:-build/cli/textoril-convert}
runs=${2:-10}
rounds=${3:-3}
shift $(( $# < 3 ? $# : 3 ))
[ "${1:-}" = "--" ] && shift
font=("$@")
work=${TEXTORIL_BENCH_DIR:-${TMPDIR:-/tmp}/textoril-bench}
photo=$work/coffee-4000x3000.jpg
[ -s "$photo" ] || bench/shape_vs_font.sh "$tool" 1 1 >/dev/null  # makes the photo
[ -x /usr/bin/time ] || { echo "missing: /usr/bin/time (GNU time)" >&2; exit 1; }

echo "tool: $tool ($("$tool" --version)), $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "options: ${font[*]:-(the defaults)}"

quote() { printf '%q ' "$@"; }
base=$(quote "$tool" "${font[@]}")
for round in $(seq "$rounds"); do
  hyperfine -N --warmup 1 --runs "$runs" --output=null --export-json "$work/charset-shape-$round.json" \
    "$base --charset font --ramp shape $photo" "$base --ramp shape $photo" >/dev/null
  hyperfine -N --warmup 1 --runs "$runs" --output=null --export-json "$work/charset-font-$round.json" \
    "$base --charset font $photo" "$base --ramp font $photo" >/dev/null
done

peak() {
  local most=0 kb
  for _ in 1 2 3 4 5; do
    kb=$( { /usr/bin/time -v "$tool" "${font[@]}" "$@" "$photo" >/dev/null; } 2>&1 |
          awk '/Maximum resident set size/ { print $NF }')
    (( kb > most )) && most=$kb
  done
  echo "$most"
}
allPeak=$(peak --charset font --ramp shape)
symbolsPeak=$(peak --ramp shape)

python3 - "$work" "$rounds" "$allPeak" "$symbolsPeak" <<'PY'
import json, statistics, sys
work, rounds, all_peak, symbols_peak = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
for name, target in (("shape", 2.0), ("font", 1.2)):
    walls, cpus = [], []
    for r in range(1, rounds + 1):
        a, b = json.load(open("%s/charset-%s-%d.json" % (work, name, r)))["results"]
        walls.append(a["median"] / b["median"])
        cpus.append((a["user"] + a["system"]) / (b["user"] + b["system"]))
        print("%s round %d: all characters %6.1f ms, Windows-1252 %6.1f ms (medians)"
              % (name, r, a["median"] * 1e3, b["median"] * 1e3))
    print("--ramp %s: wall all / Windows-1252 = %.2f (target <= %.1f), processor time %.2f"
          % (name, statistics.median(walls), target, statistics.median(cpus)))
print("peak memory of the shape runs: %d KB / %d KB = %.2f (target <= 1.5)"
      % (all_peak, symbols_peak, all_peak / symbols_peak))
PY
