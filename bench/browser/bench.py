#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The measurement of bench/browser/run (see there). Loopback only; every server is ours and is
stopped by its PID."""

import argparse
import http.client
import os
import shutil
import subprocess
import sys
import tempfile
import time

# The servers are started and stopped as bench/run does it.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from bench import Setup  # noqa: E402


def request(port, method, path, body=None, cookie=None):
    """One request on a connection of its own: status, headers, body."""
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
    headers = {"Connection": "close"}
    if cookie:
        headers["Cookie"] = cookie
    if body is not None:
        headers["Content-Type"] = "application/x-www-form-urlencoded"
    connection.request(method, path, body=body, headers=headers)
    answer = connection.getresponse()
    data = answer.read()
    connection.close()
    return answer.status, answer.getheader("Set-Cookie"), data


def session(port, page_size):
    """A browser session with `page_size` entries a page: its cookie."""
    _, cookie, _ = request(port, "GET", "/")
    request(port, "POST", "/", body="a=c&cv=%d" % page_size, cookie=cookie)
    return cookie


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--serve", required=True)
    parser.add_argument("--tool", required=True)
    parser.add_argument("--profile-tool", required=True)
    parser.add_argument("--resdir", required=True)
    parser.add_argument("--pictures", type=int, default=200)
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="tarvolin-bench-browser-")
    setup = Setup(args, work)
    try:
        # The thumbnail pass: every picture listed on one page, then reloads until the page is whole.
        photos = setup.share
        subprocess.run([args.tool, "pictures", photos, str(args.pictures), "3000", "2000"], check=True)
        total = sum(os.path.getsize(os.path.join(photos, n)) for n in os.listdir(photos))
        port = setup.tarvolin("thumbs", ["viewMode=2"]).port
        cookie = session(port, args.pictures)
        start = time.perf_counter()
        status, _, page = request(port, "GET", "/", cookie=cookie)
        first_page = time.perf_counter() - start
        while status == 202:
            time.sleep(0.02)
            status, _, page = request(port, "GET", "/", cookie=cookie)
        thumbnail_pass = time.perf_counter() - start
        made = page.count(b"/_t/")
        full = float(subprocess.run([args.tool, "fulldecode", photos], check=True, capture_output=True,
                                    text=True).stdout)
        print("Thumbnails of %d JPEGs of 3000 x 2000 pixels (%.0f MB):" % (args.pictures, total / 1e6))
        print("  first page (placeholders, 202): %8.2f ms" % (first_page * 1e3))
        print("  tarvolin thumbnail pass:        %8.2f s  (%.1f ms a picture, %d thumbnails)"
              % (thumbnail_pass, thumbnail_pass * 1e3 / args.pictures, made))
        print("  full decode, then scaling:      %8.2f s  (%.1f ms a picture)" % (full, full * 1e3 / args.pictures))
        print("  ratio tarvolin / full decode:   %.2f" % (thumbnail_pass / full))
    finally:
        setup.procs.stop_all()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
