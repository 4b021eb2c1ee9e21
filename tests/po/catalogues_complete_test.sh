#!/usr/bin/env bash
# Fails when a message in the code has no translation (or only a fuzzy one)
# in some po/LANG.po, and says which: run po/update, then translate them.
set -euo pipefail
root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$root/po/extract" "$root" > "$work/textoril.pot"
status=0
for po in "$root"/po/*.po; do
  language=$(basename "$po" .po)
  msgmerge --quiet --no-fuzzy-matching --no-wrap "$po" "$work/textoril.pot" -o "$work/$language.po"
  missing=$(msgattrib --untranslated --no-obsolete --no-wrap "$work/$language.po" | grep '^msgid ' | grep -v '^msgid ""$' || true)
  fuzzy=$(msgattrib --only-fuzzy --no-obsolete --no-wrap "$work/$language.po" | grep '^msgid ' | grep -v '^msgid ""$' || true)
  if [ -n "$missing$fuzzy" ]; then
    echo "po/$language.po lacks translations (run po/update, then translate them):"
    printf '%s\n' "$missing" "$fuzzy" | grep . | sed 's/^/  /'
    status=1
  fi
  msgfmt --check --output-file=/dev/null "$work/$language.po"
done
[ $status -eq 0 ] && echo "every message translated in: $(cd "$root/po" && ls *.po | tr '\n' ' ')"
exit $status
