#!/usr/bin/env bash
# The layer check against small made-up trees: each include in the first
# table must make it fail, each in the second must let it pass.
set -euo pipefail
check=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

try() {  # try FOLDER INCLUDE -> the check's exit status on a tree holding just that include
  rm -rf "$work/tree" && mkdir -p "$work/tree/$1"
  printf '#pragma once\n#include %s\n' "$2" >"$work/tree/$1/probe.h"
  "$check" "$work/tree" >/dev/null 2>&1 && echo 0 || echo 1
}

failures=0
while read -r folder include; do
  [ "$(try "$folder" "$include")" = 1 ] || { echo "not refused: $folder/ including $include"; failures=1; }
done <<'TABLE'
engine <QString>
engine <QtGui/QImage>
engine "imageio/picture.h"
engine "fonttext/presets.h"
engine "ui/main_window.h"
engine "cli/output.h"
imageio <QImage>
imageio "engine/engine.h"
imageio "fonttext/windows1252.h"
imageio "ui/dialogs.h"
imageio "cli/terminal.h"
fonttext "ui/main_window.h"
fonttext "cli/command_line.h"
cli "ui/program_state.h"
cli <QGuiApplication>
common <QByteArray>
common "engine/engine.h"
TABLE
while read -r folder include; do
  [ "$(try "$folder" "$include")" = 0 ] || { echo "refused wrongly: $folder/ including $include"; failures=1; }
done <<'TABLE'
engine <queue>
engine "common/checked_size.h"
imageio "common/checked_size.h"
fonttext <QFont>
fonttext "engine/engine.h"
cli "engine/conversion_pipeline.h"
cli "fonttext/presets.h"
TABLE
exit "$failures"
