#!/usr/bin/env bash
# Starts its own Xvfb display and session bus (the accessibility bus comes up
# on it as on a desktop), then lets read_preview_aloud.py run the real program
# and read it as a screen reader does.
# usage: run_with_accessibility_bus.sh PROGRAM CONVERT
set -euo pipefail
. "$(dirname "$0")/xvfb_display.sh"
program=$1 convert=$2

work=$(mktemp -d)
xvfb_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

start_xvfb "$work"
# Debian's GObject bindings live with the system's Python.
HOME=$work XDG_CONFIG_HOME=$work/config dbus-run-session -- /usr/bin/python3 "$(dirname "$0")/read_preview_aloud.py" "$program" "$convert" "$work"
