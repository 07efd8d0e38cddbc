#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A real browser on the listing pages: headless Chromium, driven over W3C WebDriver.

Opens a share served by tarvolin-serve, waits for the thumbnails, changes the sort order and the
page size, follows a page link, uploads a file through the form, creates a folder, deletes a
ticked folder and file after the confirmation, and checks the files on disk after each step.

Environment: TARVOLIN_SERVE (the server program), TARVOLIN_RESDIR (the staged install folder),
TARVOLIN_SCREENSHOT (where the listing with thumbnails is saved). Only the standard library.
"""

import base64
import json
import os
import random
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request
import zlib

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
STEP_TIMEOUT = 30.0

# Loopback only: no proxy may stand between the test and its peers.
HTTP = urllib.request.build_opener(urllib.request.ProxyHandler({}))


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)
    print("ok   " + what, flush=True)


def wait_for(predicate, what, timeout=STEP_TIMEOUT):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.1)
    raise Failure("timed out: " + what)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def png(width, height, seed):
    """A colourful, noisy RGB picture, well above the size from which thumbnails are made."""
    rnd = random.Random(seed)
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows += bytes(((x * 255 // width + rnd.randrange(40)) % 256,
                           (y * 255 // height + rnd.randrange(40)) % 256,
                           (seed * 70 + rnd.randrange(40)) % 256))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(rows), 6)) + chunk(b"IEND", b""))


def make_share(share, resdir):
    os.makedirs(os.path.join(share, "Album", "inner"))
    for i in range(3):
        with open(os.path.join(share, "Album", "inner", "p%d.txt" % i), "w") as f:
            f.write("inside the album\n")
    os.makedirs(os.path.join(share, "Docs"))
    for seed, name in enumerate(["Beach.png", "Forest.png", "Sunset.png"]):
        with open(os.path.join(share, name), "wb") as f:
            f.write(png(320, 240, seed + 1))
    # A JPEG of the program's own: the page background, made larger than the thumbnail threshold
    # with bytes after its end, which decoders skip.
    with open(os.path.join(resdir, "img", "sand-light.jpg"), "rb") as f:
        sand = f.read()
    with open(os.path.join(share, "Sand.jpg"), "wb") as f:
        f.write(sand + bytes(max(0, 30000 - len(sand))))
    for i in range(1, 23):
        with open(os.path.join(share, "note%02d.txt" % i), "w") as f:
            f.write("note %d\n" % i * i)


class Server:
    def __init__(self, program, share, home, options=("--upload", "--delete"), log=None, port=0):
        env = dict(os.environ, HOME=home)
        logging = ("--log", log) if log else ()
        self.process = subprocess.Popen([program, "--address", "127.0.0.1", "--port", str(port), *options, *logging,
                                         share],
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env)
        deadline = time.monotonic() + STEP_TIMEOUT
        self.url = None
        while self.url is None and time.monotonic() < deadline:
            line = self.process.stdout.readline().decode(errors="replace")
            if not line:
                break
            marker = "http://127.0.0.1:"
            if marker in line:
                self.url = line.strip().rstrip("/")
        if self.url is None:
            self.stop()
            raise Failure("tarvolin-serve did not say where it listens")

    def stop(self):
        if self.process.poll() is None:
            os.kill(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                os.kill(self.process.pid, signal.SIGKILL)
                self.process.wait(5)


class Browser:
    """One WebDriver session of a chromedriver of our own."""

    def __init__(self, profile_dir):
        self.port = free_port()
        self.driver = subprocess.Popen([CHROMEDRIVER, "--port=%d" % self.port],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.base = "http://127.0.0.1:%d" % self.port
        wait_for(self._ready, "chromedriver starts")
        args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--user-data-dir=" + profile_dir, "--window-size=1280,1000", "--no-proxy-server"]
        if os.geteuid() == 0:
            args.append("--no-sandbox")
        caps = {"capabilities": {"alwaysMatch": {
            "browserName": "chrome",
            "goog:chromeOptions": {"binary": CHROMIUM, "args": args},
            "unhandledPromptBehavior": "ignore"}}}
        self.session = self._call("POST", "/session", caps)["sessionId"]

    def _ready(self):
        try:
            return self._call("GET", "/status").get("ready")
        except (OSError, Failure):
            return False

    def _call(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with HTTP.open(request, timeout=60) as answer:
                return json.loads(answer.read() or b"{}").get("value") or {}
        except urllib.error.HTTPError as e:
            raise Failure("WebDriver %s %s: %s" % (method, path, e.read()[:300]))

    def command(self, method, path, body=None):
        return self._call(method, "/session/%s%s" % (self.session, path), body)

    def open(self, url):
        self.command("POST", "/url", {"url": url})

    def run(self, script, *args):
        return self.command("POST", "/execute/sync", {"script": script, "args": list(args)})

    def find(self, css):
        found = self.command("POST", "/elements", {"using": "css selector", "value": css})
        return [next(iter(e.values())) for e in found]

    def one(self, css):
        found = wait_for(lambda: self.find(css), "element " + css)
        return found[0]

    def click(self, element):
        self.command("POST", "/element/%s/click" % element, {})

    def type(self, element, text):
        self.command("POST", "/element/%s/value" % element, {"text": text})

    def clear(self, element):
        self.command("POST", "/element/%s/clear" % element, {})

    def alert_text(self):
        try:
            return self.command("GET", "/alert/text")
        except Failure:
            return None

    def answer_alert(self, accept):
        self.command("POST", "/alert/accept" if accept else "/alert/dismiss", {})

    def screenshot(self, path):
        with open(path, "wb") as f:
            f.write(base64.b64decode(self.command("GET", "/screenshot")))

    def quit(self):
        try:
            self._call("DELETE", "/session/" + self.session)
        except (OSError, Failure):
            pass
        if self.driver.poll() is None:
            os.kill(self.driver.pid, signal.SIGTERM)
            try:
                self.driver.wait(10)
            except subprocess.TimeoutExpired:
                os.kill(self.driver.pid, signal.SIGKILL)
                self.driver.wait(5)


# The page's forms stand between table rows, where HTML parsers leave them empty and tie their
# fields to them as their form owner: selectors find the fields, not the fields inside the forms.
def cell_names(browser):
    return browser.run("return Array.from(document.querySelectorAll('td[width=\"200\"]'))"
                       ".map(td => td.innerText.split('\\n').map(s => s.trim()).filter(s => s)[0]);")


def page_state(browser):
    """What the current page is, or None while the browser is between pages."""
    try:
        return browser.run("return {ready: document.readyState, url: location.href, fresh: !window.__seen, "
                           "body: document.body ? document.body.innerHTML : '', "
                           "refresh: !!document.querySelector('meta[http-equiv]')};")
    except Failure:
        return None


def navigate(browser, action, contains=None):
    """Runs `action` and waits until the page it leads to has loaded (and shows `contains`)."""
    browser.run("window.__seen = true;")
    action()
    return arrival(browser, contains)


def arrival(browser, contains=None):
    """Waits for a page other than the one marked as seen (and showing `contains`)."""
    def arrived():
        state = page_state(browser)
        if not state or not state["fresh"] or state["ready"] != "complete":
            return None
        return state if contains is None or contains in state["body"] else None
    return wait_for(arrived, "the next page" + (" showing " + repr(contains) if contains else ""))


def answers_in_log(log):
    """The (target, status) of each line of the access log so far."""
    with open(log) as f:
        return [(line.split('"')[1].split(" ")[1], line.split('"')[2].split()[0]) for line in f if line.count('"') >= 2]


def browse(browser, url, share, screenshot, log):
    # The listing, with placeholders first and the thumbnails a few reloads later.
    state = navigate(browser, lambda: browser.open(url + "/"))
    check(browser.run("return document.title;") == "Tarvolin", "the share opens as the listing page")
    check(state["refresh"] and len(browser.find("img[src='/_i/image.png']")) == 4,
          "the first listing shows four placeholders and reloads itself")

    def thumbnails_shown():
        state = page_state(browser)
        return (state and state["ready"] == "complete" and not state["refresh"]
                and len(browser.find("img[src^='/_t/']")) == 4 and state)
    state = wait_for(thumbnails_shown, "all four thumbnails replace their placeholders")
    check(browser.run("return Array.from(document.images).every(i => i.complete && i.naturalWidth > 0);"),
          "every picture of the page (icons, background-free cells, thumbnails) is displayed")
    widths = browser.run("return Array.from(document.querySelectorAll(\"img[src^='/_t/']\")).map(i => i.naturalWidth);")
    check(widths == [124, 124, 124, 124], "thumbnails are 124 pixels wide: %s" % widths)

    # Coming back, the browser revalidates its pictures: each is answered 304, none sent again.
    seen = len(answers_in_log(log))
    navigate(browser, lambda: browser.open(url + "/"))
    wait_for(thumbnails_shown, "the thumbnails once more")
    def pictures_revalidated():
        pictures = [a for a in answers_in_log(log)[seen:] if a[0].startswith("/_t/") or a[0].startswith("/_i/")]
        return len([a for a in pictures if a[0].startswith("/_t/")]) >= 4 and pictures
    pictures = wait_for(pictures_revalidated, "the browser asks for its thumbnails again")
    check(all(status == "304" for _, status in pictures), "every picture is answered 304: %s" % pictures)
    names = cell_names(browser)
    check(names[:7] == ["Album", "Docs", "Beach.png", "Forest.png", "Sand.jpg", "Sunset.png", "note01.txt"]
          and len(names) == 24, "folders first, then names in order, 24 entries a page")
    check("Pages:" in state["body"], "28 entries make two pages")
    browser.screenshot(screenshot)
    check(os.path.getsize(screenshot) > 10000, "screenshot saved to " + screenshot)

    # Sort order: choosing "Size" posts the form at once.
    navigate(browser, lambda: browser.click(browser.one("select[onchange='s.submit();'] option[value='s']")))
    names = cell_names(browser)
    sizes = [os.path.getsize(os.path.join(share, n)) for n in names[2:]]
    check(names[:2] == ["Album", "Docs"] and sizes == sorted(sizes, reverse=True),
          "sorted by size: folders first, then the largest files: %s" % names)
    check(browser.run("return document.querySelector(\"select[onchange='s.submit();'] option[value='s']\").selected;"),
          "the sort list shows Size")
    by_size = names

    # Page size, with the submit button that has no blank before its value.
    field = browser.one("input[name='cv']")
    browser.clear(field)
    browser.type(field, "5")
    navigate(browser, lambda: browser.click(browser.one("input[type='submit'][value='Set Item/Page:']")))
    check(len(cell_names(browser)) == 5, "five entries a page")
    links = browser.run("return Array.from(document.querySelectorAll('a[href^=\"?a=p\"]')).map(a => a.innerText);")
    check(links == ["2", "3", "4", "5", "6"], "six pages, the first in bold: links %s" % links)
    names = cell_names(browser)
    check(names == by_size[:5], "the first five in size order: %s" % names)

    # A page link.
    state = navigate(browser, lambda: browser.click(browser.one("a[href='?a=p&p=1']")))
    check(state["url"].endswith("/?a=p&p=1"), "the page link is a GET of the folder")
    check(cell_names(browser) == by_size[5:10], "the second page holds entries 6 to 10")

    # Upload through the form: "Add File" in the action list, then the file field.
    upload = os.path.join(os.path.dirname(share), "upload me.txt")
    with open(upload, "wb") as f:
        f.write(b"uploaded through the browser\n" * 500)
    navigate(browser, lambda: browser.click(browser.one("option[value='up']")), "Send file")
    browser.type(browser.one("input[type='file'][name='f']"), upload)
    navigate(browser, lambda: browser.click(browser.one("input[type='submit'][value='Send']")), "File sent success.")
    with open(upload, "rb") as f, open(os.path.join(share, "upload me.txt"), "rb") as g:
        check(f.read() == g.read(), "the uploaded file is on disk with its bytes")

    # A new folder whose name has a blank.
    navigate(browser, lambda: browser.click(browser.one("option[value='cf']")), "Create new folder")
    browser.type(browser.one("input[type='text'][name='f']"), "My Photos")
    navigate(browser, lambda: browser.click(browser.one("input[type='submit'][value='Create']")),
             "New folder created")
    check(os.path.isdir(os.path.join(share, "My Photos")), "the folder My Photos exists on disk")

    # Delete: all entries on one page, a folder and a file ticked.
    field = browser.one("input[name='cv']")
    browser.clear(field)
    browser.type(field, "100")
    navigate(browser, lambda: browser.click(browser.one("input[type='submit'][value='Set Item/Page:']")))
    check(len(cell_names(browser)) == 30, "all 30 entries on one page")
    folder_box = browser.one("input[type='checkbox'][name='d'][value='Album']")
    file_box = browser.one("input[type='checkbox'][name='f'][value='note03.txt']")
    browser.click(folder_box)
    browser.click(file_box)
    browser.click(browser.one("input[type='submit'][value='Delete selected items']"))
    question = wait_for(browser.alert_text, "the confirmation for the folder")
    check(question == "Delete all files in folder Album?", "the folder asks first: %r" % question)
    browser.answer_alert(False)
    time.sleep(0.5)
    check(os.path.isdir(os.path.join(share, "Album")) and os.path.exists(os.path.join(share, "note03.txt")),
          "answering no deletes nothing")
    check(not browser.run("return document.querySelector(\"input[name='d'][value='Album']\").checked;"),
          "answering no unticks the folder")

    browser.click(browser.one("input[type='checkbox'][name='d'][value='Album']"))
    browser.run("window.__seen = true;")
    browser.click(browser.one("input[type='submit'][value='Delete selected items']"))
    wait_for(browser.alert_text, "the confirmation again")
    browser.answer_alert(True)
    state = arrival(browser, "file removed.")
    check("5 file removed. " in state["body"], "the message counts the folder's content and the file")
    check(not os.path.exists(os.path.join(share, "Album")) and not os.path.exists(os.path.join(share, "note03.txt")),
          "the ticked folder and file are gone from disk")
    check(os.path.exists(os.path.join(share, "note04.txt")) and os.path.isdir(os.path.join(share, "My Photos")),
          "nothing else went")
    check("Album" not in cell_names(browser) and "note03.txt" not in cell_names(browser),
          "the listing no longer shows them")


def main():
    for program in (CHROMIUM, CHROMEDRIVER):
        if not os.access(program, os.X_OK):
            print("FAIL: %s is not installed (scripts/test installs chromium and chromium-driver)" % program)
            return 1
    serve = os.environ.get("TARVOLIN_SERVE")
    resdir = os.environ.get("TARVOLIN_RESDIR")
    screenshot = os.environ.get("TARVOLIN_SCREENSHOT", os.path.abspath("listing.png"))
    if not serve or not resdir:
        print("FAIL: TARVOLIN_SERVE and TARVOLIN_RESDIR must name the server and the staged files")
        return 1

    temp = tempfile.mkdtemp(prefix="tarvolin-chromium-")
    server = browser = None
    try:
        share = os.path.join(temp, "share")
        home = os.path.join(temp, "home")
        os.makedirs(share)
        os.makedirs(home)
        make_share(share, resdir)
        log = os.path.join(temp, "access.log")
        server = Server(serve, share, home, log=log)
        browser = Browser(os.path.join(temp, "chromium-profile"))
        browse(browser, server.url, share, screenshot, log)
        print("PASS")
        return 0
    except Failure as e:
        print("FAIL: %s" % e)
        return 1
    finally:
        if browser:
            browser.quit()
        if server:
            server.stop()
        shutil.rmtree(temp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
