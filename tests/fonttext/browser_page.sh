#!/usr/bin/env bash
# Lays one HTML page out in headless Chromium and prints the DOM as the page's
# own script left it, or takes a screenshot of the page.
# Usage: browser_page.sh dom PAGE.html [SECONDS]
#        browser_page.sh screenshot PAGE.html OUT.png WIDTH,HEIGHT [SECONDS]
# Exit 2 when chromium is not installed, 124 when it overran its time, 3 when
# the browser's user cannot read its font set-up (the reason on standard output).
#
# The browser runs with its sandbox, as a desktop user's does: the sandboxed
# renderer asks for each font's rendering settings separately, while an
# unsandboxed one uses the desktop-wide defaults for every font. The sandbox
# refuses to start as root, so root hands the run to the unprivileged user
# `nobody`. What it reads (the page, the fontconfig file and what that names
# outside the system's folders) is handed to it in a folder made for the run:
# the test's own files may lie where that user cannot go.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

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
# The pages carry their fonts and scripts inline: the page is all there is to hand over.
# The checker below runs as the browser's user, so it is handed over too.
font_setup=$work/browser_font_setup.py
cp "$here/browser_font_setup.py" "$font_setup"
given=${FONTCONFIG_FILE:-/etc/fonts/fonts.conf}
if [ -n "${FONTCONFIG_FILE:-}" ]; then
  if ! FONTCONFIG_FILE=$(python3 "$font_setup" hand-over "$FONTCONFIG_FILE" "$work/fontconfig"); then
    echo "browser_page: cannot copy the font set-up of $given for the browser"
    exit 3
  fi
  export FONTCONFIG_FILE
fi

# The browser sees the fontconfig set-up the test chose (FONTCONFIG_FILE
# passes through) and no other source of font settings: no desktop session,
# display, or user configuration of whoever runs the tests.
clean_env=(env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS -u XDG_RUNTIME_DIR
           -u XDG_CONFIG_DIRS -u XDG_DATA_HOME -u GTK_MODULES -u GDK_SCALE -u GDK_DPI_SCALE
           HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache")
run=("${clean_env[@]}")
browser_user="$(id -un) (uid $(id -u))"
if [ "$(id -u)" -eq 0 ]; then
  chown -R 65534:65534 "$work"
  run=(setpriv --reuid=65534 --regid=65534 --clear-groups "${clean_env[@]}")
  browser_user="$(id -un 65534 2>/dev/null || echo nobody) (uid 65534)"
fi

# Without its font set-up the browser would quietly fall back to fontconfig's
# built-in defaults and lay the text out otherwise: say so before measuring.
# The system's interpreter: one under the tests' user's home may be closed to the browser's.
python=$(PATH=/usr/bin:/bin command -v python3)
if ! unreadable=$(python3 "$font_setup" paths "${FONTCONFIG_FILE:-$given}" | "${run[@]}" "$python" "$font_setup" unreadable) ||
   [ -n "$unreadable" ]; then
  [ -n "$unreadable" ] || unreadable="${FONTCONFIG_FILE:-$given}"$'\t'"the fontconfig file it is given"
  path=${unreadable%%$'\t'*}
  what=${unreadable#*$'\t'}
  echo "browser_page: the browser runs as $browser_user, who cannot read $path ($what${FONTCONFIG_FILE:+; FONTCONFIG_FILE=$given})"
  exit 3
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
