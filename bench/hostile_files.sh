#!/usr/bin/env bash
# Time and peak memory of the batch tool on each hostile file (small files
# that declare huge pictures, files without pixels), one run each under
# /usr/bin/time -v: every one should end at once with its load error.
# usage: bench/hostile_files.sh [TEXTORIL_CONVERT] [FOLDER]
#   (defaults: build/cli/textoril-convert, tests/imageio/hostile)
set -euo pipefail
cd "$(dirname "$0")/.."
convert=${1:-build/cli/textoril-convert}
folder=${2:-tests/imageio/hostile}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '%-44s %7s %5s %8s %8s\n' file bytes exit seconds "peak MB"
for file in "$folder"/*; do
  status=0
  /usr/bin/time -v -o "$work/time" "$convert" -o "$work/out.txt" "$file" >/dev/null 2>"$work/err" || status=$?
  seconds=$(awk -F': ' '/Elapsed/ {print $2}' "$work/time")
  peak=$(awk -F': ' '/Maximum resident/ {printf "%d", $2 / 1024}' "$work/time")
  printf '%-44s %7s %5s %8s %8s\n' "$(basename "$file")" "$(stat -c %s "$file")" "$status" "$seconds" "$peak"
done
