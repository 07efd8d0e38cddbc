# SPDX-License-Identifier: GPL-3.0-or-later
"""Headless Firefox of a profile of its own, driven over WebDriver BiDi (the browser's own protocol
server; no driver program), with the methods the web app's scenario calls on a browser.

The WebSocket client is the least the protocol needs: text frames, masked from the client, over
loopback. Only the standard library.
"""

import base64
import json
import os
import re
import select
import signal
import socket
import struct
import subprocess
import threading
import time

from chromium_browsing import STEP_TIMEOUT, Failure, wait_for

FIREFOX = "/usr/bin/firefox-esr"

# The test's browser reaches nothing but the servers it tests: no updates, telemetry, studies,
# remote settings, safe-browsing lists, captive-portal or connectivity probes, add-on lists, push,
# DNS over HTTPS.
PREFS = {
    "app.update.auto": False,
    "app.update.enabled": False,
    "app.normandy.enabled": False,
    "app.shield.optoutstudies.enabled": False,
    "browser.aboutwelcome.enabled": False,
    "browser.newtabpage.enabled": False,
    "browser.ping-centre.telemetry": False,
    "browser.safebrowsing.downloads.remote.enabled": False,
    "browser.safebrowsing.malware.enabled": False,
    "browser.safebrowsing.phishing.enabled": False,
    "browser.safebrowsing.provider.google4.updateURL": "",
    "browser.search.update": False,
    "browser.shell.checkDefaultBrowser": False,
    "browser.startup.homepage_override.mstone": "ignore",
    "browser.region.update.enabled": False,
    "datareporting.healthreport.uploadEnabled": False,
    "datareporting.policy.dataSubmissionEnabled": False,
    "dom.push.connection.enabled": False,
    "extensions.blocklist.enabled": False,
    "extensions.getAddons.cache.enabled": False,
    "extensions.update.enabled": False,
    "media.gmp-manager.url": "",
    "media.gmp-provider.enabled": False,
    "network.captive-portal-service.enabled": False,
    "network.connectivity-service.enabled": False,
    "network.dns.disablePrefetch": True,
    "network.prefetch-next": False,
    "network.proxy.type": 0,
    "network.trr.mode": 5,
    "services.settings.server": "http://127.0.0.1:9/",
    "toolkit.telemetry.enabled": False,
    "toolkit.telemetry.server": "",
    "toolkit.telemetry.unified": False,
}

KEYS = {"\n": "\ue007"}  # Enter, as the W3C key table names it


class WebSocket:
    def __init__(self, host, port, path):
        self.sock = socket.create_connection((host, port), timeout=STEP_TIMEOUT)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall(("GET %s HTTP/1.1\r\nHost: %s:%d\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                           "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n"
                           % (path, host, port, key)).encode())
        self.buffer = b""
        while b"\r\n\r\n" not in self.buffer:
            self._fill()
        head, self.buffer = self.buffer.split(b"\r\n\r\n", 1)
        if b" 101 " not in head.split(b"\r\n", 1)[0]:
            raise Failure("the browser refused the WebSocket: %r" % head[:200])

    def _fill(self):
        data = self.sock.recv(65536)
        if not data:
            raise Failure("the browser closed its WebSocket")
        self.buffer += data

    def _take(self, n):
        while len(self.buffer) < n:
            self._fill()
        data, self.buffer = self.buffer[:n], self.buffer[n:]
        return data

    def send(self, text):
        data = text.encode()
        mask = os.urandom(4)
        if len(data) < 126:
            head = struct.pack("!BB", 0x81, 0x80 | len(data))
        elif len(data) < 65536:
            head = struct.pack("!BBH", 0x81, 0xFE, len(data))
        else:
            head = struct.pack("!BBQ", 0x81, 0xFF, len(data))
        self.sock.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data)))

    def pending(self, timeout):
        return bool(self.buffer) or bool(select.select([self.sock], [], [], timeout)[0])

    def receive(self):
        """The next text message, its fragments joined."""
        message = b""
        while True:
            first, second = self._take(2)
            length = second & 0x7F
            if length == 126:
                length = struct.unpack("!H", self._take(2))[0]
            elif length == 127:
                length = struct.unpack("!Q", self._take(8))[0]
            payload = self._take(length)
            opcode = first & 0x0F
            if opcode == 0x8:
                raise Failure("the browser closed its WebSocket")
            if opcode in (0x9, 0xA):
                continue  # pings: the browser sends none to a client this short-lived
            message += payload
            if first & 0x80:
                return message.decode()


def plain(value):
    """A BiDi remote value as Python's: arrays, objects and primitives; nodes as their references."""
    kind = value["type"]
    if kind in ("undefined", "null"):
        return None
    if kind in ("string", "boolean"):
        return value["value"]
    if kind == "number":
        number = value["value"]
        return number if isinstance(number, (int, float)) else float(number.replace("Infinity", "inf"))
    if kind == "array":
        return [plain(v) for v in value["value"]]
    if kind == "object":
        return {k if isinstance(k, str) else plain(k): plain(v) for k, v in value["value"]}
    if kind == "node":
        return {"sharedId": value["sharedId"]}
    raise Failure("a script answered a %s" % kind)


