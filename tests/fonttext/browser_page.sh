#!/usr/bin/env bash
# Lays one HTML page out in headless Chromium and prints the DOM as the page's
# own script left it, or takes a screenshot of the page.
# Usage: browser_page.sh dom PAGE.html [SECONDS]
#        browser_page.sh screenshot PAGE.html OUT.png WIDTH,HEIGHT [SECONDS]
# Exit 2 when chromium is not installed, 124 when it overran its time.
#
# The browser runs with its sandbox, as a desktop user's does: the sandboxed
# renderer asks for each font's rendering settings separately, while an
# unsandboxed one uses the desktop-wide defaults for every font. The sandbox
# refuses to start as root, so root hands the run to the unprivileged user
# `nobody`.
set -euo pipefail

mode=${1:?usage: browser_page.sh dom|screenshot PAGE.html ...}
page=${2:?usage: browser_page.sh dom|screenshot PAGE.html ...}
case $mode in
  dom) limit=${3:-60} ;;
  screenshot)
    out=${3:?screenshot needs OUT.png}
    size=${4:?screenshot needs WIDTH,HEIGHT}
    limit=${5:-60} ;;
  *) echo "browser_page: unknown mode $mode" >&2; exit 64 ;;
esac

browser=$(command -v chromium || true)
if [ -z "$browser" ]; then
  echo "browser_page: chromium is not installed (scripts/setup installs it)" >&2
  exit 2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$page" "$work/page.html"

# The browser sees the fontconfig set-up the test chose (FONTCONFIG_FILE
# passes through) and no other source of font settings: no desktop session,
# display, or user configuration of whoever runs the tests.
clean_env=(env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS -u XDG_RUNTIME_DIR
           -u XDG_CONFIG_DIRS -u XDG_DATA_HOME -u GTK_MODULES -u GDK_SCALE -u GDK_DPI_SCALE
           HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache")
run=("${clean_env[@]}")
if [ "$(id -u)" -eq 0 ]; then
  chown -R 65534:65534 "$work"
  run=(setpriv --reuid=65534 --regid=65534 --clear-groups "${clean_env[@]}")
fi

args=(--headless --disable-gpu --no-first-run --no-default-browser-check
      --disable-extensions --disable-background-networking --disable-sync
      --user-data-dir="$work/profile" --virtual-time-budget=5000)
if [ "$mode" = dom ]; then
  timeout --kill-after=5 "$limit" "${run[@]}" "$browser" "${args[@]}" --dump-dom "file://$work/page.html" 2>/dev/null
else
  # Every tile rasterised before the picture is taken: without that, a tile
  # of a large page is now and then still blank in the shot.
  timeout --kill-after=5 "$limit" "${run[@]}" "$browser" "${args[@]}" --hide-scrollbars \
    --run-all-compositor-stages-before-draw \
    --force-device-scale-factor=1 --window-size="$size" --screenshot="$work/shot.png" \
    "file://$work/page.html" >/dev/null 2>&1
  cp "$work/shot.png" "$out"
fi
