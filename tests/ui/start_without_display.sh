#!/usr/bin/env bash
# Starts the window program where no display is named: it must say so in one
# German line and end with 1, never abort; scripts/start must add how to go on.
# usage: start_without_display.sh PROGRAM
set -uo pipefail
program=$1
repo=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Unset and set-but-empty variables both mean no display.
for case in "unset" "empty"; do
  if [ "$case" = unset ]; then
    runner=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)
  else
    runner=(env DISPLAY= WAYLAND_DISPLAY= QT_QPA_PLATFORM=)
  fi
  status=0
  (cd "$work" && ulimit -c 0 && timeout 20 "${runner[@]}" "$program" >"$work/out" 2>"$work/err") || status=$?
  [ "$status" -eq 1 ] || fail "$case: exit code $status, expected 1"
  [ ! -s "$work/out" ] || fail "$case: wrote to standard output: $(cat "$work/out")"
  lines=$(wc -l <"$work/err")
  [ "$lines" -eq 1 ] || fail "$case: $lines lines on standard error, expected 1: $(cat "$work/err")"
  grep -q 'Kein Bildschirm' "$work/err" || fail "$case: no German no-display line: $(cat "$work/err")"
  if grep -qi 'qt.qpa\|plugin\|abort' "$work/err"; then fail "$case: Qt's own message leaked: $(cat "$work/err")"; fi

  status=0
  timeout 20 "${runner[@]}" TEXTORIL_PROGRAM="$program" "$repo/scripts/start" >"$work/out" 2>"$work/err" || status=$?
  [ "$status" -eq 1 ] || fail "$case: scripts/start ended with $status, expected 1"
  for hint in 'Kein Bildschirm' 'Desktop-Sitzung' 'xvfb-run scripts/run' 'textoril-convert'; do
    grep -qF "$hint" "$work/err" || fail "$case: scripts/start does not mention \"$hint\": $(cat "$work/err")"
  done
done

[ "$failures" -eq 0 ] && echo "no display: one line, exit 1, hints given"
[ "$failures" -eq 0 ]
