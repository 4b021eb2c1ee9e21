#!/usr/bin/env bash
# Starts the real program under its own Xvfb display with a real window
# manager (openbox), lets window_manager_probe drive and check it, and demands
# that the program ends with exit code 0 when its window is closed.
# usage: run_under_window_manager.sh PROGRAM PROBE
set -euo pipefail
. "$(dirname "$0")/xvfb_display.sh"
program=$1 probe=$2

work=$(mktemp -d)
xvfb_pid= wm_pid= program_pid=
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

start_xvfb "$work"

# openbox with its default configuration, on its own (--sm-disable).
HOME=$work XDG_CONFIG_HOME=$work/config openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm_pid=$!
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done
if ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
  echo "openbox did not start:"; cat "$work/openbox.log"; exit 1
fi

(cd "$work" && HOME=$work XDG_CONFIG_HOME=$work/config QT_QPA_PLATFORM=xcb exec "$program") >"$work/program.log" 2>&1 &
program_pid=$!

probe_status=0
timeout 180 "$probe" "$work/grosses Bild.png" || probe_status=$?

for _ in $(seq 100); do
  kill -0 "$program_pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$program_pid" 2>/dev/null; then
  echo "the program is still running after its window was closed"
  cat "$work/program.log"
  exit 1
fi
program_status=0
wait "$program_pid" || program_status=$?
program_pid=
echo "probe: $probe_status, program exit code: $program_status"
[ "$probe_status" -eq 0 ] || cat "$work/program.log"
[ "$probe_status" -eq 0 ] && [ "$program_status" -eq 0 ]
