#!/usr/bin/env bash
# The batch tool speaks German to German locales and English to every other,
# as gettext reads the environment (LANGUAGE before LC_ALL, LC_MESSAGES,
# LANG); its output bytes never depend on the language.
set -uo pipefail
program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A 6 x 4 grey ramp as a PNG, written with Python's own zlib.
python3 - "$work/ramp.png" <<'PY'
import struct, sys, zlib
w, h = 6, 4
rows = b''.join(b'\0' + bytes(40 * x for x in range(w)) for _ in range(h))
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 0, 0, 0, 0))
png += chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b'')
open(sys.argv[1], 'wb').write(png)
PY
printf 'not a picture' > "$work/junk.png"

# LANGUAGE LC_ALL LC_MESSAGES LANG -> the language expected.
cases=(
  "-|-|-|de_DE.UTF-8|de"
  "-|-|-|de_AT.UTF-8|de"
  "-|-|-|en_US.UTF-8|en"
  "-|-|-|fr_FR.UTF-8|en"
  "-|-|-|C|en"
  "-|-|-|-|en"
  "-|en_GB.UTF-8|-|de_DE.UTF-8|en"
  "-|-|de_CH.UTF-8|en_US.UTF-8|de"
  "de|-|-|en_US.UTF-8|de"
  "fr:de:en|-|-|en_US.UTF-8|de"
  "en:de|-|-|de_DE.UTF-8|en"
  "de|-|-|C|en"
)
for row in "${cases[@]}"; do
  IFS='|' read -r language all messages lang expected <<<"$row"
  environment=(env -u LANGUAGE -u LC_ALL -u LC_MESSAGES -u LANG)
  [ "$language" != - ] && environment+=("LANGUAGE=$language")
  [ "$all" != - ] && environment+=("LC_ALL=$all")
  [ "$messages" != - ] && environment+=("LC_MESSAGES=$messages")
  [ "$lang" != - ] && environment+=("LANG=$lang")
  help=$("${environment[@]}" "$program" --help | head -n1)
  usage=$("${environment[@]}" "$program" --bogus 2>&1 >/dev/null | head -n1)
  load=$("${environment[@]}" "$program" "$work/junk.png" 2>&1 >/dev/null | head -n1)
  "${environment[@]}" "$program" --utf8 "$work/ramp.png" > "$work/out-$expected.txt" 2>/dev/null
  case $expected in
    de) want_help="Aufruf: textoril-convert [OPTIONEN] BILD..."; want_usage="textoril-convert: unbekannte Option --bogus"
        want_load="Das Bild kann nicht geladen werden: $work/junk.png" ;;
    en) want_help="Usage: textoril-convert [OPTIONS] PICTURE..."; want_usage="textoril-convert: unknown option --bogus"
        want_load="The picture cannot be loaded: $work/junk.png" ;;
  esac
  [ "$help" = "$want_help" ] || fail "$row: --help starts \"$help\""
  [ "$usage" = "$want_usage" ] || fail "$row: a bad option gives \"$usage\""
  case $load in "$want_load"*) ;; *) fail "$row: a bad picture gives \"$load\"" ;; esac
done
if ! cmp -s "$work/out-de.txt" "$work/out-en.txt" || [ ! -s "$work/out-de.txt" ]; then
  fail "the converted text differs between the languages"
fi
# Every line of the English help, option names included, is English: no umlaut, no German word left.
english_help=$(env -u LANGUAGE -u LC_ALL LANG=en_US.UTF-8 "$program" --help)
if grep -nE '[äöüÄÖÜß]|\b(und|oder|nicht|Bild|Standard|Zeichen)\b' <<<"$english_help"; then
  fail "the English help keeps German words (lines above)"
fi
# The options listed are the same in both languages.
options() { grep -oE '(^|[ ,])--?[a-z][a-z0-9-]*' | tr -d ' ,' | sort -u; }
if ! diff <(env -u LANGUAGE LANG=de_DE.UTF-8 "$program" --help | options) <(printf '%s\n' "$english_help" | options); then
  fail "the two helps list different options"
fi
[ $failures -eq 0 ] && echo "all ${#cases[@]} locales answered in their language"
exit $((failures > 0))
