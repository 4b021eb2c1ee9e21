#!/usr/bin/env bash
# Installs the build into a temporary root under an unusual prefix and checks
# what a desktop finds there: the two programs, the desktop entry and the
# metainfo (by their validators), the hicolor icons at their sizes, the manual
# page (renders without warnings, lists every option of --help) and the bash
# completion (loads, completes options, their values and picture files).
# usage: installed_files_test.sh BUILD_DIR APP_ID
set -uo pipefail
build=$1 app_id=$2
prefix=/opt/textoril
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

if ! DESTDIR="$root" cmake --install "$build" --prefix "$prefix" >"$root/install.log" 2>&1; then
  cat "$root/install.log"; echo "FAIL: cmake --install"; exit 1
fi
top=$root$prefix
share=$top/share
convert=$top/bin/textoril-convert

for file in bin/textoril bin/textoril-convert "share/applications/$app_id.desktop" \
    "share/metainfo/$app_id.metainfo.xml" share/man/man1/textoril-convert.1 \
    share/bash-completion/completions/textoril-convert share/icons/hicolor/scalable/apps/textoril.svg; do
  [ -f "$top/$file" ] || fail "not installed: $file"
done
[ -x "$top/bin/textoril" ] || fail "textoril is not executable"
"$convert" --version >/dev/null || fail "the installed textoril-convert does not run"

# Desktop entry.
desktop=$share/applications/$app_id.desktop
if ! out=$(desktop-file-validate "$desktop" 2>&1) || [ -n "$out" ]; then fail "desktop-file-validate: $out"; fi
grep -qx 'Name=Textoril' "$desktop" || fail "desktop entry: Name is not Textoril"
grep -q '^Categories=.*Graphics;' "$desktop" || fail "desktop entry: not in Graphics"
grep -qx 'Icon=textoril' "$desktop" || fail "desktop entry: icon is not textoril"
for key in GenericName Comment Keywords; do
  grep -q "^$key=[A-Za-z]" "$desktop" || fail "desktop entry: no English $key"
  grep -q "^$key\[de\]=" "$desktop" || fail "desktop entry: no German $key"
done
grep -q '^Comment=.*pictures' "$desktop" || fail "desktop entry: the comment is not English"
grep -q '^Comment\[de\]=.*Bilder' "$desktop" || fail "desktop entry: no German comment"
for type in image/bmp image/jpeg image/png image/tiff image/x-tga image/webp image/gif image/heif image/heic \
  image/avif image/jxl; do
  grep -q "^MimeType=.*$type;" "$desktop" || fail "desktop entry: $type missing"
done

# AppStream metainfo.
metainfo=$share/metainfo/$app_id.metainfo.xml
if ! out=$(appstreamcli validate --no-net "$metainfo" 2>&1); then fail "appstreamcli validate: $out"; fi
grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
  fail "metainfo does not name the desktop entry"
grep -q '<summary>Turn pictures' "$metainfo" || fail "metainfo: no English summary"
grep -q '<summary xml:lang="de">Bilder' "$metainfo" || fail "metainfo: no German summary"
[ "$(grep -c '<p>' "$metainfo")" = "$(grep -c '<p xml:lang="de">' "$metainfo")" ] ||
  fail "metainfo: the English and German descriptions have different paragraphs"

# Icons: each hicolor size holds a PNG of exactly that size.
sizes=0
for folder in "$share"/icons/hicolor/*x*/; do
  size=$(basename "$folder")
  png=$folder/apps/textoril.png
  description=$(file -b "$png")
  case $description in
    "PNG image data, ${size/x/ x }, "*) sizes=$((sizes + 1)) ;;
    *) fail "icon $size: $description" ;;
  esac
done
for size in 16x16 22x22 24x24 32x32 48x48 64x64 128x128 256x256; do
  [ -f "$share/icons/hicolor/$size/apps/textoril.png" ] || fail "icon $size missing"
done
file -b "$share/icons/hicolor/scalable/apps/textoril.svg" | grep -q '^SVG' || fail "the scalable icon is no SVG"

