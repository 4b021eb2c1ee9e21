#!/usr/bin/env bash
# Lays one HTML page out in headless Chromium and prints the DOM as the page's
# own script left it (the measurements it wrote into the page).
# Usage: browser_dump_dom.sh PAGE.html [SECONDS]
# Exit 2 when chromium is not installed, 124 when it overran its time.
#
# The browser runs with its sandbox, as a desktop user's does: the sandboxed
# renderer asks for each font's rendering settings separately, while an
# unsandboxed one uses the desktop-wide defaults for every font. The sandbox
# refuses to start as root, so root hands the run to the unprivileged user
# `nobody`.
set -euo pipefail

page=${1:?usage: browser_dump_dom.sh PAGE.html [SECONDS]}
limit=${2:-60}

browser=$(command -v chromium || true)
if [ -z "$browser" ]; then
  echo "browser_dump_dom: chromium is not installed (scripts/setup installs it)" >&2
  exit 2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$page" "$work/page.html"

run=()
if [ "$(id -u)" -eq 0 ]; then
  chown -R 65534:65534 "$work"
  run=(setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$work")
fi

args=(--headless --disable-gpu --no-first-run --no-default-browser-check
      --disable-extensions --disable-background-networking --disable-sync
      --user-data-dir="$work/profile" --virtual-time-budget=5000 --dump-dom)

timeout --kill-after=5 "$limit" "${run[@]}" "$browser" "${args[@]}" "file://$work/page.html" 2>/dev/null
