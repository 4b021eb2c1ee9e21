#!/usr/bin/env python3
"""The font set-up a sandboxed browser is handed, and whether its user can read it.

Usage: browser_font_setup.py hand-over CONF FOLDER
           Writes FOLDER/fonts.conf, a copy of the fontconfig file CONF in which
           every file it includes and every font folder it names that lies
           outside the system's folders (/etc, /usr) is copied into FOLDER
           too, and prints the copy's path. The originals stay where they are.
       browser_font_setup.py paths CONF
           Prints what fontconfig reads for CONF, one entry a line: the path,
           a tab, what it is ("the fontconfig file it is given", "included by
           FILE", "a font folder named by FILE"). Only paths that exist for
           the caller are listed.
       browser_font_setup.py unreadable
           Reads such lines and prints the first entry the caller cannot read
           (a folder: cannot list and enter), tab and all; exit 1 then, else 0.

The browser may run as another user than the tests (root hands it to an
unprivileged one), so "paths" runs as the tests' user and "unreadable" as the
browser's.
"""

import os
import shutil
import sys
import xml.etree.ElementTree as ElementTree

SYSTEM_FOLDERS = ("/etc/", "/usr/")
ORIGINALS = "originals.tsv"  # beside a handed-over fonts.conf: copy, tab, original


def is_system(path):
    return path.startswith(SYSTEM_FOLDERS)


def resolved(element, including_file):
    """The absolute path an <include> or <dir> names, or None for those
    fontconfig resolves against the user's own folders (prefix, ~)."""
    text = (element.text or "").strip()
    if not text or element.get("prefix") or text.startswith("~"):
        return None
    if os.path.isabs(text):
        return text
    return os.path.join(os.path.dirname(including_file), text)


def included_files(path):
    """The files an <include> of `path` reads: the file, or a folder's *.conf files."""
    if os.path.isdir(path):
        return sorted(os.path.join(path, name) for name in os.listdir(path) if name.endswith(".conf"))
    return [path]


def parse(path):
    try:
        return ElementTree.parse(path)
    except (ElementTree.ParseError, OSError):
        return None  # fontconfig's own complaint is the one that matters


def originals_of(conf):
    """What hand-over copied, copy -> original, when `conf` is such a copy."""
    originals = {}
    try:
        with open(os.path.join(os.path.dirname(conf), ORIGINALS), encoding="utf-8") as lines:
            for line in lines:
                copy, _, original = line.rstrip("\n").partition("\t")
                originals[copy] = original
    except OSError:
        pass
    return originals


def paths(conf, out):
    seen = set()
    originals = originals_of(os.path.abspath(conf))

    def named(path):
        return "%s (a copy of %s)" % (path, originals[path]) if path in originals else path

    def walk(path, what):
        if path in seen or not os.path.exists(path):
            return
        seen.add(path)
        out.write("%s\t%s\n" % (path, what))
        if os.path.isdir(path):
            for name in included_files(path):
                walk(name, "included by " + named(path))
            return
        tree = parse(path)
        if tree is None:
            return
        for element in tree.iter():
            target = resolved(element, path) if element.tag in ("include", "dir") else None
            if target is None or not os.path.exists(target):
                continue
            if element.tag == "include":
                walk(target, "included by " + named(path))
            elif target not in seen:
                seen.add(target)
                out.write("%s\ta font folder named by %s\n" % (target, named(path)))

    top = os.path.abspath(conf)
    given = "the fontconfig file it is given"
    walk(top, given + (", a copy of " + originals[top] if top in originals else ""))


def unreadable(lines, out):
    for line in lines:
        path = line.rstrip("\n").split("\t", 1)[0]
        if not path:
            continue
        mode = os.R_OK | os.X_OK if os.path.isdir(path) else os.R_OK
        # A parent the user cannot enter hides the path altogether.
        if not os.access(path, mode):
            out.write(line if line.endswith("\n") else line + "\n")
            return 1
    return 0


class HandOver:
    def __init__(self, folder):
        self.folder = folder
        self.copies = {}  # original path -> its copy
        os.makedirs(folder, exist_ok=True)

    def fresh(self, stem, suffix=""):
        name = "%s-%d%s" % (stem, len(self.copies), suffix)
        return os.path.join(self.folder, name)

    def conf(self, path, copy):
        """Writes the copy of the fontconfig file `path` at `copy`."""
        self.copies[path] = copy
        tree = parse(path)
        if tree is None:
            shutil.copyfile(path, copy)
            return
        for element in tree.iter():
            if element.tag == "cachedir":
                target = resolved(element, path)
                if target is not None and not is_system(target):
                    element.text = self.fresh("cache")
                    self.copies[target] = element.text
                continue
            if element.tag not in ("include", "dir"):
                continue
            target = resolved(element, path)
            if target is None or not os.path.exists(target):
                continue
            if is_system(target):
                element.text = target  # a relative name would now be read from the copy's folder
                continue
            if target in self.copies:
                element.text = self.copies[target]
            elif element.tag == "dir":
                element.text = self.fresh("fonts")
                self.copies[target] = element.text
                shutil.copytree(target, element.text, symlinks=False)
            elif os.path.isdir(target):
                element.text = self.fresh("included")
                self.copies[target] = element.text
                os.makedirs(element.text)
                for name in included_files(target):
                    self.conf(name, os.path.join(element.text, os.path.basename(name)))
            else:
                element.text = self.fresh("included", ".conf")
                self.conf(target, element.text)
        with open(copy, "wb") as out:
            out.write(b'<?xml version="1.0"?>\n<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">\n')
            tree.write(out, encoding="utf-8", xml_declaration=False)


def main(argv):
    if len(argv) == 4 and argv[1] == "hand-over":
        handed = HandOver(argv[3])
        copy = os.path.join(argv[3], "fonts.conf")
        handed.conf(os.path.abspath(argv[2]), copy)
        with open(os.path.join(argv[3], ORIGINALS), "w", encoding="utf-8") as out:
            for original, made in handed.copies.items():
                out.write("%s\t%s\n" % (made, original))
        print(copy)
        return 0
    if len(argv) == 3 and argv[1] == "paths":
        paths(argv[2], sys.stdout)
        return 0
    if len(argv) == 2 and argv[1] == "unreadable":
        return unreadable(sys.stdin, sys.stdout)
    print(__doc__.strip().split("\n\n")[1], file=sys.stderr)
    return 64


if __name__ == "__main__":
    sys.exit(main(sys.argv))
