#!/usr/bin/python3
"""Reads the real window through the accessibility bus (AT-SPI), as a screen
reader or a test robot does:
 - every image button is found by its name (its tooltip);
 - "Text erstellen" is pressed through its action;
 - the preview is a read-only, multi-line text named "Vorschau" whose text
   is the batch tool's bytes for the same picture and options (Windows-1252,
   "\\r\\n" read as "\\n"), with its lines, caret and selection;
 - each character's extents follow the measured advances;
 - a selection made through the text interface becomes X11's primary
   selection with the Windows-1252 bytes.

usage: read_preview_aloud.py TEXTORIL TEXTORIL-CONVERT WORK_FOLDER
Runs under an X display and a session bus (run_with_accessibility_bus.sh).
"""
import math
import os
import struct
import subprocess
import sys
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

BUTTON_NAMES = [
    "Bild laden...",
    "Text erstellen",
    "Schriftart wählen...",
    "Text in die Zwischenablage kopieren",
    "Optionen für SchuelerVZ optimieren",
    "Optionen für bestes Resultat optimieren",
    "Größe automatisch ermitteln",
    "Helligkeit auf Original zurücksetzen",
]

failures = []


def fail(message):
    failures.append(message)
    print("read_preview_aloud:", message, file=sys.stderr)


def check(condition, message):
    if not condition:
        fail(message)
    return condition


def wait_for(probe, seconds):
    end = time.monotonic() + seconds
    while True:
        value = probe()
        if value or time.monotonic() > end:
            return value
        time.sleep(0.1)


