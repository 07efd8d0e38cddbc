#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""bench/webapp/first_paint.py SERVE [RUNS] [--one-core CPUS] [--load-cores CPUS]: how soon the web
app shows a folder of 10,000 entries in headless Chromium (Debian's, over WebDriver): the first
contentful paint of the page and the moment its entries are on it (the page's "tarvolin-listed"
mark), each the median of RUNS fresh loads, against a target of 300 ms. The server runs pinned to
the one-core set of bench/run (core 1), the browser on its load cores (8-13), as the benchmark's
own rows are measured. Loopback only; not part of CI."""

import argparse
import os
import shutil
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "browser"))
from chromium_browsing import Browser, Server, wait_for  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from bench import cores_of  # noqa: E402

ENTRIES = 10000
TARGET_MS = 300.0


def main(serve, runs, server_cores, load_cores):
    temp = tempfile.mkdtemp(prefix="tarvolin-firstpaint-")
    server = browser = None
    try:
        many = os.path.join(temp, "share", "many")
        os.makedirs(many)
        for i in range(ENTRIES):
            with open(os.path.join(many, "file-%05d.txt" % i), "w") as f:
                f.write("x" * (i % 100))
        os.makedirs(os.path.join(temp, "home"))
        # Each child keeps the affinity this process has when it starts it.
        os.sched_setaffinity(0, server_cores)
        server = Server(serve, os.path.join(temp, "share"), os.path.join(temp, "home"), ("--no-thumbnails",))
        os.sched_setaffinity(0, load_cores)
        browser = Browser(os.path.join(temp, "profile"))
        paints, listed = [], []
        for run in range(runs + 1):
            browser.open("about:blank")
            browser.open(server.url + "/_/?run=%d#/many/" % run)
            figures = wait_for(lambda: browser.run(
                "const p = performance.getEntriesByName('first-contentful-paint')[0];"
                "const l = performance.getEntriesByName('tarvolin-listed')[0];"
                "return p && l ? [p.startTime, l.startTime] : null;"), "the folder is shown")
            if run:  # the first load fills the caches
                paints.append(figures[0])
                listed.append(figures[1])
        print("server on cores %s, browser on cores %s" % (sorted(server_cores), sorted(load_cores)))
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
    parser = argparse.ArgumentParser()
    parser.add_argument("serve")
    parser.add_argument("runs", nargs="?", type=int, default=9)
    parser.add_argument("--one-core", default="1", help="the server's core (taskset list)")
    parser.add_argument("--load-cores", default="8-13", help="the browser's cores")
    args = parser.parse_args()
    main(args.serve, args.runs, cores_of(args.one_core), cores_of(args.load_cores))
