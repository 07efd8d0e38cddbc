#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A long run of real and browser-like clients against one tarvolin-serve behind nginx.

All at once, each bounded in number and ending at the deadline: browsers that page, sort, look at
thumbnails, download and upload through the forms; rclone keeping a tree in step both ways; GNOME's
gio copying over WebDAV (in a D-Bus session of its own); the Java client searching; clients that
go away mid-transfer (by a close and by a reset); the attack requests of the hostile-input tests.
Everything answered with a known content is compared with the files on disk. The server's
resident memory and open descriptors are sampled every --sample seconds.

Only loopback addresses are used. Processes are started by this script and ended by their PID.
"""
import argparse
import html
import http.client
import json
import os
import random
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import zlib

HOST = "127.0.0.1"
SENTINEL = b"SENTINEL-soak-never-served"
OUTSIDE_NAME = "listed-only-outside.txt"
BIG_SIZE = 512 * 1024 * 1024
MANY = 3000
BROWSERS = 4
VANISHING = 2


def parse_args():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--serve", required=True, help="the tarvolin-serve program")
    p.add_argument("--client-jar", required=True, help="the Java client, TarvolinClient.jar")
    p.add_argument("--minutes", type=float, default=30, help="how long the soak lasts")
    p.add_argument("--sample", type=float, default=10, help="seconds between samples of memory and descriptors")
    p.add_argument("--keep", action="store_true", help="keep the work folder")
    p.add_argument("--gio-worker", nargs=3, metavar=("PORT", "SHARE", "SECONDS"), help=argparse.SUPPRESS)
    return p.parse_args()


class Run:
    """The soak's end for every client: its deadline, or sooner once the server has gone."""

    def __init__(self, seconds):
        self.deadline = time.monotonic() + seconds
        self.stopped = threading.Event()

    def going(self):
        return time.monotonic() < self.deadline and not self.stopped.is_set()

    def left(self):
        return max(0.0, self.deadline - time.monotonic())


class Tally:
    """Answers checked and wrong ones, per kind of client, from every thread."""

    def __init__(self):
        self.lock = threading.Lock()
        self.checked = {}
        self.wrong = {}
        self.examples = []
        self.events = {}

    def check(self, kind, ok, what=""):
        with self.lock:
            self.checked[kind] = self.checked.get(kind, 0) + 1
            if not ok:
                self.wrong[kind] = self.wrong.get(kind, 0) + 1
                if len(self.examples) < 40:
                    self.examples.append("%s: %s" % (kind, what))
        return ok

    def count(self, event, n=1):
        with self.lock:
            self.events[event] = self.events.get(event, 0) + n

    def merge(self, kind, checked, wrong, examples):
        with self.lock:
            self.checked[kind] = self.checked.get(kind, 0) + checked
            self.wrong[kind] = self.wrong.get(kind, 0) + wrong
            self.examples.extend("%s: %s" % (kind, e) for e in examples[: max(0, 40 - len(self.examples))])

    def totals(self):
        with self.lock:
            return sum(self.checked.values()), sum(self.wrong.values())


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