def write_picture(path, width, height):
    """A 24-bit BMP with a diagonal gradient and a dark square, so the text
    holds several ramp characters and blanks."""
    stride = (width * 3 + 3) // 4 * 4
    rows = []
    for y in range(height):
        row = bytearray()
        for x in range(width):
            level = (x * 255 // width + y * 255 // height) // 2
            if width // 3 <= x < width // 2 and height // 3 <= y < height // 2:
                level = 10
            row += bytes([level, level, min(255, level + 20)])
        rows.append(bytes(row) + b"\0" * (stride - len(row)))
    pixels = b"".join(reversed(rows))  # bottom row first
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    with open(path, "wb") as out:
        out.write(b"BM" + struct.pack("<IHHI", 14 + len(header) + len(pixels), 0, 0, 14 + len(header)))
        out.write(header + pixels)


def walk(node):
    yield node
    for index in range(node.get_child_count()):
        child = node.get_child_at_index(index)
        if child is not None:
            yield from walk(child)


def application(name):
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(index)
        if app is not None and app.get_name() == name:
            return app
    return None


def buttons(app):
    return {node.get_name(): node for node in walk(app) if node.get_role() == Atspi.Role.PUSH_BUTTON}


def preview(app):
    for node in walk(app):
        if node.get_name() == "Vorschau" and "Text" in node.get_interfaces():
            return node
    return None


def advances(convert, picture):
    """Advance of each code in px, from the batch tool's table."""
    table = subprocess.run([convert, "--glyph-widths", picture], check=True, capture_output=True).stdout
    lines = table.decode("ascii").splitlines()
    unit = lines[0]
    assert unit.startswith("unit"), unit
    result = {}
    for line in lines[1:257]:
        code, advance = line.split()
        result[int(code)] = float(advance)
    return result


def main():
    program, convert, work = sys.argv[1:4]
    picture = os.path.join(work, "bild.bmp")
    write_picture(picture, 120, 80)
    expected_bytes = subprocess.run([convert, picture], check=True, capture_output=True).stdout
    expected = expected_bytes.decode("cp1252").replace("\r\n", "\n")
    widths = advances(convert, picture)

    env = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1")
    log = open(os.path.join(work, "program.log"), "w")
    process = subprocess.Popen([program, picture], env=env, stdout=log, stderr=subprocess.STDOUT)
    try:
        app = wait_for(lambda: application(os.path.basename(program)), 30)
        if not check(app is not None, "the program did not appear on the accessibility bus"):
            return
        found = wait_for(lambda: (lambda b: b if all(n in b for n in BUTTON_NAMES) else None)(buttons(app)), 20)
        found = found or buttons(app)
        for name in BUTTON_NAMES:
            check(name in found, "no button named %r (buttons: %r)" % (name, sorted(found)))
        # Each slider says what it sets and is labelled by its caption.
        sliders = {node.get_name(): node for node in walk(app) if node.get_role() == Atspi.Role.SLIDER}
        for name, caption in (("Größe", "Größe :"), ("Helligkeit", "Helligkeit:")):
            slider = sliders.get(name)
            if not check(slider is not None, "no slider named %r (sliders: %r)" % (name, sorted(sliders))):
                continue
            labels = [relation.get_target(index).get_name()
                      for relation in slider.get_relation_set()
                      if relation.get_relation_type() == Atspi.RelationType.LABELLED_BY
                      for index in range(relation.get_n_targets())]
            check(caption in labels, "the slider %r is not labelled by %r (labelled by %r)" % (name, caption, labels))
        create = found.get("Text erstellen")
        if create is None:
            return
        enabled = wait_for(lambda: create.get_state_set().contains(Atspi.StateType.ENABLED), 20)
        if not check(enabled, "the picture on the command line did not enable 'Text erstellen'"):
            return
        Atspi.Action.do_action(create, 0)

        text = wait_for(lambda: preview(app), 10)
        if text is None:
            named = [(node.get_role_name(), node.get_interfaces()) for node in walk(app) if node.get_name() == "Vorschau"]
            fail("no text named 'Vorschau' (named so: %r)" % named)
            return
        states = text.get_state_set()
        check(states.contains(Atspi.StateType.MULTI_LINE), "the preview is not multi-line")
        check(not states.contains(Atspi.StateType.EDITABLE), "the preview says it is editable")
        check(states.contains(Atspi.StateType.READ_ONLY), "the preview does not say it is read-only")
        wait_for(lambda: Atspi.Text.get_character_count(text) == len(expected), 60)
        shown = Atspi.Text.get_text(text, 0, -1)
        if not check(shown == expected, "the preview reads %r, the batch tool wrote %r" % (shown[:200], expected[:200])):
            return

        # Lines, each with its line end, as a screen reader steps through them.
        lines = expected.split("\n")
        starts = [0]
        for line in lines[:-1]:
            starts.append(starts[-1] + len(line) + 1)
        for index in (0, 1, len(lines) - 2):
            # The boundary call Qt's bridge answers (it has no granularity call).
            with warnings.catch_warnings():
                warnings.simplefilter("ignore", DeprecationWarning)
                got = Atspi.Text.get_text_at_offset(text, starts[index] + 1, Atspi.TextBoundaryType.LINE_START)
            check(got.content == lines[index] + "\n" and got.start_offset == starts[index],
                  "line %d reads %r at %d" % (index, got.content, got.start_offset))

        # Character extents on the screen follow the summed advances.
        line = max(range(len(lines)), key=lambda i: len(lines[i]))
        first = Atspi.Text.get_character_extents(text, starts[line], Atspi.CoordType.SCREEN)
        pen = 0.0
        for column, character in enumerate(lines[line][:40]):
            box = Atspi.Text.get_character_extents(text, starts[line] + column, Atspi.CoordType.SCREEN)
            advance = widths[character.encode("cp1252")[0]]
            expected_x = first.x + math.floor(pen + 1e-9)
            expected_width = math.ceil(pen + advance - 1e-9) - math.floor(pen + 1e-9)
            check(box.x == expected_x and box.width == expected_width and box.y == first.y,
                  "character %d of line %d at x %d width %d, expected %d, %d"
                  % (column, line, box.x, box.width, expected_x, expected_width))
            pen += advance

        # Caret.
        Atspi.Text.set_caret_offset(text, starts[1] + 2)
        check(wait_for(lambda: Atspi.Text.get_caret_offset(text) == starts[1] + 2, 5), "the caret did not move")

        # A selection from the middle of line 1 to the middle of line 3 is the
        # primary selection, in the result's own bytes.
        begin, end = starts[1] + 1, starts[3] + 2
        Atspi.Text.set_selection(text, 0, begin, end)
        selected = wait_for(lambda: Atspi.Text.get_selection(text, 0), 5)
        check(selected.start_offset == begin and selected.end_offset == end,
              "selection reads %d..%d" % (selected.start_offset, selected.end_offset))
        want = expected[begin:end].replace("\n", "\r\n").encode("cp1252")

        def primary():
            result = subprocess.run(["xclip", "-o", "-selection", "primary", "-t", "text/plain;charset=windows-1252"],
                                    capture_output=True, timeout=10)
            return result.stdout if result.returncode == 0 else None

        got = wait_for(lambda: primary() == want, 5)
        check(got, "the primary selection holds %r, expected %r" % (primary(), want))
        print("read_preview_aloud: %d characters in %d lines, %d buttons, %d character cells checked"
              % (len(shown), len(lines), len(BUTTON_NAMES), min(40, len(lines[line]))))
    finally:
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
        log.close()
        if failures:
            with open(os.path.join(work, "program.log")) as shown_log:
                sys.stderr.write(shown_log.read())


if __name__ == "__main__":
    main()
    sys.exit(1 if failures else 0)
