#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Fails when a file of the program includes a header of a part above its own.

The parts, lowest first, and what each may include besides itself. A file belongs to the first
part that one of its path prefixes matches; an include is read relative to the source root, or
to the including file's folder.
"""
import re
import sys
from pathlib import Path

CORE = ["config", "server", "browser", "dav", "web", "tus"]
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
    ("headless", ("app/headless/",), ["startup"] + CORE),
    # The window: everything that needs Qt Widgets.
    ("window", ("window/",), ["startup"] + CORE),
    # The window program's main.
    ("program", ("app/main.cpp",), ["window", "startup"] + CORE),
]
FOLDERS = ("config", "server", "browser", "dav", "web", "tus", "window", "app")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)


def part_of(path):
    for name, prefixes, _ in PARTS:
        if path.startswith(prefixes):
            return name
    return None


def main(root):
    root = Path(root).resolve()
    allowed = {name: set(lower) | {name} for name, _, lower in PARTS}
    faults = []
    for folder in FOLDERS:
        for source in sorted((root / folder).rglob("*")):
            if source.suffix not in (".h", ".cpp"):
                continue
            path = source.relative_to(root).as_posix()
            own = part_of(path)
            for included in INCLUDE.findall(source.read_text(encoding="utf-8", errors="replace")):
                beside = source.parent / included
                target = beside.relative_to(root).as_posix() if beside.exists() else included
                other = part_of(target)
                if other and other not in allowed[own]:
                    faults.append(f"{path}: includes {included} ({other}), above {own}")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parents[2]))
