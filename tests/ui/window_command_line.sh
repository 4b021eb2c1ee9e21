#!/usr/bin/env bash
# The window program's options, answered without a display as the batch
# tool answers its own: --help and --version on standard output with exit 0,
# an unknown option or a missing value one German message and the usage line
# on standard error with exit 2; Qt's own options and pictures (also after
# "--", even when they begin with "-") go on to the window, which here finds
# no display.
# usage: window_command_line.sh PROGRAM
set -uo pipefail
program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# arguments | exit code | text expected on standard output | on standard error
cases=(
  "--help|0|Aufruf: textoril|"
  "-h|0|--version      Versionsnummer|"
  "--version|0|textoril 1.0|"
  "-style=fusion --version|0|textoril 1.0|"
  "--bogus|2||textoril: unbekannte Option --bogus"
  "-x bild.png|2||Aufruf: textoril [OPTION] [BILD]"
  "bild.png --geometry|2||textoril: --geometry braucht einen Wert"
  "-- -bild.png|1||Kein Bildschirm"
  "-platform xcb -display :999999 --no-such|2||unbekannte Option --no-such"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r arguments code out err <<<"$entry"
  status=0
  # shellcheck disable=SC2086
  (cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 20 "$program" $arguments \
    >"$work/out" 2>"$work/err") || status=$?
  [ "$status" -eq "$code" ] || fail "$arguments: exit code $status, expected $code ($(cat "$work/err"))"
  if [ -n "$out" ]; then
    grep -qF -- "$out" "$work/out" || fail "$arguments: standard output lacks \"$out\": $(cat "$work/out")"
    [ ! -s "$work/err" ] || fail "$arguments: wrote to standard error: $(cat "$work/err")"
  else
    [ ! -s "$work/out" ] || fail "$arguments: wrote to standard output: $(cat "$work/out")"
  fi
  if [ -n "$err" ]; then
    grep -qF -- "$err" "$work/err" || fail "$arguments: standard error lacks \"$err\": $(cat "$work/err")"
  fi
done
[ "$failures" -eq 0 ] && echo "options: help, version and refusals as the batch tool gives them"
[ "$failures" -eq 0 ]
