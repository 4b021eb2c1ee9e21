#!/bin/sh
# Writes the manual page of textoril-convert from its own --help, so the page
# always lists the options the program has.
# usage: man_page_from_help.sh PROGRAM VERSION OUTPUT LANGUAGE
# LANGUAGE is de or en: the help is asked for in that language, and the page's
# own headings follow it.
#
# The help's layout: "Aufruf: ..." ("Usage: ...") first, then description paragraphs, then
# groups headed by a line ending in ":", whose option lines start with two
# spaces and whose descriptions begin at column 24 (or on the next line, more
# deeply indented); a closing paragraph may start with "Word: ".
set -eu
program=$1 version=$2 output=$3 language=${4:-de}
case $language in
  de) locale=de_DE.UTF-8 usage="Aufruf" synopsis="ÜBERSICHT" description="BESCHREIBUNG" options="OPTIONEN"
      section="Benutzerbefehle" summary="Bilder in Zeichenbilder aus Text umwandeln" ;;
  *) locale=en_US.UTF-8 usage="Usage" synopsis="SYNOPSIS" description="DESCRIPTION" options="OPTIONS"
      section="User Commands" summary="convert pictures into character pictures made of text" ;;
esac
help=$(env -u LANGUAGE -u LC_ALL -u LC_MESSAGES LANG=$locale LC_CTYPE=C.UTF-8 "$program" --help)

printf '%s\n' "$help" | LC_ALL=C awk -v version="$version" -v usage="$usage" -v synopsis="$synopsis" \
  -v description="$description" -v options="$options" -v section="$section" -v summary="$summary" '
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
  print ".TH TEXTORIL\\-CONVERT 1 \"\" \"Textoril " version "\" \"" section "\""
  print ".SH NAME"
  print "textoril\\-convert \\- " summary
  state = "start"
}
NR == 1 && index($0, usage ": ") == 1 {
  $0 = substr($0, length(usage) + 3)
  print ".SH \"" synopsis "\""
  print roff($0)
  print ".SH " description
  state = "description"
  next
}
# A blank line ends a paragraph; after the options, the text that follows
# (when it is no group) starts a paragraph of its own.
/^$/ { if (state != "options") print ".PP"; pending = (state == "options"); next }
/^[^ ].*:$/ {
  if (!optionsStarted) { print ".SH " options; optionsStarted = 1 }
  print ".SS " quoted(substr($0, 1, length($0) - 1))
  state = "options"
  pending = 0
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
  if (pending) { print ".PP"; state = "closing"; pending = 0 }
  line = $0
  sub(/^ +/, "", line)
  print roff(line)
}
' >"$output.tmp"
mv "$output.tmp" "$output"