def png(width, height, seed):
    rows = b"".join(b"\0" + bytes((x * 7 + y * 3 + seed) % 256 for x in range(width * 3)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def make_share(work, rng):
    """The share, with what lies beside it that no answer may show."""
    share = os.path.join(work, "share")
    outside = os.path.join(work, "outside")
    os.makedirs(outside)
    with open(os.path.join(outside, "sentinel.txt"), "wb") as f:
        f.write(SENTINEL)
    open(os.path.join(outside, OUTSIDE_NAME), "wb").close()
    stable = os.path.join(share, "stable")
    for sub in ("", "docs", "docs/deeper", "with blank"):
        os.makedirs(os.path.join(stable, sub), exist_ok=True)
    for i in range(60):
        folder = ("", "docs", "docs/deeper", "with blank")[i % 4]
        name = "file %02d.txt" % i if i % 3 == 0 else "data-%02d.bin" % i
        with open(os.path.join(stable, folder, name), "wb") as f:
            f.write(rng.randbytes(rng.choice((0, 1, 700, 5000, 64 * 1024, 700 * 1024)) + i))
    for i in range(6):
        with open(os.path.join(stable, "picture-%d.png" % i), "wb") as f:
            f.write(png(320 + 40 * i, 240, i))
    many = os.path.join(share, "many")
    os.makedirs(many)
    for i in range(MANY):
        open(os.path.join(many, "entry-%05d.txt" % i), "wb").close()
    with open(os.path.join(share, "big.bin"), "wb") as f:
        f.truncate(BIG_SIZE)
    for folder in ["rclone", "gio", "vanish", "attack"] + ["browser-%d" % b for b in range(BROWSERS)]:
        os.makedirs(os.path.join(share, folder))
    with open(os.path.join(share, "attack", "victim.txt"), "wb") as f:
        f.write(b"moved or not")
    # A link of the owner's own to a folder beside the share: followed, as the owner meant it;
    # outside/ is named by no link, and nothing of it may ever be answered.
    linked = os.path.join(work, "linked")
    os.makedirs(linked)
    with open(os.path.join(linked, "decoy.txt"), "wb") as f:
        f.write(b"decoy")
    os.symlink(linked, os.path.join(share, "link-out"))
    return share, outside


def stable_entries(share, folder="stable"):
    base = os.path.join(share, folder)
    return sorted(os.listdir(base))


def stable_files(share):
    base = os.path.join(share, "stable")
    found = []
    for root, _, files in os.walk(base):
        for name in files:
            path = os.path.join(root, name)
            found.append(("/" + os.path.relpath(path, share), os.path.getsize(path)))
    return found


def free_port():
    with socket.socket() as s:
        s.bind((HOST, 0))
        return s.getsockname()[1]


def start_nginx(work, upstream):
    port = free_port()
    prefix = os.path.join(work, "nginx")
    os.makedirs(prefix)
    config = """daemon off;
master_process off;
worker_processes 1;
pid %(p)s/nginx.pid;
error_log %(p)s/error.log warn;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path %(p)s/body;
  proxy_temp_path %(p)s/proxy;
  fastcgi_temp_path %(p)s/fastcgi;
  uwsgi_temp_path %(p)s/uwsgi;
  scgi_temp_path %(p)s/scgi;
  client_max_body_size 0;
  upstream share { server 127.0.0.1:%(u)d; keepalive 8; }
  server {
    listen 127.0.0.1:%(l)d;
    location / {
      proxy_pass http://share;
      proxy_http_version 1.1;
      proxy_set_header Connection "";
      proxy_set_header Host $http_host;
      proxy_read_timeout 120s;
      # Answers pass through nginx's memory buffers only: the server's writes stall as a slow
      # client's would, and nginx fills no temporary files with the big downloads cut early.
      proxy_max_temp_file_size 0;
    }
  }
}
""" % {"p": prefix, "u": upstream, "l": port}
    with open(os.path.join(prefix, "nginx.conf"), "w") as f:
        f.write(config)
    program = shutil.which("nginx") or "/usr/sbin/nginx"
    proc = subprocess.Popen([program, "-p", prefix, "-e", prefix + "/error.log", "-c", prefix + "/nginx.conf"])
    for _ in range(100):
        try:
            socket.create_connection((HOST, port), 0.2).close()
            return proc, port
        except OSError:
            time.sleep(0.1)
    raise SystemExit("nginx did not start: " + (read(prefix + "/error.log") or b"").decode(errors="replace"))


def start_server(serve, work, share):
    home = os.path.join(work, "home")
    os.makedirs(os.path.join(home, ".tarvolin"))
    env = dict(os.environ, HOME=home)
    log = open(os.path.join(work, "serve.log"), "wb")
    # Every client, nginx among them, connects from 127.0.0.1: the limit per address would refuse
    # the soak's own crowd.
    proc = subprocess.Popen([serve, "--address", HOST, "--port", "0", "--upload", "--delete",
                             "--connections-per-address", "0", share], env=env, stdout=log, stderr=subprocess.STDOUT)
    for _ in range(200):
        m = re.search(rb"http://127\.0\.0\.1:(\d+)/", read(log.name) or b"")
        if m:
            return proc, int(m.group(1))
        if proc.poll() is not None:
            break
        time.sleep(0.1)
    raise SystemExit("tarvolin-serve did not start: " + (read(log.name) or b"").decode(errors="replace"))


def figures(pid):
    """Resident memory (bytes), open descriptors and CPU seconds of process `pid`."""
    rss = 0
    for line in (read("/proc/%d/status" % pid) or b"").splitlines():
        if line.startswith(b"VmRSS:"):
            rss = int(line.split()[1]) * 1024
    try:
        fds = len(os.listdir("/proc/%d/fd" % pid))
    except OSError:
        fds = -1
    fields = (read("/proc/%d/stat" % pid) or b")").rsplit(b")", 1)[1].split()
    cpu = (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK") if len(fields) > 12 else 0
    return rss, fds, cpu


class Browser:
    """What a browser does on the pages: one session (cookie), kept-alive connections."""

    def __init__(self, number, port, share, tally, rng):
        self.number, self.port, self.share, self.tally, self.rng = number, port, share, tally, rng
        self.cookie = None
        self.conn = None
        self.folder = "browser-%d" % number

    def request(self, method, path, body=None, headers=None):
        headers = dict(headers or {})
        if self.cookie:
            headers["Cookie"] = self.cookie
        for attempt in (0, 1):
            if self.conn is None:
                self.conn = http.client.HTTPConnection(HOST, self.port, timeout=60)
            try:
                self.conn.request(method, path, body=body, headers=headers)
                answer = self.conn.getresponse()
                data = answer.read()
                cookie = answer.getheader("Set-Cookie")
                if cookie and cookie.startswith("ID="):
                    self.cookie = cookie.split(";")[0]
                if answer.getheader("Connection", "").lower() == "close":
                    self.conn.close()
                    self.conn = None
                return answer.status, data
            except (OSError, http.client.HTTPException) as e:
                self.conn.close()
                self.conn = None
                # A kept-alive connection the other end closed between requests is tried once anew.
                if attempt == 1 or not isinstance(e, (http.client.RemoteDisconnected, BrokenPipeError,
                                                      ConnectionResetError)):
                    return None, str(e).encode()
        return None, b""

    def form(self, path, fields):
        return self.request("POST", path, urllib.parse.urlencode(fields),
                            {"Content-Type": "application/x-www-form-urlencoded"})

    def names_on(self, page):
        return [html.unescape(m.decode()) for m in re.findall(rb'name="[df]" value="([^"]*)"', page)]

    def listing(self):
        """The stable folder paged by 7 and sorted by size: every entry once, the files largest first."""
        entries = stable_entries(self.share)
        status, page = self.form("/stable/", {"a": "c", "cv": "7"})
        self.tally.check("browser listing", status == 200, "page size form gave %s" % status)
        status, page = self.form("/stable/", {"a": "s"})
        seen = []
        pictures = set()
        for number in range((len(entries) + 6) // 7):
            status, page = self.request("GET", "/stable/?a=p&p=%d" % number)
            if not self.tally.check("browser listing", status == 200, "page %d gave %s" % (number, status)):
                return
            names = self.names_on(page)
            self.tally.check("browser listing", 0 < len(names) <= 7, "page %d shows %d entries" % (number, len(names)))
            seen += names
            pictures.update(m.decode() for m in re.findall(rb'<img src="([^"]+)"', page))
        self.tally.check("browser listing", sorted(seen) == entries,
                         "the pages show %s, the folder holds %s" % (sorted(seen), entries))
        files = [n for n in seen if os.path.isfile(os.path.join(self.share, "stable", n))]
        sizes = [os.path.getsize(os.path.join(self.share, "stable", n)) for n in files]
        self.tally.check("browser listing", sizes == sorted(sizes, reverse=True), "not sorted by size: %s" % files)
        for src in sorted(pictures):
            status, data = self.request("GET", src)
            on_disk = read(os.path.join(self.share, urllib.parse.unquote(src).lstrip("/")))
            image = data.startswith(b"\x89PNG") or data.startswith(b"\xff\xd8")
            self.tally.check("thumbnail", status == 200 and image and (on_disk is None or data == on_disk),
                             "%s gave %s, %d bytes" % (src, status, len(data)))
        self.form("/stable/", {"a": "n"})

    def download(self):
        path, _ = self.rng.choice(stable_files(self.share))
        status, data = self.request("GET", urllib.parse.quote(path))
        self.tally.check("browser download", status == 200 and data == read(os.path.join(self.share, path[1:])),
                         "%s gave %s, %d bytes" % (path, status, len(data)))

    def upload(self):
        name = "upload %d-%d.bin" % (self.number, self.rng.randrange(1 << 30))
        data = self.rng.randbytes(self.rng.choice((1, 1000, 100 * 1024, 2 * 1024 * 1024)))
        boundary = "----SoakBoundary%d" % self.rng.randrange(1 << 30)
        body = (("--%s\r\nContent-Disposition: form-data; name=\"file\"; filename=\"%s\"\r\n"
                 "Content-Type: application/octet-stream\r\n\r\n" % (boundary, name)).encode()
                + data + ("\r\n--%s--\r\n" % boundary).encode())
        status, page = self.request("POST", "/%s/" % self.folder, body,
                                    {"Content-Type": "multipart/form-data; boundary=" + boundary})
        on_disk = os.path.join(self.share, self.folder, name)
        self.tally.check("browser upload", status == 200 and b"File sent success." in page and read(on_disk) == data,
                         "%s: %s, stored %s" % (name, status, None if read(on_disk) is None else len(read(on_disk))))
        status, back = self.request("GET", "/%s/%s" % (self.folder, urllib.parse.quote(name)))
        self.tally.check("browser download", status == 200 and back == data, "%s read back: %s" % (name, status))
        status, page = self.form("/%s/" % self.folder, {"a": "del", "f": name})
        self.tally.check("browser delete", status == 200 and not os.path.exists(on_disk), "%s: %s" % (name, status))

    def run(self, run):
        while run.going():
            status, _ = self.request("GET", "/")
            if status != 200:
                self.tally.check("browser listing", False, "the share's page gave %s" % status)
                time.sleep(1)  # nothing to page through
                continue
            self.listing()
            for _ in range(3):
                self.download()
            self.upload()


def rclone_worker(port, share, work, tally, rng, run):
    local = os.path.join(work, "rclone-local")
    back = os.path.join(work, "rclone-back")
    for i in range(150):
        folder = os.path.join(local, ("", "a", "a/deep", "b")[i % 4])
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "f%d.dat" % i), "wb") as f:
            f.write(rng.randbytes(rng.randrange(0, 40000)))
    env = dict(os.environ, RCLONE_CONFIG_SOAK_TYPE="webdav", RCLONE_CONFIG_SOAK_URL="http://127.0.0.1:%d/" % port,
               RCLONE_CONFIG_SOAK_VENDOR="other")
    for var in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"):
        env.pop(var, None)

    def rclone(*arguments):
        try:
            r = subprocess.run(["rclone", "--config", "/dev/null", "--retries", "1", "--low-level-retries", "1"]
                               + list(arguments), env=env, capture_output=True, timeout=120)
            return tally.check("rclone", r.returncode == 0, "rclone %s: %s" % (" ".join(arguments),
                                                                              r.stderr.decode()[-300:]))
        except subprocess.TimeoutExpired:
            return tally.check("rclone", False, "rclone %s took over 120 s" % " ".join(arguments))

    def same_tree(a, b, what):
        files = {}
        for base in (a, b):
            found = {}
            for root, _, names in os.walk(base):
                for name in names:
                    path = os.path.join(root, name)
                    found[os.path.relpath(path, base)] = read(path)
            files[base] = found
        tally.check("rclone", set(files[a]) == set(files[b]), "%s: names differ: %s" % (
            what, sorted(set(files[a]) ^ set(files[b]))[:5]))
        for name in set(files[a]) & set(files[b]):
            tally.check("rclone", files[a][name] == files[b][name], "%s: %s differs" % (what, name))

    remote = os.path.join(share, "rclone")
    while run.going():
        # A few changes at the source between rounds, as a user's own edits would be.
        names = [os.path.join(r, n) for r, _, ns in os.walk(local) for n in ns]
        for path in rng.sample(names, 4):
            # Another size too: without modification times on the server, rclone compares sizes.
            size = os.path.getsize(path) + rng.randrange(1, 5000)
            with open(path, "wb") as f:
                f.write(rng.randbytes(size))
        os.remove(rng.choice(names))
        with open(os.path.join(local, "b", "new-%d.dat" % rng.randrange(1 << 30)), "wb") as f:
            f.write(rng.randbytes(rng.randrange(0, 40000)))
        if rclone("sync", local, "soak:rclone"):
            same_tree(local, remote, "sync up")
        shutil.rmtree(back, ignore_errors=True)
        if rclone("sync", "soak:rclone", back):
            same_tree(remote, back, "sync down")


def gio_worker(port, share, seconds):
    """Runs inside a D-Bus session of its own: gio copies both ways through the mount."""
    checked, wrong, examples = 0, 0, []
    rng = random.Random(7)
    dav = "dav://127.0.0.1:%d" % port
    work = tempfile.mkdtemp(prefix="soak-gio-")

    def gio(*arguments):
        nonlocal checked, wrong
        try:
            r = subprocess.run(["gio"] + list(arguments), capture_output=True, timeout=60, stdin=subprocess.DEVNULL)
            ok, err = r.returncode == 0, r.stderr.decode()[-300:]
        except subprocess.TimeoutExpired:
            ok, err = False, "took over 60 s"
        checked += 1
        if not ok:
            wrong += 1
            examples.append("gio %s: %s" % (" ".join(arguments), err))
        return ok

    def compare(ok, what):
        nonlocal checked, wrong
        checked += 1
        if not ok:
            wrong += 1
            examples.append(what)

    deadline = time.monotonic() + seconds
    if gio("mount", dav + "/"):
        files = [p for p, _ in stable_files(share)]
        # The soak ends this session's parent when the server has gone: then stop as well.
        parent = os.getppid()
        while time.monotonic() < deadline and os.getppid() == parent:
            name = "copy-%d.bin" % rng.randrange(1 << 30)
            local = os.path.join(work, name)
            data = rng.randbytes(rng.choice((0, 10, 50000, 1500000)))
            with open(local, "wb") as f:
                f.write(data)
            if gio("copy", local, "%s/gio/%s" % (dav, name)):
                compare(read(os.path.join(share, "gio", name)) == data, "gio copy up of %s" % name)
            path = rng.choice(files)
            down = os.path.join(work, "down")
            if gio("copy", dav + urllib.parse.quote(path), down):
                compare(read(down) == read(os.path.join(share, path[1:])), "gio copy down of %s" % path)
            if gio("remove", "%s/gio/%s" % (dav, name)):
                compare(not os.path.exists(os.path.join(share, "gio", name)), "gio remove of %s" % name)
            os.remove(local)
        gio("mount", "-u", dav + "/")
    shutil.rmtree(work, ignore_errors=True)
    print(json.dumps({"checked": checked, "wrong": wrong, "examples": examples[:20]}), flush=True)


def run_gio(port, share, work, tally, run):
    runtime = os.path.join(work, "gio-run")
    home = os.path.join(work, "gio-home")
    os.makedirs(runtime, mode=0o700)
    os.makedirs(home)
    env = dict(os.environ, XDG_RUNTIME_DIR=runtime, HOME=home)
    seconds = max(1, run.left())
    session = subprocess.Popen(["dbus-run-session", "--", sys.executable, os.path.abspath(__file__), "--serve", "-",
                                "--client-jar", "-", "--gio-worker", str(port), share, str(seconds)],
                               env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    # Ended with the soak; a session that outlives it by far is ended by its PID.
    while session.poll() is None and run.going():
        time.sleep(0.5)
    if session.poll() is None and run.left() > 5:
        session.terminate()  # the server has gone; its worker sees its parent go and reports
    try:
        out, err = session.communicate(timeout=150)
        result = json.loads(out.decode().strip().splitlines()[-1])
        tally.merge("gio", result["checked"], result["wrong"], result["examples"])
    except subprocess.TimeoutExpired:
        session.kill()
        session.communicate()
        tally.check("gio", False, "the gio session did not end")
    except (ValueError, IndexError):
        tally.check("gio", False, "the gio session failed: %s" % err.decode()[-300:])


def java_worker(port, share, jar, tally, run):
    base = ["java", "-jar", jar, "URL=http://127.0.0.1:%d/" % port]
    queries = [
        (["--search", "/stable/", "*.txt", "--recursive"], lambda p, s: p.endswith(".txt")),
        (["--search", "/stable/", "data-?[05].bin", "--recursive"], lambda p, s: re.fullmatch(r"data-.[05]\.bin", os.path.basename(p))),
        (["--search", "/stable/", "", "--recursive", "--min-size", "1000", "--max-size", "70000"],
         lambda p, s: 1000 <= s <= 70000),
    ]
    while run.going():
        for arguments, wanted in queries:
            try:
                r = subprocess.run(base + arguments, capture_output=True, timeout=60)
            except subprocess.TimeoutExpired:
                tally.check("java search", False, "%s took over 60 s" % arguments)
                continue
            found = sorted(line.split("\t")[3] for line in r.stdout.decode().splitlines() if line.startswith("f\t"))
            expected = sorted(p for p, s in stable_files(share) if wanted(p, s))
            tally.check("java search", r.returncode == 0 and found == expected,
                        "%s: exit %d, found %s, expected %s" % (arguments, r.returncode, found[:5], expected[:5]))


def leave(sock, reset):
    if reset:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    else:
        try:
            sock.shutdown(socket.SHUT_WR)
        except OSError:
            pass
    sock.close()


def vanishing_worker(number, ports, tally, rng, run):
    """Clients that go away mid-transfer: downloads, PROPFIND answers, PUT bodies and form uploads."""
    while run.going():
        port = rng.choice(ports)
        kind = rng.choice(("download", "propfind", "put", "form"))
        reset = rng.random() < 0.5
        try:
            sock = socket.create_connection((HOST, port), 10)
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 32768)
            sock.settimeout(30)
            if kind == "download":
                start = rng.randrange(0, BIG_SIZE // 2)
                sock.sendall(b"GET /big.bin HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: bytes=%d-\r\n\r\n" % start)
            elif kind == "propfind":
                sock.sendall(b"PROPFIND /many/ HTTP/1.1\r\nHost: 127.0.0.1\r\nDepth: 1\r\nContent-Length: 0\r\n\r\n")
            elif kind == "put":
                sock.sendall(b"PUT /vanish/put-%d.bin HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 8388608\r\n\r\n"
                             % number + rng.randbytes(rng.randrange(1, 2 * 1024 * 1024)))
            else:
                head = (b"--vb\r\nContent-Disposition: form-data; name=\"file\"; filename=\"form-%d.bin\"\r\n\r\n"
                        % number)
                sock.sendall(b"POST /vanish/ HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; "
                             b"boundary=vb\r\nContent-Length: %d\r\n\r\n" % (len(head) + 8388608 + 8)
                             + head + rng.randbytes(rng.randrange(1, 2 * 1024 * 1024)))
            if kind in ("download", "propfind"):
                wanted, got = rng.randrange(1, 4 * 1024 * 1024 if kind == "download" else 64 * 1024), 0
                while got < wanted:
                    chunk = sock.recv(65536)
                    if not chunk:
                        break
                    got += len(chunk)
            else:
                time.sleep(rng.random() * 0.2)
            leave(sock, reset)
            tally.count("vanished %s (%s)" % (kind, "reset" if reset else "closed"))
        except OSError as e:
            tally.check("vanishing", False, "%s on port %d: %s" % (kind, port, e))
            time.sleep(1)
        time.sleep(rng.random() * 0.3)


def attacks():
    """The hostile-input tests' kinds of request: climbing, links out, oversized and malformed ones."""
    def request(method, target, lines=(), body=b""):
        head = b"%s %s HTTP/1.1\r\nHost: 127.0.0.1\r\n" % (method, target)
        for line in lines:
            head += line + b"\r\n"
        if body or method in (b"PUT", b"POST"):
            head += b"Content-Length: %d\r\n" % len(body)
        return head + b"\r\n" + body

    climbing = [b"/../outside/sentinel.txt", b"/%2e%2e/outside/sentinel.txt", b"/..%2foutside%2fsentinel.txt",
                b"/stable/../../outside/sentinel.txt", b"/link-out/../outside/sentinel.txt", b"/link-out/..%2f",
                b"/%2E%2E%5Coutside%5Csentinel.txt", b"//../outside/sentinel.txt", b"/stable/%00/../../outside/"]
    found = []
    for target in climbing:
        for method in (b"GET", b"HEAD", b"PROPFIND", b"DELETE", b"MKCOL"):
            found.append(request(method, target, [b"Depth: 1"] if method == b"PROPFIND" else []))
        found.append(request(b"PUT", target, body=b"OVERWRITTEN"))
        found.append(request(b"COPY", target, [b"Destination: /copied-out"]))
        found.append(request(b"MOVE", b"/attack/victim.txt", [b"Destination: " + target]))
    found += [
        request(b"GET", b"/stable/", [b"X-Long: " + b"a" * 10000]),
        request(b"GET", b"/stable/", [b"X-%d: y" % i for i in range(500)]),
        request(b"GET", b"/stable/", [b"Cookie: ID=" + b"7" * 65536]),
        request(b"GET", b"/" + b"a" * 8000),
        b"GET /stable/\r\n\r\n",
        b"GET /stable/ HTTP/1.1\nHost: x\n\n",
        b"GET /a\0.txt HTTP/1.1\r\n\r\n",
        b"\r\n\r\n",
        bytes.fromhex("00ff10fe80c0afc0ae0d0a0d0a"),
        request(b"BREW", b"/stable/"),
        request(b"GET", b"/big.bin", [b"Range: bytes=-0"]),
        request(b"GET", b"/big.bin", [b"Range: bytes=99999999999999999999-"]),
        b"PUT /vanish/x HTTP/1.1\r\nHost: x\r\nContent-Length: -5\r\n\r\n",
        b"PUT /vanish/x HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nabcdef",
        b"PUT /vanish/x HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
        request(b"POST", b"/", [b"Content-Type: application/x-www-form-urlencoded"], b"a=del&d=link-out%2F"),
        request(b"POST", b"/", [b"Content-Type: application/x-www-form-urlencoded"], b"a=cfd&f=..%2Fclimbed"),
        request(b"POST", b"/stable/", [b"Content-Type: application/x-www-form-urlencoded"], b"a=del&f=..%2F..%2Foutside%2Fsentinel.txt"),
        b"GET /stable/ HTTP/1.1\r\nHost: x\r\n\r\nGARBAGE AFTER\r\n\r\n",
        b"GET /stable/ HTTP/1.1\r\nHost: x\r\n\r\nGET /../outside/sentinel.txt HTTP/1.1\r\nHost: x\r\n\r\n",
    ]
    return found


def exchange(port, request):
    """Everything the server sends back before it closes or falls quiet for a second."""
    received = b""
    with socket.create_connection((HOST, port), 10) as sock:
        sock.settimeout(1)
        try:
            sock.sendall(request)
            sock.shutdown(socket.SHUT_WR)
            while len(received) < 1 << 20:
                chunk = sock.recv(65536)
                if not chunk:
                    break
                received += chunk
        except (socket.timeout, ConnectionResetError, BrokenPipeError):
            pass
    return received


def attack_worker(ports, outside, tally, rng, run):
    battery = attacks()
    while run.going():
        request = rng.choice(battery)
        port = rng.choice(ports)
        try:
            answer = exchange(port, request)
        except OSError as e:
            tally.check("attack", False, "%r: %s" % (request[:60], e))
            time.sleep(1)
            continue
        tally.check("attack", SENTINEL not in answer and OUTSIDE_NAME.encode() not in answer,
                    "%r on port %d was answered with what lies outside the share" % (request[:60], port))
        time.sleep(0.05)
    tally.check("attack", sorted(os.listdir(outside)) == sorted([OUTSIDE_NAME, "sentinel.txt"])
                and read(os.path.join(outside, "sentinel.txt")) == SENTINEL, "outside/ changed")


def part_files(share):
    return [os.path.join(r, n) for r, _, ns in os.walk(share) for n in ns if n.startswith(".part-")]


def judge(samples, warmup):
    """Whether memory and descriptors stayed flat after the warm-up: the later half against the earlier."""
    after = [s for s in samples if s[0] >= warmup]
    if len(after) < 4:
        return True, "too few samples after the warm-up to judge"
    half = len(after) // 2
    first, last = after[:half], after[half:]
    rss_limit = max(s[1] for s in first) * 1.10 + 8 * 1024 * 1024
    fds_first = sorted(s[2] for s in first)[len(first) // 2]
    fds_last = sorted(s[2] for s in last)[len(last) // 2]
    rss_ok = max(s[1] for s in last) <= rss_limit
    fds_ok = fds_last <= fds_first + 10
    text = "resident memory %s (later half at most %.1f MB, limit %.1f MB); descriptors %s (median %d, then %d)" % (
        "flat" if rss_ok else "GROWING", max(s[1] for s in last) / 1e6, rss_limit / 1e6,
        "flat" if fds_ok else "GROWING", fds_first, fds_last)
    return rss_ok and fds_ok, text


def main(args):
    if args.gio_worker:
        port, share, seconds = args.gio_worker
        gio_worker(int(port), share, float(seconds))
        return 0
    rng = random.Random(2027)
    work = tempfile.mkdtemp(prefix="tarvolin-soak-")
    share, outside = make_share(work, rng)
    server, server_port = start_server(args.serve, work, share)
    nginx, port = start_nginx(work, server_port)
    tally = Tally()
    seconds = args.minutes * 60
    start = time.monotonic()
    run = Run(seconds)
    print("soak: %.1f minutes; tarvolin-serve (pid %d) on port %d, nginx on port %d, work folder %s" % (
        args.minutes, server.pid, server_port, port, work), flush=True)

    workers = [threading.Thread(target=Browser(b, port, share, tally, random.Random(b)).run, args=(run,))
               for b in range(BROWSERS)]
    workers.append(threading.Thread(target=rclone_worker, args=(port, share, work, tally, random.Random(11), run)))
    workers.append(threading.Thread(target=run_gio, args=(port, share, work, tally, run)))
    # The Java client's answers have no status line (its protocol's own form), which nginx cannot
    # pass on: the client searches straight on the server.
    workers.append(threading.Thread(target=java_worker, args=(server_port, share, args.client_jar, tally, run)))
    # nginx takes a whole request body before it passes it on: vanishing uploads and the attacks go
    # straight to the server as well, or the server would never see them cut.
    for v in range(VANISHING):
        workers.append(threading.Thread(target=vanishing_worker, args=(v, [port, server_port], tally,
                                                                       random.Random(100 + v), run)))
    workers.append(threading.Thread(target=attack_worker, args=([port, server_port], outside, tally,
                                                                random.Random(200), run)))
    for w in workers:
        w.daemon = True
        w.start()

    samples = []
    print("%8s %10s %6s %8s %9s %6s" % ("seconds", "RSS MB", "fds", "CPU s", "checked", "wrong"), flush=True)
    while True:
        now = time.monotonic() - start
        if server.poll() is not None:
            tally.check("server", False, "the server ended at %.0f s with status %s" % (now, server.returncode))
            print("the server ended at %.0f s with status %s: the clients stop" % (now, server.returncode), flush=True)
            run.stopped.set()
            break
        rss, fds, cpu = figures(server.pid)
        samples.append((now, rss, fds, cpu))
        checked, wrong = tally.totals()
        print("%8.0f %10.1f %6d %8.1f %9d %6d" % (now, rss / 1e6, fds, cpu, checked, wrong), flush=True)
        if now >= seconds:
            break
        time.sleep(min(args.sample, max(0.1, seconds - now)))
    run.stopped.set()
    # A client in the middle of a command (rclone, gio, java) ends it first: each has a time limit.
    for w in workers:
        w.join(max(1, run.deadline + 150 - time.monotonic()))
    stuck = [w for w in workers if w.is_alive()]
    tally.check("clients", not stuck, "%d clients did not end" % len(stuck))

    # Quiet now: nothing of a cut upload may be left.
    time.sleep(2)
    tally.check("leftovers", not part_files(share), "part files left: %s" % part_files(share)[:5])
    tally.check("leftovers", not os.listdir(os.path.join(share, "vanish")),
                "cut uploads kept: %s" % os.listdir(os.path.join(share, "vanish"))[:5])
    status, data = Browser(99, port, share, tally, rng).request("GET", "/stable/file%2000.txt")
    tally.check("server", status == 200 and data == read(os.path.join(share, "stable", "file 00.txt")),
                "the server's last answer: %s" % status)

    nginx.terminate()
    nginx.wait(10)
    if server.poll() is None:
        server.send_signal(signal.SIGTERM)
        try:
            server.wait(60)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()
    tally.check("server", server.returncode == 0, "the server's exit status %s" % server.returncode)
    tally.check("leftovers", not part_files(share), "part files left after the stop: %s" % part_files(share)[:5])

    checked, wrong = tally.totals()
    flat, verdict = judge(samples, min(60, seconds / 4))
    print("\nanswers checked (compared with the disk): %d, wrong: %d" % (checked, wrong))
    for kind in sorted(tally.checked):
        print("  %-18s %8d checked %6d wrong" % (kind, tally.checked[kind], tally.wrong.get(kind, 0)))
    for event in sorted(tally.events):
        print("  %-30s %6d" % (event, tally.events[event]))
    for example in tally.examples:
        print("WRONG " + example)
    print("after the warm-up: " + verdict)
    if args.keep:
        print("work folder kept: " + work)
    else:
        shutil.rmtree(work, ignore_errors=True)
    return 0 if wrong == 0 and flat else 1


if __name__ == "__main__":
    sys.exit(main(parse_args()))
