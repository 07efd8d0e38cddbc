#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The web app in a real browser: `webapp.py chromium` (headless Chromium over W3C WebDriver) or
`webapp.py firefox` (headless Firefox over WebDriver BiDi), the same scenario in both.

Opens a folder, pages through one of 10,000 entries, filters and searches, opens a picture in the
viewer and steps to the next with the keyboard, plays a video and seeks in it, makes, moves and
deletes entries (checked on disk) with the rights on and finds the actions gone with them off
(and the folder actions with folders off), logs in through the password page and out again, and leaves a phone-sized screenshot; "/" stays
the classic page, and leads on to the web app under --web modern.

Environment: TARVOLIN_SERVE, TARVOLIN_RESDIR, TARVOLIN_SCREENSHOT (the phone-sized picture).
"""

import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "browser"))
import chromium_browsing  # noqa: E402
from chromium_browsing import CHROMEDRIVER, CHROMIUM, HTTP, Failure, Server, check, png, wait_for  # noqa: E402
import firefox_bidi  # noqa: E402
from heldsearch import HeldSearch  # noqa: E402

MANY = 10000
SEEK_TO = 3.0


class Chromium(chromium_browsing.Browser):
    """Chromium's driver with what the scenario asks of a browser beyond the listing pages' test."""

    programs = (CHROMIUM, CHROMEDRIVER)

    def __init__(self, profile_dir, home):
        super().__init__(profile_dir)

    def answer_prompt(self, text):
        wait_for(lambda: self.alert_text() is not None, "a prompt")
        if text is not None:
            self.command("POST", "/alert/text", {"text": text})
        self.answer_alert(True)

    def resize(self, width, height):
        self.command("POST", "/window/rect", {"width": width, "height": height})


class Firefox(firefox_bidi.Browser):
    programs = (firefox_bidi.FIREFOX,)


BROWSERS = {"chromium": Chromium, "firefox": Firefox}


def make_share(share):
    os.makedirs(os.path.join(share, "Docs"))
    os.makedirs(os.path.join(share, "Pictures"))
    for seed, name in enumerate(["Beach.png", "Forest.png", "Sunset.png"]):
        with open(os.path.join(share, "Pictures", name), "wb") as f:
            f.write(png(320, 240, seed + 1))
    with open(os.path.join(share, "notes.txt"), "w") as f:
        f.write("some notes\n")
    # Five seconds of a test pattern, a key frame each second: VP8 in WebM plays in both browsers.
    os.makedirs(os.path.join(share, "Videos"))
    subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25",
                    "-t", "5", "-c:v", "libvpx", "-b:v", "300k", "-g", "25", "-an",
                    os.path.join(share, "Videos", "clip.webm")], check=True)
    many = os.path.join(share, "many")
    os.makedirs(many)
    for i in range(MANY):
        open(os.path.join(many, "f%05d.txt" % i), "w").close()


def names(browser):
    return browser.run("return [...document.querySelectorAll('#entries li a.name')].map(a => a.textContent);")


def status(browser):
    return browser.run("return document.querySelector('#status').textContent;")


def open_folder(browser, url, path, expect):
    browser.open(url + "/_/#" + path)
    wait_for(lambda: expect in names(browser), "%s lists %s" % (path, expect))


def pick(browser, name):
    browser.click(browser.one("input[aria-label='Select %s']" % name))


def browse_with_rights(browser, url, share, screenshot, held):
    open_folder(browser, url, "/", "notes.txt")
    check(names(browser)[:5] == ["Docs", "many", "Pictures", "Videos", "notes.txt"], "folders first, then files, by name")
    crumbs = browser.run("return document.querySelector('#crumbs').textContent;")
    check("Home" in crumbs, "the breadcrumbs start at the share")

    # A folder of 10,000 entries opens with its first slice, and scrolling shows more.
    browser.click(browser.one("#entries li a[href='#/many/']"))
    wait_for(lambda: len(names(browser)) == 200, "the first 200 of 10,000 entries")
    browser.run("document.querySelector('#more').scrollIntoView();")
    wait_for(lambda: len(names(browser)) >= 400, "scrolling shows more entries")
    while len(names(browser)) < 1000:
        shown = len(names(browser))
        browser.run("document.querySelector('#more').scrollIntoView();")
        wait_for(lambda: len(names(browser)) > shown, "more entries as the page scrolls on")
    check(names(browser)[999] == "f00999.txt", "the entries come in their order as the page scrolls")
    browser.type(browser.one("#filter"), "f09999")
    wait_for(lambda: names(browser) == ["f09999.txt"], "the filter finds the last entry")

    # A search of the whole share from its top.
    open_folder(browser, url, "/", "notes.txt")
    browser.type(browser.one("#query"), "*set*\n")
    wait_for(lambda: names(browser) == ["/Pictures/Sunset.png"], "the search finds a picture below")

    # A search's results are on the page as its answer comes: here the answer is held back after
    # its first entry, and the page shows that entry while it waits for the rest.
    held.hold_next_search()
    open_folder(browser, held.url, "/many/", "f00000.txt")
    browser.type(browser.one("#query"), "f0*\n")
    wait_for(held.first_entry_sent.is_set, "the search's answer starts")
    wait_for(lambda: names(browser) == ["/many/f00000.txt"], "the first result is shown while the answer is open")
    check(status(browser).startswith("Searching"), "the page still waits for the rest of the answer")
    held.release()
    wait_for(lambda: status(browser) == "1000+ found.", "the rest of the answer comes in")
    check(len(names(browser)) == 200 and names(browser)[199] == "/many/f00199.txt",
          "the results in their order, a page of them at a time")

    # The viewer: the picture inline, then the next one by the keyboard.
    open_folder(browser, url, "/Pictures/", "Beach.png")
    browser.click(browser.one("#entries li a[href='/Pictures/Beach.png?view']"))
    wait_for(lambda: browser.run("const i = document.querySelector('#stage img');"
                                 "return !document.querySelector('#viewer').hidden && i && i.complete && i.naturalWidth === 320;"),
             "the viewer shows the picture")
    browser.run("document.dispatchEvent(new KeyboardEvent('keydown', {key: 'ArrowRight'}));")
    wait_for(lambda: browser.run("return document.querySelector('#title').textContent;") == "Forest.png",
             "the right arrow steps to the next picture")
    browser.run("document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape'}));")
    check(browser.run("return document.querySelector('#viewer').hidden;"), "Escape closes the viewer")

    # A video plays, and a seek lands where it was asked to: the file's ranges serve the player.
    open_folder(browser, url, "/Videos/", "clip.webm")
    browser.click(browser.one("#entries li a[href='/Videos/clip.webm?view']"))
    video = "const v = document.querySelector('#stage video');"
    wait_for(lambda: browser.run(video + "return !!v && v.readyState >= 1 && Math.abs(v.duration - 5) < 0.5;"),
             "the viewer loads the video's five seconds")
    browser.run(video + "v.muted = true; return v.play();")
    wait_for(lambda: browser.run(video + "return v.currentTime > 0.2;"), "the video plays")
    check(browser.run(video + "return v.seekable.length === 1 && v.seekable.end(0) > 4.5;"),
          "the whole video is seekable")
    browser.run(video + "window.seekLanded = false; v.addEventListener('seeked', () => { window.seekLanded = true; });"
                "v.pause(); v.currentTime = %r;" % SEEK_TO)
    wait_for(lambda: browser.run(video + "return window.seekLanded && Math.abs(v.currentTime - %r) < 0.3;" % SEEK_TO),
             "the seek lands at %s seconds" % SEEK_TO)
    browser.run("document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape'}));")

    # New folder, move into it, delete: each on disk.
    open_folder(browser, url, "/", "notes.txt")
    browser.click(browser.one("#mkdir"))
    browser.answer_prompt("Made here")
    wait_for(lambda: "Made here" in names(browser), "the new folder is listed")
    check(os.path.isdir(os.path.join(share, "Made here")), "the new folder is on disk")
    pick(browser, "notes.txt")
    browser.click(browser.one("#move"))
    browser.answer_prompt("/Made here/")
    wait_for(lambda: "notes.txt" not in names(browser), "the moved file leaves the folder")
    check(os.path.isfile(os.path.join(share, "Made here", "notes.txt")), "the file moved on disk")
    pick(browser, "Made here")
    browser.click(browser.one("#delete"))
    browser.answer_prompt(None)
    wait_for(lambda: "Made here" not in names(browser), "the deleted folder is gone from the page")
    check(not os.path.exists(os.path.join(share, "Made here")), "the folder is gone from disk")

    # A phone: the page fits its width.
    browser.resize(390, 844)
    open_folder(browser, url, "/Pictures/", "Beach.png")
    wait_for(lambda: browser.run("return [...document.querySelectorAll('#entries img')].every(i => i.complete);"),
             "the pictures are loaded")
    width = browser.run("return document.documentElement.scrollWidth;")
    check(width <= browser.run("return window.innerWidth;"), "no sideways scrolling on a phone (%d)" % width)
    browser.screenshot(screenshot)
    browser.resize(1280, 1000)


def browse_read_only(browser, url, share):
    # This server starts at the web app: "/" leads on to it.
    browser.open(url + "/")
    wait_for(lambda: "notes.txt" in names(browser), "/ leads on to the web app")
    check(browser.run("return location.pathname;") == "/_/", "the web app's address after / (--web modern)")
    check(browser.run("return document.querySelector('#mkdir').hidden;"), "no new folder without the right")
    pick(browser, "notes.txt")
    check(browser.run("return document.querySelector('#delete').hidden && document.querySelector('#move').hidden;"),
          "no delete and no move without the rights")
    status = browser.run("return fetch('/_/api/delete', {method: 'POST', headers: {'Content-Type': 'application/json',"
                         " 'X-Tarvolin-App': '1'}, body: JSON.stringify({path: '/notes.txt'})}).then(a => a.json());")
    check(status == {"status": 403, "message": "Forbidden"} and os.path.isfile(os.path.join(share, "notes.txt")),
          "the page's own delete is refused where the right is missing")


def browse_without_folders(browser, url):
    open_folder(browser, url, "/", "notes.txt")
    check("Docs" not in names(browser), "no folder listed with folders off")
    check(not browser.run("return document.querySelector('#upload').hidden;")
          and browser.run("return document.querySelector('#mkdir').hidden"
                          " && document.querySelector('#uploadFolder').hidden;"),
          "files may be uploaded, but no folder made or uploaded, with folders off")


def browse_password_page(browser, url):
    browser.open(url + "/_/")
    browser.type(browser.one("input#password"), "open sesame")
    browser.click(browser.one("input[type=submit]"))
    wait_for(lambda: "notes.txt" in names(browser), "the app after the login")
    check(not browser.run("return document.querySelector('#logout').hidden;"), "the app offers to log out")
    browser.click(browser.one("#logout button"))
    browser.one("input#password")
    check(True, "logging out leads back to the password page")


def main():
    if len(sys.argv) != 2 or sys.argv[1] not in BROWSERS:
        print("usage: webapp.py chromium|firefox")
        return 2
    kind = BROWSERS[sys.argv[1]]
    for program in kind.programs + ("/usr/bin/ffmpeg",):
        if not os.access(program, os.X_OK):
            print("FAIL: %s is not installed (scripts/test installs the test packages)" % program)
            return 1
    serve = os.environ["TARVOLIN_SERVE"]
    screenshot = os.environ.get("TARVOLIN_SCREENSHOT", os.path.abspath("webapp-phone.png"))
    temp = tempfile.mkdtemp(prefix="tarvolin-webapp-%s-" % sys.argv[1])
    servers = []
    browser = None
    try:
        share = os.path.join(temp, "share")
        make_share(share)
        homes = [os.path.join(temp, "home%d" % i) for i in range(5)]
        for home in homes:
            os.makedirs(home)
        password = os.path.join(temp, "password")
        with open(password, "w") as f:
            f.write("open sesame\n")
        servers.append(Server(serve, share, homes[0], ("--upload", "--delete", "--no-thumbnails")))
        servers.append(Server(serve, share, homes[1], ("--read-only", "--web", "modern")))
        servers.append(Server(serve, share, homes[2], ("--password-file", password)))
        servers.append(Server(serve, share, homes[4], ("--upload", "--no-folders")))
        browser = kind(os.path.join(temp, "browser-profile"), homes[3])
        with HTTP.open(servers[0].url + "/") as answer:
            check(answer.geturl() == servers[0].url + "/" and b"<form" in answer.read(),
                  "the classic page stays at / by default")
        held = HeldSearch(servers[0].url)
        try:
            browse_with_rights(browser, servers[0].url, share, screenshot, held)
        finally:
            held.close()
        with open(os.path.join(share, "notes.txt"), "w") as f:
            f.write("some notes\n")
        browse_read_only(browser, servers[1].url, share)
        browse_password_page(browser, servers[2].url)
        browse_without_folders(browser, servers[3].url)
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
