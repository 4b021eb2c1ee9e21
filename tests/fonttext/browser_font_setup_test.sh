#!/usr/bin/env bash
# The browser's font set-up handed over from a folder only its owner may
# enter: fontconfig itself, run as the browser's user, must find the copy's
# included rules and added font folder; and the check must name a file that
# user cannot read.
set -euo pipefail
setup=$(cd "$(dirname "$0")" && pwd)/browser_font_setup.py

private=$(mktemp -d)  # 0700, as a private home folder
handed=$(mktemp -d)
trap 'rm -rf "$private" "$handed"' EXIT
as_browser=()
if [ "$(id -u)" -eq 0 ]; then as_browser=(setpriv --reuid=65534 --regid=65534 --clear-groups); fi
# The system's interpreter: one under the tests' user's home may be closed to the browser's.
python=$(PATH=/usr/bin:/bin command -v python3)

mkdir -p "$private/fonts" "$private/rules"
cp /usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf "$private/fonts/"
# One rule in an included file, one in an included folder (named relative to
# the including file, as fontconfig reads it), and the system's set-up.
cat >"$private/rules/10-hint.conf" <<'CONF'
<fontconfig><match target="font"><edit name="hintstyle" mode="assign"><const>hintmedium</const></edit></match></fontconfig>
CONF
cat >"$private/antialias.conf" <<'CONF'
<fontconfig><match target="font"><edit name="antialias" mode="assign"><bool>false</bool></edit></match></fontconfig>
CONF
cat >"$private/fonts.conf" <<CONF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <include ignore_missing="no">/etc/fonts/fonts.conf</include>
  <dir>fonts</dir>
  <include>$private/antialias.conf</include>
  <include>rules</include>
  <cachedir>$private/cache</cachedir>
</fontconfig>
CONF

copy=$(python3 "$setup" hand-over "$private/fonts.conf" "$handed/fontconfig")
if [ "$(id -u)" -eq 0 ]; then chown -R 65534:65534 "$handed"; else chmod -R go+rX "$handed"; fi
status=0
if grep -rl --exclude=originals.tsv "$private" "$handed"; then
  echo "FAIL: the copy still names the private folder"; status=1
fi

# What fontconfig makes of the copy, as the browser's user sees it.
fc() { "${as_browser[@]}" env HOME="$handed" XDG_CACHE_HOME="$handed/cache" FONTCONFIG_FILE="$copy" "$@"; }
if ! fc fc-list 'DejaVu Serif' file | grep -q "^$handed/fontconfig/.*/DejaVuSerif.ttf:"; then
  echo "FAIL: the added font folder is not read from the copy"; status=1
fi
settings=$(fc fc-match -f '%{hintstyle} %{antialias}' 'DejaVu Serif')
if [ "$settings" != "2 False" ]; then
  echo "FAIL: the included rules are not in force (hintstyle antialias: $settings, expected 2 False)"; status=1
fi

# The check, run as the browser's user, names the first file it cannot read
# and why it is read. Root's browser runs as nobody, for whom the private
# folder is closed; anyone else's runs as themselves, for whom a file is
# closed here. The checker itself is handed over, as browser_page.sh does.
cp "$setup" "$handed/check.py"
chmod a+r "$handed/check.py"
expected="$private/fonts.conf	the fontconfig file it is given"
if [ "$(id -u)" -ne 0 ]; then
  chmod 000 "$private/antialias.conf"
  expected="$private/antialias.conf	included by $private/fonts.conf"
fi
found=$(python3 "$setup" paths "$private/fonts.conf" | "${as_browser[@]}" "$python" "$handed/check.py" unreadable) && {
  echo "FAIL: the check found nothing unreadable"; status=1; }
if [ "$found" != "$expected" ]; then
  echo "FAIL: the check names \"$found\", expected \"$expected\""; status=1
fi
# The copy itself is readable throughout.
if ! python3 "$setup" paths "$copy" | "${as_browser[@]}" "$python" "$handed/check.py" unreadable; then
  echo "FAIL: the browser's user cannot read the copy"; status=1
fi
exit $status
