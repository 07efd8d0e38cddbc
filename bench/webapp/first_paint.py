#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""bench/webapp/first_paint.py SERVE [RUNS]: how soon the web app shows a folder of 10,000 entries
in headless Chromium (Debian's, over WebDriver): the first contentful paint of the page and the
moment its entries are on it (the page's "tarvolin-listed" mark), each the median of RUNS fresh
loads, against a target of 300 ms. Loopback only; not part of CI."""

import os
import shutil
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "browser"))
from chromium_browsing import Browser, Server, wait_for  # noqa: E402

ENTRIES = 10000
TARGET_MS = 300.0


def main(serve, runs=9):
    temp = tempfile.mkdtemp(prefix="tarvolin-firstpaint-")
    server = browser = None
    try:
        many = os.path.join(temp, "share", "many")
        os.makedirs(many)
        for i in range(ENTRIES):
            with open(os.path.join(many, "file-%05d.txt" % i), "w") as f:
                f.write("x" * (i % 100))
        os.makedirs(os.path.join(temp, "home"))
        server = Server(serve, os.path.join(temp, "share"), os.path.join(temp, "home"), ("--no-thumbnails",))
        browser = Browser(os.path.join(temp, "profile"))
        paints, listed = [], []
        for run in range(int(runs) + 1):
            browser.open("about:blank")
            browser.open(server.url + "/_/?run=%d#/many/" % run)
            figures = wait_for(lambda: browser.run(
                "const p = performance.getEntriesByName('first-contentful-paint')[0];"
                "const l = performance.getEntriesByName('tarvolin-listed')[0];"
                "return p && l ? [p.startTime, l.startTime] : null;"), "the folder is shown")
            if run:  # the first load fills the caches
                paints.append(figures[0])
                listed.append(figures[1])
        print("first contentful paint: %.0f ms (median of %d)" % (statistics.median(paints), len(paints)))
        median = statistics.median(listed)
        print("10,000 entries on the page: %.0f ms, target %.0f ms: %s"
              % (median, TARGET_MS, "met" if median <= TARGET_MS else "MISSED"))
    finally:
        if browser:
            browser.quit()
        if server:
            server.stop()
        shutil.rmtree(temp, ignore_errors=True)


if __name__ == "__main__":
    main(*sys.argv[1:])
