#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The web app's uploads in a real browser: headless Chromium, driven over W3C WebDriver.

Drops three files and a folder of fifty onto the page (a drop event with the entries a browser
gives for a dragged folder), sees their progress and finds them on disk byte for byte; answers a
name that exists with each of keep both, replace and skip; cuts an upload of 1 GiB at about half,
retries it and finds it resumed from where the server had it; and kills the server at about half
of another one, starts it again and finds that one resumed too.

Environment: TARVOLIN_SERVE, TARVOLIN_RESDIR.
"""

import base64
import hashlib
import os
import random
import shutil
import signal
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "browser"))
from chromium_browsing import CHROMEDRIVER, CHROMIUM, Browser, Failure, Server, check, wait_for  # noqa: E402

# In the page: fake the entries a browser hands a drop of files and folders, and drop them.
DROP = """
const [tree] = arguments;
const fileOf = (name, text) => new File([Uint8Array.from(atob(text), (c) => c.charCodeAt(0))], name);
const entry = (node) => node.children === undefined
  ? { isFile: true, isDirectory: false, name: node.name, file: (done) => done(fileOf(node.name, node.data)) }
  : { isFile: false, isDirectory: true, name: node.name, createReader() {
        let given = false;
        return { readEntries(done) { done(given ? [] : (given = true, node.children.map(entry))); } };
      } };