class Browser:
    """A headless Firefox and one BiDi session with its first tab."""

    def __init__(self, profile_dir, home):
        os.makedirs(profile_dir, exist_ok=True)
        with open(os.path.join(profile_dir, "user.js"), "w") as f:
            for name, value in PREFS.items():
                f.write("user_pref(%s, %s);\n" % (json.dumps(name), json.dumps(value)))
        env = dict(os.environ, HOME=home, MOZ_CRASHREPORTER_DISABLE="1", MOZ_HEADLESS="1")
        self.process = subprocess.Popen([FIREFOX, "--headless", "--no-remote", "--profile", profile_dir,
                                         "--remote-debugging-port=0", "--window-size=1280,1000", "about:blank"],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
        port = None
        deadline = time.monotonic() + STEP_TIMEOUT
        while port is None and time.monotonic() < deadline:
            line = self.process.stderr.readline().decode(errors="replace")
            if not line:
                break
            found = re.search(r"WebDriver BiDi listening on ws://127\.0\.0\.1:(\d+)", line)
            if found:
                port = int(found.group(1))
        if port is None:
            self.quit()
            raise Failure("Firefox did not say where its WebDriver BiDi listens")
        # The rest of its output is of no use to the test, but a full pipe would stop the browser.
        threading.Thread(target=self.process.stderr.read, daemon=True).start()
        self.ws = WebSocket("127.0.0.1", port, "/session")
        self.next_id = 0
        self.prompts = []
        self.call("session.new", {"capabilities": {"alwaysMatch": {"unhandledPromptBehavior": "ignore"}}})
        self.call("session.subscribe", {"events": ["browsingContext.userPromptOpened"]})
        self.context = self.call("browsingContext.getTree", {})["contexts"][0]["context"]

    def _event(self, message):
        if message.get("method") == "browsingContext.userPromptOpened":
            self.prompts.append(message["params"])

    def call(self, method, params, until_prompt=False):
        """The command's result; with `until_prompt`, None as soon as a dialog of the page holds it up
        (its answer comes once the dialog has been answered, and is dropped)."""
        self.next_id += 1
        ours = self.next_id
        self.ws.send(json.dumps({"id": ours, "method": method, "params": params}))
        while True:
            message = json.loads(self.ws.receive())
            if message.get("id") == ours:
                if message.get("type") == "error":
                    raise Failure("BiDi %s: %s %s" % (method, message.get("error"), message.get("message", "")[:300]))
                return message["result"]
            if "id" in message and message.get("type") == "error":
                raise Failure("BiDi: %s %s" % (message.get("error"), message.get("message", "")[:300]))
            self._event(message)
            if until_prompt and self.prompts:
                return None

    def open(self, url):
        self.call("browsingContext.navigate", {"context": self.context, "url": url, "wait": "complete"})

    def run(self, script, *args):
        """Runs a function body (`return` gives its answer, promises awaited), as WebDriver's execute."""
        answer = self.call("script.callFunction", {
            "functionDeclaration": "async function() {\n%s\n}" % script, "awaitPromise": True,
            "target": {"context": self.context}, "arguments": [self._argument(a) for a in args],
            "resultOwnership": "none", "serializationOptions": {"maxDomDepth": 0}})
        if answer["type"] == "exception":
            raise Failure("script failed: %s" % answer["exceptionDetails"]["text"][:300])
        return plain(answer["result"])

    @staticmethod
    def _argument(value):
        if isinstance(value, dict) and "sharedId" in value:
            return value
        return {"type": "string", "value": value} if isinstance(value, str) else {"type": "number", "value": value}

    def find(self, css):
        found = self.call("browsingContext.locateNodes", {"context": self.context,
                                                          "locator": {"type": "css", "value": css}})
        return [{"sharedId": node["sharedId"]} for node in found["nodes"]]

    def one(self, css):
        return wait_for(lambda: self.find(css), "element " + css)[0]

    def _actions(self, actions):
        self.call("input.performActions", {"context": self.context, "actions": actions}, until_prompt=True)

    def click(self, element):
        self.run("arguments[0].scrollIntoView({block: 'center'});", element)
        self._actions([{"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": [
            {"type": "pointerMove", "x": 0, "y": 0, "origin": {"type": "element", "element": element}},
            {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}]}])

    def type(self, element, text):
        self.run("arguments[0].focus();", element)
        keys = []
        for c in text:
            keys += [{"type": "keyDown", "value": KEYS.get(c, c)}, {"type": "keyUp", "value": KEYS.get(c, c)}]
        self._actions([{"type": "key", "id": "keyboard", "actions": keys}])

    def answer_prompt(self, text):
        """Waits for the page's dialog and accepts it, with `text` typed into a prompt."""
        deadline = time.monotonic() + STEP_TIMEOUT
        while not self.prompts:
            if time.monotonic() > deadline:
                raise Failure("timed out: a prompt")
            if self.ws.pending(0.1):
                self._event(json.loads(self.ws.receive()))
        self.prompts.pop(0)
        params = {"context": self.context, "accept": True}
        if text is not None:
            params["userText"] = text
        self.call("browsingContext.handleUserPrompt", params)

    def resize(self, width, height):
        self.call("browsingContext.setViewport", {"context": self.context,
                                                  "viewport": {"width": width, "height": height}})

    def screenshot(self, path):
        with open(path, "wb") as f:
            f.write(base64.b64decode(self.call("browsingContext.captureScreenshot",
                                               {"context": self.context})["data"]))

    def quit(self):
        try:
            if hasattr(self, "ws"):
                self.call("browser.close", {})
        except (OSError, Failure):
            pass
        if self.process.poll() is None:
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                os.kill(self.process.pid, signal.SIGKILL)
                self.process.wait(5)
