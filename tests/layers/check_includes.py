#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Fails when a file of the program includes a header of a part above its own.

The parts, lowest first, and what each may include besides itself. A file belongs to the first
part that one of its path prefixes matches; an include, in quotes or in angle brackets, is read
relative to the including file's folder (with "../" resolved) or to the source root. With the
folder of Qt's widget headers given, the parts below the window may include none of them either.

Usage: check_includes.py [ROOT [QTWIDGETS_INCLUDE_DIR]]
"""
import os
import re
import sys
from pathlib import Path

CORE = ["config", "server", "browser", "dav", "web", "tus"]
STARTUP = ["startup"] + CORE
PARTS = [
    ("config", ("config/",), []),
    ("server", ("server/",), ["config"]),
    ("browser", ("browser/",), ["server", "config"]),
    ("dav", ("dav/",), ["server", "config"]),
    # The web app, whose changes are the WebDAV methods' and whose pictures are the browser's.
    ("web", ("web/",), ["browser", "dav", "server", "config"]),
    # Resumable uploads, stored by the rules of the WebDAV PUT.
    ("tus", ("tus/",), ["dav", "server", "config"]),
    # The start of every run, and the one place that registers the replies.
    ("startup", ("app/startup.", "app/replies.", "app/keypair."), CORE),
    ("headless", ("app/headless/",), STARTUP),
    # The window, everything that needs Qt Widgets, in an order of its own: small widgets and the
    # settings dialogs' frame; the look-and-feel dialog and the profile dialogs on them; the listen
    # entries, which open the profile dialogs; the main window on all of them.
    ("window/widgets", ("window/widgets/",), STARTUP),
    ("window/look", ("window/look/",), ["window/widgets"] + STARTUP),
    ("window/profiles", ("window/profiles/",), ["window/widgets"] + STARTUP),
    ("window/entries", ("window/entries/",), ["window/profiles", "window/widgets"] + STARTUP),
    ("window/main", ("window/main/",), ["window/entries", "window/profiles", "window/look", "window/widgets"] + STARTUP),
    # The window program's main.
    ("program", ("app/main.cpp",), ["window/main", "window/entries", "window/profiles", "window/look", "window/widgets"] + STARTUP),
]
WINDOW = {name for name, _, _ in PARTS if name.startswith("window/")} | {"program"}
FOLDERS = ("config", "server", "browser", "dav", "web", "tus", "window", "app")
INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)', re.MULTILINE)


def part_of(path):
    for name, prefixes, _ in PARTS:
        if path.startswith(prefixes):
            return name
    return None


def resolve(root, source, included):
    """The included file's path from the root: beside the including file when it is there or the
    include climbs out of its folder, else from the root."""
    beside = Path(os.path.normpath(source.parent / included))
    if (beside.exists() or included.startswith("../")) and beside.is_relative_to(root):
        return beside.relative_to(root).as_posix()
    return os.path.normpath(included)


def main(root, widgets_dir=None):
    root = Path(root).resolve()
    allowed = {name: set(lower) | {name} for name, _, lower in PARTS}
    widget_headers = set()
    if widgets_dir:
        widget_headers = {entry.name for entry in Path(widgets_dir).iterdir()}
    faults = []
    for folder in FOLDERS:
        for source in sorted((root / folder).rglob("*")):
            if source.suffix not in (".h", ".cpp"):
                continue
            path = source.relative_to(root).as_posix()
            own = part_of(path)
            text = source.read_text(encoding="utf-8", errors="replace")
            for quoted, angled in INCLUDE.findall(text):
                included = quoted or angled
                other = part_of(resolve(root, source, included))
                if other and other not in allowed[own]:
                    faults.append(f"{path}: includes {included} ({other}), above {own}")
                elif angled and own not in WINDOW and (
                        angled.startswith("QtWidgets/") or angled in widget_headers):
                    faults.append(f"{path}: includes {included} (QtWidgets), above {own}")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    here = Path(__file__).resolve().parents[2]
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else here, sys.argv[2] if len(sys.argv) > 2 else None))