const items = tree.map((node) => ({ webkitGetAsEntry: () => entry(node) }));
const drop = new Event('drop', { bubbles: true, cancelable: true });
Object.defineProperty(drop, 'dataTransfer', { value: { items } });
document.querySelector('main').dispatchEvent(drop);
"""

WATCH = """
window.seen = [];
document.addEventListener('tarvolin-upload', (event) => window.seen.push(event.detail));
"""

STATES = "return [...document.querySelectorAll('#uploadList li')].map((li) => li.dataset.state);"

# Notes in window.half the bytes sent of the upload of `name` once they pass half its size, and
# with `abort` cuts it there. Only a request on its way counts: the progress at the end of a
# slice comes from one that is over, which an abort would not cut.
HALF = """
const [name, size, abort] = arguments;
window.seen = [];
window.half = null;
document.addEventListener('tarvolin-upload', (event) => {
  if (event.detail.name !== name || window.half !== null || event.detail.sent <= size / 2)
    return;
  const item = [...document.querySelectorAll('#uploadList li')].find((li) => li.upload.file.name === name);
  if (item.upload.request.readyState === XMLHttpRequest.DONE)
    return;
  window.half = event.detail.sent;
  if (abort)
    item.upload.request.abort();
});
"""


def sparse_file(path, size, seed):
    """A file of `size` bytes, mostly holes, with 4 KiB of its own random bytes at the start of
    each MiB: little disk, yet a resumption from the wrong place changes its checksum. Its SHA-1."""
    rnd = random.Random(seed)
    digest = hashlib.sha1()
    hole = bytes((1 << 20) - 4096)
    with open(path, "wb") as f:
        f.truncate(size)
        for start in range(0, size, 1 << 20):
            mark = rnd.randbytes(min(4096, size - start))
            f.seek(start)
            f.write(mark)
            digest.update(mark + hole[:max(0, min(1 << 20, size - start) - len(mark))])
    return digest.hexdigest()


def node(name, data):
    return {"name": name, "data": base64.b64encode(data).decode()}


def sha1(path):
    digest = hashlib.sha1()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def settled(browser, count):
    states = browser.run(STATES)
    return len(states) == count and all(s in ("done", "skipped", "failed", "cancelled") for s in states) and states


def clear(browser):
    browser.click(browser.one("#clearUploads"))


def drop_and_check(browser, share):
    rnd = random.Random(7)
    files = {"one.bin": rnd.randbytes(100 * 1024), "two.txt": b"two\n" * 1000, "three.bin": rnd.randbytes(3 << 20)}
    album = {"album/p%02d.txt" % i: ("picture %d\n" % i).encode() * (i + 1) for i in range(40)}
    album.update({"album/inner/q%d.bin" % i: rnd.randbytes(1000 * i + 1) for i in range(10)})
    inner = {"name": "inner", "children": [node(n.split("/")[-1], d) for n, d in album.items() if "/inner/" in n]}
    folder = {"name": "album", "children": [node(n.split("/")[-1], d) for n, d in album.items() if "/inner/" not in n]
              + [inner]}
    browser.run(WATCH)
    browser.run(DROP, [node(n, d) for n, d in files.items()] + [folder])
    states = wait_for(lambda: settled(browser, 53), "53 uploads end", timeout=120)
    check(states.count("done") == 53, "the 3 files and the folder of 50 are all uploaded")
    expected = dict(files, **album)
    check(all(sha1(os.path.join(share, name)) == hashlib.sha1(data).hexdigest() for name, data in expected.items()),
          "every one of the 53 files on disk holds the bytes dropped")
    check(not [n for n in os.listdir(share) if n.startswith(".part-tarvolin-")], "no part file is left")
    progress = [e for e in browser.run("return window.seen;") if e["name"] == "three.bin"]
    check(len(progress) >= 1 and progress[-1]["sent"] == 3 << 20, "the largest file's progress came to its end")
    sent, total = browser.run("return document.getElementById('uploadTotal').textContent;").split(" of ")
    check(sent == total, "the total shows all of %s sent" % total)
    clear(browser)


def conflict(browser, share, choice, data):
    browser.run(DROP, [node("taken.txt", data)])
    wait_for(lambda: browser.run("return !document.getElementById('conflict').hidden;"), "the page asks about taken.txt")
    browser.click(browser.one("#" + choice))
    states = wait_for(lambda: settled(browser, 1), "the upload of taken.txt ends")
    clear(browser)
    return states[0]


def conflicts(browser, share):
    with open(os.path.join(share, "taken.txt"), "wb") as f:
        f.write(b"old")
    check(conflict(browser, share, "keepBoth", b"new one") == "done"
          and open(os.path.join(share, "taken (1).txt"), "rb").read() == b"new one"
          and open(os.path.join(share, "taken.txt"), "rb").read() == b"old", "keep both: the new file is numbered")
    check(conflict(browser, share, "replace", b"replaced") == "done"
          and open(os.path.join(share, "taken.txt"), "rb").read() == b"replaced", "replace: the new file takes the name")
    check(conflict(browser, share, "skip", b"skipped") == "skipped"
          and open(os.path.join(share, "taken.txt"), "rb").read() == b"replaced"
          and not os.path.exists(os.path.join(share, "taken (2).txt")), "skip: nothing changes")


def interrupted(browser, share, temp, name, seed, abort, after_half, what):
    """Uploads a file of 1 GiB picked from the disk (the browser reads its slices as they go), cut
    at about half: by the page itself with `abort`, else by what after_half() does; retries it and
    finds it resumed from where the server had it, not from 0, and whole on disk."""
    size = 1 << 30
    path = os.path.join(temp, name)
    digest = sparse_file(path, size, seed)
    browser.run(HALF, name, size, abort)
    browser.type(browser.one("#pickFiles"), path)
    half = wait_for(lambda: browser.run("return window.half;"), "half of %s is sent" % name, timeout=120)
    after_half()
    wait_for(lambda: browser.run(STATES) == ["failed"], "the upload of %s fails" % name, timeout=60)
    check(half < size, "%s: %s at %d of %d bytes" % (name, what, half, size))
    before = len(browser.run("return window.seen;"))
    browser.click(browser.one("#uploadList li button:not([hidden])"))
    wait_for(lambda: browser.run(STATES) == ["done"], "the retried upload of %s ends" % name, timeout=180)
    resumed = [e for e in browser.run("return window.seen;")[before:] if e["name"] == name]
    check(resumed and resumed[0]["sent"] >= size // 4,
          "%s: the retry went on from %d bytes, not from 0" % (name, resumed[0]["sent"] if resumed else 0))
    check(sha1(os.path.join(share, name)) == digest, "%s on disk holds the bytes of the file picked" % name)
    os.remove(path)
    clear(browser)


def restart(servers, start):
    """Kills the last server and starts another on its port (start(port) makes one)."""
    killed = servers[-1]
    os.kill(killed.process.pid, signal.SIGKILL)
    killed.process.wait(10)
    servers.append(start(int(killed.url.rsplit(":", 1)[1])))


def main():
    for program in (CHROMIUM, CHROMEDRIVER):
        if not os.access(program, os.X_OK):
            print("FAIL: %s is not installed (scripts/test installs chromium and chromium-driver)" % program)
            return 1
    temp = tempfile.mkdtemp(prefix="tarvolin-upload-")
    servers = []
    browser = None
    try:
        share = os.path.join(temp, "share")
        home = os.path.join(temp, "home")
        os.makedirs(share)
        os.makedirs(home)
        def start(port=0):
            return Server(os.environ["TARVOLIN_SERVE"], share, home, ("--upload", "--delete", "--no-thumbnails"),
                          port=port)

        servers.append(start())
        browser = Browser(os.path.join(temp, "chromium-profile"))
        browser.open(servers[0].url + "/_/#/")
        wait_for(lambda: browser.run("return !document.getElementById('upload').hidden"
                                     " && document.getElementById('status').textContent !== '';"),
                 "the page offers uploads")
        drop_and_check(browser, share)
        conflicts(browser, share)
        interrupted(browser, share, temp, "big.bin", 11, True, lambda: None, "cut by the page")
        interrupted(browser, share, temp, "restarted.bin", 12, False, lambda: restart(servers, start),
                    "its server killed and started again")
        print("PASS")
        return 0
    except Failure as e:
        print("FAIL: %s" % e)
        return 1
    finally:
        if browser:
            browser.quit()
        for server in servers:
            server.stop()
        shutil.rmtree(temp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
