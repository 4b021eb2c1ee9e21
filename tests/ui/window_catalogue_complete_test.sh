#!/usr/bin/env bash
# Fails when a text of the window's code has no finished translation in some
# ui/translations/textoril_LANG.ts, and says which: run
# `cmake --build build --target textoril_ui_lupdate`, then translate them.
# usage: window_catalogue_complete_test.sh LUPDATE SOURCE_ROOT
set -euo pipefail
lupdate=$1 root=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for ts in "$root"/ui/translations/textoril_*.ts; do
  copy=$work/$(basename "$ts")
  cp "$ts" "$copy"
  "$lupdate" -silent "$root/ui" -extensions cpp,h -ts "$copy" -no-obsolete -locations none >"$work/lupdate.log" 2>&1 ||
    { cat "$work/lupdate.log"; exit 1; }
  untranslated=$(python3 - "$copy" <<'PY'
import sys, xml.etree.ElementTree as ET
for message in ET.parse(sys.argv[1]).iter('message'):
    translation = message.find('translation')
    if translation.get('type') in ('unfinished', 'vanished', 'obsolete') or not (translation.text or len(translation)):
        print('  ' + ''.join(message.find('source').itertext()).replace('\r', '\\r').replace('\n', '\\n'))
PY
)
  if [ -n "$untranslated" ]; then
    echo "$(basename "$ts") lacks translations of:"
    printf '%s\n' "$untranslated"
    status=1
  fi
done
[ $status -eq 0 ] && echo "every window text translated in: $(cd "$root/ui/translations" && ls *.ts | tr '\n' ' ')"
exit $status
