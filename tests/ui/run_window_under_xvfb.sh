#!/usr/bin/env bash
# Starts the real program on the xcb platform under its own Xvfb display,
# lets window_probe check and screenshot the window and close it, and
# demands exit code 0 from the program.
# usage: run_window_under_xvfb.sh PROGRAM PROBE SCREENSHOT.png
set -euo pipefail
. "$(dirname "$0")/xvfb_display.sh"
program=$1 probe=$2 screenshot=$3

work=$(mktemp -d)
xvfb_pid= program_pid=
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

start_xvfb "$work"

# Its own settings folder: a size kept by an earlier run must not move the probe.
HOME=$work XDG_CONFIG_HOME=$work/config QT_QPA_PLATFORM=xcb "$program" &
program_pid=$!

probe_status=0
"$probe" "Textoril" 500 615 "$screenshot" || probe_status=$?

program_status=0
for _ in $(seq 100); do
  kill -0 "$program_pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$program_pid" 2>/dev/null; then
  echo "the program is still running after its window was closed"
  exit 1
fi
wait "$program_pid" || program_status=$?
program_pid=
echo "probe: $probe_status, program exit code: $program_status, screenshot: $screenshot"
[ "$probe_status" -eq 0 ] && [ "$program_status" -eq 0 ]
