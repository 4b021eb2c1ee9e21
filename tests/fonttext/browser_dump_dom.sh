#!/usr/bin/env bash
# Lays one HTML page out in headless Chromium and prints the DOM as the page's
# own script left it (the measurements it wrote into the page).
# Usage: browser_dump_dom.sh PAGE.html [SECONDS]
# Exit 2 when chromium is not installed, 124 when it overran its time.
set -euo pipefail

page=${1:?usage: browser_dump_dom.sh PAGE.html [SECONDS]}
limit=${2:-60}

browser=$(command -v chromium || true)
if [ -z "$browser" ]; then
  echo "browser_dump_dom: chromium is not installed (scripts/setup installs it)" >&2
  exit 2
fi

profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT

args=(--headless --disable-gpu --no-first-run --no-default-browser-check
      --disable-extensions --disable-background-networking --disable-sync
      --user-data-dir="$profile" --virtual-time-budget=5000 --dump-dom)
# The browser's sandbox refuses to start as root.
if [ "$(id -u)" -eq 0 ]; then args+=(--no-sandbox); fi

exec timeout --kill-after=5 "$limit" "$browser" "${args[@]}" "file://$(realpath "$page")" 2>/dev/null