# Manual pages, English (man1) and German (de/man1): each renders without a
# warning, lists every option of --help and has its exit codes section; man
# picks the page of the user's language.
options=$("$convert" --help | grep -oE '(^|[ ,])--?[a-z0-9-]+' | tr -d ' ,' | sort -u)
[ -n "$options" ] || fail "no options found in --help"
for entry in "man1|EXIT STATUS|SYNOPSIS" "de/man1|RÜCKGABEWERT|ÜBERSICHT"; do
  IFS='|' read -r folder exit_heading synopsis <<<"$entry"
  page=$share/man/$folder/textoril-convert.1
  [ -f "$page" ] || { fail "not installed: $page"; continue; }
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "the manual page $folder renders with warnings: $warnings"
  rendered=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -E UTF-8 -l "$page" 2>/dev/null)
  for option in $options; do
    grep -qe "$option" <<<"$rendered" || fail "the manual page $folder does not list $option"
  done
  grep -q "$exit_heading" <<<"$rendered" || fail "the manual page $folder has no exit codes section"
  grep -q "$synopsis" <<<"$rendered" || fail "the manual page $folder is not in its language"
done
for entry in "de_DE.UTF-8|ÜBERSICHT" "en_US.UTF-8|SYNOPSIS" "fr_FR.UTF-8|SYNOPSIS"; do
  IFS='|' read -r locale heading <<<"$entry"
  shown=$(env -u LANGUAGE -u LC_ALL -u LC_MESSAGES LANG=$locale MANPATH="$share/man" MANWIDTH=80 \
    man -E UTF-8 textoril-convert 2>/dev/null)
  grep -q "$heading" <<<"$shown" || fail "man textoril-convert under $locale does not show $heading"
done

# Bash completion: loads, then answers like an interactive shell would.
completion=$share/bash-completion/completions/textoril-convert
out=$(bash -c "source '$completion' && complete -p textoril-convert" 2>&1) ||
  fail "the completion does not load: $out"
grep -q -- '-F _textoril_convert textoril-convert' <<<"$out" || fail "complete -p says: $out"

pictures=$root/pictures
mkdir -p "$pictures/Unterordner"
touch "$pictures/a.png" "$pictures/B.JPG" "$pictures/c.tiff" "$pictures/d.tga" "$pictures/e.bmp" \
  "$pictures/notizen.txt" "$pictures/f.jpeg" "$pictures/g.webp" "$pictures/h.HEIC" "$pictures/i.avif" \
  "$pictures/j.jxl" "$pictures/k.gif" "$pictures/film.mp4"
# complete WORDS...: what the completion offers for the last word, sorted, one line.
complete_words() {
  (cd "$pictures" && bash -c 'source "$0"; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _textoril_convert
           [ ${#COMPREPLY[@]} -eq 0 ] || printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort | tr "\n" " "' "$completion" "$@")
}
check() {
  local expected=$1; shift
  local got
  got=$(complete_words "$@")
  [ "$got" = "$expected" ] || fail "completing '$*': got '$got', expected '$expected'"
}
check "--charset " textoril-convert --cha
check "font letters symbols " textoril-convert --charset ""
check "nbsp " textoril-convert --blank n
check "nbsp space underscore " textoril-convert --blank ""
check "best schuelervz " textoril-convert --preset ""
check "B.JPG Unterordner a.png c.tiff d.tga e.bmp f.jpeg g.webp h.HEIC i.avif j.jxl k.gif " textoril-convert ""
check "B.JPG Unterordner a.png c.tiff d.tga e.bmp f.jpeg g.webp h.HEIC i.avif j.jxl k.gif " textoril-convert --size 40 ""
check "Unterordner " textoril-convert --output-dir ""
check "" textoril-convert --size ""
all_options=$(complete_words textoril-convert -)
for option in $options; do
  grep -qe " $option \|^$option " <<<"$all_options" || fail "the completion does not offer $option"
done

[ "$failures" -eq 0 ] && echo "installed under $prefix: $(cd "$top" && find . -type f | wc -l) files, all valid"
[ "$failures" -eq 0 ]
