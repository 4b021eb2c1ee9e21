#!/bin/sh
# Writes the bash completion of textoril-convert from its own --help, so new
# options complete without editing this file.
# usage: completion_from_help.sh PROGRAM OUTPUT
#
# Each option line of the help ("  -o, --output DATEI   ...") gives option
# names and, when it takes one, the argument's word: "a|b|c" completes those
# words, DATEI a file, ORDNER a folder, NAME an installed font family; any
# other argument (a number) completes nothing. Everything else completes
# picture files by their extension, and folders.
set -eu
program=$1 output=$2

"$program" --help | LC_ALL=C awk '
/^  -/ {
  line = substr($0, 3)
  gap = match(line, /  +/)
  if (gap > 0) line = substr(line, 1, gap - 1)
  count = split(line, words, " ")
  names = ""
  argument = ""
  for (i = 1; i <= count; i++) {
    word = words[i]
    sub(/,$/, "", word)
    if (word ~ /^-/) {
      names = names (names == "" ? "" : "|") word
      all = all (all == "" ? "" : " ") word
    } else {
      argument = word
    }
  }
  if (argument == "") next
  if (argument ~ /\|/) {
    gsub(/\|/, " ", argument)
    action = "COMPREPLY=($(compgen -W \"" argument "\" -- \"$cur\"))"
  } else if (argument == "DATEI") {
    action = "_textoril_convert_files \"$cur\""
  } else if (argument == "ORDNER") {
    action = "_textoril_convert_folders \"$cur\""
  } else if (argument == "NAME") {
    action = "_textoril_convert_fonts \"$cur\""
  } else {
    action = ":"
  }
  cases = cases "    " names ")\n      " action "\n      return ;;\n"
}
END {
  print "# bash completion for textoril-convert; generated from its --help."
  print ""
  print "_textoril_convert_files() {"
  print "  local IFS=$'"'"'\\n'"'"'"
  print "  COMPREPLY=($(compgen -f -- \"$1\"))"
  print "  compopt -o filenames 2>/dev/null"
  print "}"
  print ""
  print "_textoril_convert_folders() {"
  print "  local IFS=$'"'"'\\n'"'"'"
  print "  COMPREPLY=($(compgen -d -- \"$1\"))"
  print "  compopt -o filenames 2>/dev/null"
  print "}"
  print ""
  print "_textoril_convert_fonts() {"
  print "  local IFS=$'"'"'\\n'"'"'"
  print "  local families"
  print "  families=$(fc-list : family 2>/dev/null | sed '"'"'s/,.*//'"'"' | sort -u)"
  print "  COMPREPLY=($(compgen -W \"$families\" -- \"$1\"))"
  print "}"
  print ""
  print "# Picture files by extension, in either case, and folders to go into."
  print "_textoril_convert_pictures() {"
  print "  local IFS=$'"'"'\\n'"'"'"
  print "  local extensions='"'"'@(bmp|jpg|jpeg|png|tif|tiff|tga|webp|gif|heic|heif|avif|jxl|BMP|JPG|JPEG|PNG|TIF|TIFF|TGA|WEBP|GIF|HEIC|HEIF|AVIF|JXL)'"'"'"
  print "  local restore"
  print "  restore=$(shopt -p extglob)"
  print "  shopt -s extglob"
  print "  COMPREPLY=($(compgen -f -X \"!*.$extensions\" -- \"$1\") $(compgen -d -- \"$1\"))"
  print "  eval \"$restore\""
  print "  compopt -o filenames 2>/dev/null"
  print "}"
  print ""
  print "_textoril_convert() {"
  print "  local cur=${COMP_WORDS[COMP_CWORD]}"
  print "  local prev="
  print "  [ \"$COMP_CWORD\" -gt 0 ] && prev=${COMP_WORDS[COMP_CWORD-1]}"
  print "  COMPREPLY=()"
  print "  case $prev in"
  printf "%s", cases
  print "  esac"
  print "  if [[ $cur == -* ]]; then"
  print "    COMPREPLY=($(compgen -W \"" all "\" -- \"$cur\"))"
  print "    return"
  print "  fi"
  print "  _textoril_convert_pictures \"$cur\""
  print "}"
  print "complete -F _textoril_convert textoril-convert"
}
' >"$output.tmp"
mv "$output.tmp" "$output"
