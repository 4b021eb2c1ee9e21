#!/bin/sh
# Writes the manual page of textoril-convert from its own --help, so the page
# always lists the options the program has.
# usage: man_page_from_help.sh PROGRAM VERSION OUTPUT
#
# The help's layout: "Aufruf: ..." first, then description paragraphs, then
# groups headed by a line ending in ":", whose option lines start with two
# spaces and whose descriptions begin at column 24 (or on the next line, more
# deeply indented); a closing paragraph may start with "Word: ".
set -eu
program=$1 version=$2 output=$3
help=$("$program" --help)

printf '%s\n' "$help" | LC_ALL=C awk -v version="$version" '
# Roff escapes: backslashes, minus signs, a dot or quote at a line start.
function roff(text) {
  gsub(/\\/, "\\e", text)
  gsub(/-/, "\\-", text)
  sub(/^[.'"'"']/, "\\\\\\&&", text)
  return text
}
# A quoted macro argument: its own double quotes written as a glyph.
function quoted(text) {
  text = roff(text)
  gsub(/"/, "\\(dq", text)
  return "\"" text "\""
}
# Upper case for a section heading, the umlauts included (awk runs bytewise).
function upper(text) {
  text = toupper(text)
  gsub(/ä/, "Ä", text); gsub(/ö/, "Ö", text); gsub(/ü/, "Ü", text)
  return text
}
# An option list such as "-o, --output DATEI": names bold, arguments italic.
function optionList(text,    count, words, i, word, result) {
  count = split(text, words, " ")
  result = ""
  for (i = 1; i <= count; i++) {
    word = words[i]
    if (result != "") result = result " "
    if (word ~ /^\(/) {
      result = result roff(word)
    } else if (word ~ /^-/) {
      sub(/,$/, "", word)
      result = result "\\fB" roff(word) "\\fR" (words[i] ~ /,$/ ? "," : "")
    } else {
      result = result "\\fI" roff(word) "\\fR"
    }
  }
  return result
}
BEGIN {
  print ".\\\" -*- coding: UTF-8 -*-"
  print ".\\\" Generated from textoril-convert --help; edit the program, not this file."
  print ".TH TEXTORIL\\-CONVERT 1 \"\" \"Textoril " version "\" \"Benutzerbefehle\""
  print ".SH NAME"
  print "textoril\\-convert \\- Bilder in Zeichenbilder aus Text umwandeln"
  state = "start"
}
NR == 1 && /^Aufruf: / {
  sub(/^Aufruf: /, "")
  print ".SH \"ÜBERSICHT\""
  print roff($0)
  print ".SH BESCHREIBUNG"
  state = "description"
  next
}
/^$/ { if (state != "options") print ".PP"; pending = 0; next }
/^[^ ].*:$/ {
  if (!optionsStarted) { print ".SH OPTIONEN"; optionsStarted = 1 }
  print ".SS " quoted(substr($0, 1, length($0) - 1))
  state = "options"
  next
}
/^  [^ ]/ && state == "options" {
  line = substr($0, 3)
  # Options and description are split by a run of at least two spaces.
  split_at = match(line, /  +/)
  print ".TP"
  if (split_at > 0) {
    print optionList(substr(line, 1, split_at - 1))
    print roff(substr(line, split_at + RLENGTH))
  } else {
    print optionList(line)
  }
  next
}
/^   +[^ ]/ && state == "options" {
  line = $0
  sub(/^ +/, "", line)
  print roff(line)
  next
}
/^[^ ][^:]*: / && state != "description" {
  heading = $0
  sub(/: .*/, "", heading)
  rest = substr($0, length(heading) + 3)
  print ".SH " quoted(upper(heading))
  print roff(rest)
  state = "closing"
  next
}
{
  line = $0
  sub(/^ +/, "", line)
  print roff(line)
}
' >"$output.tmp"
mv "$output.tmp" "$output"
