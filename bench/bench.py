#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The measures of bench/run (see there): tarvolin-serve against peer servers on 127.0.0.1, all up
at once and each pinned to the cores of its set, each measure run on every server in turn, several
times; medians, and the ratio of ours to the peer a target names and to every other peer.
Every server started here runs from private config files and ports in a temporary folder and is
stopped by its PID."""

import argparse
import http.client
import json
import os
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

GIB = 1 << 30
MB = 1e6
CURL = ["curl", "-sS", "--noproxy", "*"]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_until(condition, what, timeout=30):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.05)
    raise SystemExit("timed out: " + what)


def answers(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1):
            return True
    except OSError:
        return False


# --- processes ----------------------------------------------------------------------------------

def children_of():
    """Parent PID -> child PIDs, of every process."""
    tree = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        tree.setdefault(int(fields[1]), []).append(int(name))
    return tree


def process_tree(pid):
    tree = children_of()
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        todo.extend(tree.get(p, []))
    return found


def cpu_seconds(pid):
    """CPU time of a server: the run time the scheduler counted (in ns) for every thread of its
    process and all its children, fine enough for one request; the clock ticks of /proc/PID/stat
    are 10 ms each."""
    total = 0
    for p in process_tree(pid):
        try:
            threads = os.listdir("/proc/%d/task" % p)
        except OSError:
            continue
        for t in threads:
            try:
                with open("/proc/%d/task/%s/schedstat" % (p, t)) as f:
                    total += int(f.read().split()[0])
            except OSError:
                pass
    return total / 1e9


def memory_mib(pid):
    """Memory of a server over its process and all its children: the resident set size (Rss, pages
    a master and its workers share counted in each) and the unique set size (Uss, the private
    pages only, which no other process holds). Neither moves with what other processes map, as the
    proportional set size does."""
    rss = uss = 0
    for p in process_tree(pid):
        try:
            with open("/proc/%d/smaps_rollup" % p) as f:
                for line in f:
                    if line.startswith("Rss:"):
                        rss += int(line.split()[1])
                    elif line.startswith(("Private_Clean:", "Private_Dirty:")):
                        uss += int(line.split()[1])
        except OSError:
            pass
    return {"RSS MiB": rss / 1024, "USS MiB": uss / 1024}


def resident_mib(pid):
    return memory_mib(pid)["RSS MiB"]


class Server:
    def __init__(self, name, port, process, tls_port=None):
        self.name, self.port, self.process, self.tls_port = name, port, process, tls_port

    @property
    def pid(self):
        return self.process.pid

    def url(self, path, tls=False):
        if tls:
            return "https://127.0.0.1:%d%s" % (self.tls_port, path)
        return "http://127.0.0.1:%d%s" % (self.port, path)


class Processes:
    def __init__(self, work):
        self.work = work
        self.running = []

    def start(self, name, args, **kwargs):
        log = open(os.path.join(self.work, name + ".log"), "wb")
        # A session of its own: Apache stops by signalling its whole process group.
        p = subprocess.Popen(args, stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                             start_new_session=True, **kwargs)
        log.close()
        self.running.append(p)
        return p

    def log(self, name):
        with open(os.path.join(self.work, name + ".log"), errors="replace") as f:
            return f.read()

    def stop(self, p):
        if p.poll() is None:
            os.kill(p.pid, signal.SIGTERM)
            try:
                p.wait(15)
            except subprocess.TimeoutExpired:
                os.kill(p.pid, signal.SIGKILL)
                p.wait(5)
        if p in self.running:
            self.running.remove(p)

    def stop_all(self):
        for p in list(self.running):
            self.stop(p)


# --- the servers --------------------------------------------------------------------------------

class Setup:
    """Starts the servers, each pinned by taskset to a core set of its own pinning (the load
    generator runs on other cores, see main). A peer gets as many workers as its pinning has cores;
    ours keeps its threads, on the same cores."""

    def __init__(self, args, work):
        self.args = args
        self.work = work
        self.share = os.path.join(work, "share")
        self.procs = Processes(work)

    def path(self, *parts):
        return os.path.join(self.work, *parts)

    def serving_user(self, *paths):
        """Whether a peer that will not serve as root serves as www-data, which then owns `paths`."""
        if os.geteuid() != 0:
            return False
        for path in paths:
            shutil.chown(path, "www-data", "www-data")
        return True

    def start(self, name, cores, args, **kwargs):
        return self.procs.start(name, ["taskset", "-c", cores] + args, **kwargs)

    def tarvolin(self, name, cores, fields, tls=False, label="tarvolin"):
        home = self.path("home-" + name)
        profile = os.path.join(home, ".tarvolin", name + ".cnf")
        subprocess.run([self.args.profile_tool, profile] + fields, check=True)
        env = dict(os.environ, HOME=home, TARVOLIN_RESDIR=self.args.resdir, QT_QPA_PLATFORM="offscreen")
        # Every load tool connects from 127.0.0.1: the limit per address would measure the refusals.
        p = self.start("tarvolin-" + name, cores, [self.args.serve, "--profile", name, "--address", "127.0.0.1",
                                                   "--port", "0", "--connections-per-address", "0", self.share],
                       env=env)
        pattern = re.compile(r"(https?)://127\.0\.0\.1:(\d+)/")
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            m = pattern.search(self.procs.log("tarvolin-" + name))
            if m:
                if (m.group(1) == "https") != tls:
                    raise SystemExit("tarvolin-serve %s serves %s" % (name, m.group(1)))
                port = int(m.group(2))
                return Server(label, None if tls else port, p, port if tls else None)
            if p.poll() is not None:
                break
            time.sleep(0.05)
        raise SystemExit("tarvolin-serve did not start:\n" + self.procs.log("tarvolin-" + name))

    def nginx(self, name, cores, workers, nopush=True):
        # The TLS versions are ours: nginx before 1.23.4 offers TLS 1.2 at most unless told, and a
        # handshake of another version would be compared.
        port, tls_port = free_port(), free_port()
        conf = self.path(name + ".conf")
        for d in ("body", "proxy", "fastcgi", "uwsgi", "scgi"):
            os.makedirs(self.path(name + "-" + d), exist_ok=True)
        with open(conf, "w") as f:
            f.write(("user root;\n" if os.geteuid() == 0 else "") + """worker_processes %(workers)d;
daemon off;
pid %(w)s/%(n)s.pid;
error_log %(w)s/%(n)s-error.log;
worker_rlimit_nofile 8192;
events { worker_connections 4096; }
http {
  access_log off;
  sendfile on;
  tcp_nopush %(nopush)s;
  keepalive_timeout 120s;
  keepalive_requests 1000000;
  client_max_body_size 0;
  client_body_temp_path %(w)s/%(n)s-body;
  proxy_temp_path %(w)s/%(n)s-proxy;
  fastcgi_temp_path %(w)s/%(n)s-fastcgi;
  uwsgi_temp_path %(w)s/%(n)s-uwsgi;
  scgi_temp_path %(w)s/%(n)s-scgi;
  server {
    listen 127.0.0.1:%(p)d;
    listen 127.0.0.1:%(t)d ssl;
    ssl_protocols TLSv1.2 TLSv1.3;
    ssl_certificate %(w)s/server.crt;
    ssl_certificate_key %(w)s/server.key;
    root %(r)s;
    location / { autoindex on; }
    location /up/ { dav_methods PUT; }
  }
}
""" % {"w": self.work, "n": name, "p": port, "t": tls_port, "r": self.share, "nopush": "on" if nopush else "off",
       "workers": workers})
        p = self.start(name, cores, [self.args.nginx, "-c", conf, "-p", self.work])
        wait_until(lambda: answers(port) and answers(tls_port), "nginx answers")
        return Server("nginx %d worker%s" % (workers, "s" if workers > 1 else "") + ("" if nopush else " nopush"),
                      port, p, tls_port)

    def apache(self, name, cores, processes):
        """Apache with mod_dav, event MPM: one process per core, 64 threads each."""
        port = free_port()
        conf = self.path(name + ".conf")
        locks = self.path(name + "-locks")
        os.makedirs(locks, exist_ok=True)
        # Apache will not serve as root; its children then serve as www-data, which reads the share.
        user = "User www-data\nGroup www-data\n" if self.serving_user(locks) else ""
        modules = "/usr/lib/apache2/modules"
        with open(conf, "w") as f:
            f.write("""ServerRoot %(w)s
ServerName 127.0.0.1
Listen 127.0.0.1:%(p)d
PidFile %(w)s/%(n)s.pid
ErrorLog %(w)s/%(n)s-error.log
Mutex file:%(w)s default
%(u)sLoadModule mpm_event_module %(m)s/mod_mpm_event.so
LoadModule authz_core_module %(m)s/mod_authz_core.so
LoadModule dav_module %(m)s/mod_dav.so
LoadModule dav_fs_module %(m)s/mod_dav_fs.so
StartServers %(k)d
ServerLimit %(k)d
ThreadLimit 64
ThreadsPerChild 64
MinSpareThreads 1
MaxSpareThreads %(t)d
MaxRequestWorkers %(t)d
KeepAlive On
MaxKeepAliveRequests 0
KeepAliveTimeout 120
EnableSendfile On
DocumentRoot %(r)s
DavLockDB %(l)s/lock
<Directory %(r)s>
  Dav On
  Require all granted
</Directory>
""" % {"w": self.work, "n": name, "p": port, "u": user, "m": modules, "r": self.share, "l": locks,
       "k": processes, "t": 64 * processes})
        p = self.start(name, cores, [self.args.apache, "-f", conf, "-DFOREGROUND"])
        wait_until(lambda: answers(port), "apache answers")
        return Server("apache %d process%s" % (processes, "es" if processes > 1 else ""), port, p)

    def lighttpd(self, name, cores, workers):
        """lighttpd with mod_webdav (PROPFIND, PUT) and its directory listing; one process, or one
        worker per core."""
        port = free_port()
        conf = self.path(name + ".conf")
        uploads = self.path(name + "-uploads")
        os.makedirs(uploads, exist_ok=True)
        # It drops to its user before it opens its error log.
        open(self.path(name + "-error.log"), "w").close()
        user = ""
        if self.serving_user(uploads, self.path(name + "-error.log")):
            user = 'server.username = "www-data"\nserver.groupname = "www-data"\n'
        with open(conf, "w") as f:
            f.write("""server.modules = ("mod_webdav", "mod_dirlisting")
server.document-root = "%(r)s"
server.bind = "127.0.0.1"
server.port = %(p)d
server.errorlog = "%(w)s/%(n)s-error.log"
server.upload-dirs = ("%(u)s")
%(user)sserver.max-worker = %(k)d
server.max-fds = 8192
server.max-connections = 4096
server.max-keep-alive-requests = 1000000
server.max-keep-alive-idle = 120
server.network-backend = "sendfile"
dir-listing.activate = "enable"
webdav.activate = "enable"
webdav.is-readonly = "disable"
""" % {"r": self.share, "p": port, "w": self.work, "n": name, "u": uploads, "user": user,
       "k": workers if workers > 1 else 0})
        p = self.start(name, cores, ["lighttpd", "-D", "-f", conf])
        wait_until(lambda: answers(port), "lighttpd answers")
        return Server("lighttpd %d worker%s" % (workers, "s" if workers > 1 else ""), port, p)

    def caddy(self, name, cores):
        """caddy's file server with browsing, over HTTP and HTTPS with the benchmark's key pair;
        its Go runtime takes as many threads as the pinning has cores. No admin endpoint, nothing
        fetched: certificates are given, automatic HTTPS is off."""
        port, tls_port = free_port(), free_port()
        conf = self.path(name + ".caddyfile")
        with open(conf, "w") as f:
            f.write("""{
	admin off
	auto_https off
	skip_install_trust
	storage file_system %(w)s/%(n)s-data
}
http://127.0.0.1:%(p)d {
	bind 127.0.0.1
	root * %(r)s
	file_server browse
}
https://127.0.0.1:%(t)d {
	bind 127.0.0.1
	tls %(w)s/server.crt %(w)s/server.key
	root * %(r)s
	file_server browse
}
""" % {"w": self.work, "n": name, "p": port, "t": tls_port, "r": self.share})
        home = self.path(name + "-home")
        os.makedirs(home, exist_ok=True)
        env = dict(os.environ, HOME=home, XDG_DATA_HOME=home, XDG_CONFIG_HOME=home)
        p = self.start(name, cores, ["caddy", "run", "--config", conf, "--adapter", "caddyfile"], env=env)
        wait_until(lambda: answers(port) and answers(tls_port), "caddy answers")
        return Server("caddy", port, p, tls_port)

    def rclone(self, cores):
        port = free_port()
        p = self.start("rclone", cores, ["rclone", "--config", "/dev/null", "serve", "webdav", self.share,
                                         "--addr", "127.0.0.1:%d" % port])
        wait_until(lambda: answers(port), "rclone answers")
        return Server("rclone webdav", port, p)

    def python(self, cores):
        port = free_port()
        p = self.start("python", cores, [sys.executable, "-m", "http.server", "--bind", "127.0.0.1",
                                         "--directory", self.share, str(port)])
        wait_until(lambda: answers(port), "python3 -m http.server answers")
        return Server("python http.server", port, p)


# --- the data -----------------------------------------------------------------------------------

# The folders listed and walked by PROPFIND, by their number of entries: the cost of each should
# grow linearly with it.
FOLDERS = {1000: "thousand", 10000: "many", 100000: "huge"}


def prepare(setup, sizes, key_type):
    share = setup.share
    for entries in sizes:
        folder = os.path.join(share, FOLDERS[entries])
        os.makedirs(folder)
        for i in range(1, entries + 1):
            with open(os.path.join(folder, "file-%06d.txt" % i), "w") as f:
                f.write("x" * (i % 97))
    os.makedirs(os.path.join(share, "up"))
    with open(os.path.join(share, "big.bin"), "wb") as f:
        block = os.urandom(16 << 20)
        for _ in range(GIB // len(block)):
            f.write(block)
    with open(os.path.join(share, "small.bin"), "wb") as f:
        f.write(os.urandom(4096))
    new_key = ["-newkey", "rsa:2048"] if key_type == "rsa" else ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256"]
    subprocess.run(["openssl", "req", "-x509"] + new_key + ["-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
                    "-keyout", setup.path("server.key"), "-out", setup.path("server.crt")],
                   check=True, capture_output=True)
    # The peers that serve as another user read the share and the keys.
    os.chmod(setup.work, 0o755)
    os.chmod(setup.path("server.key"), 0o644)
    for root, dirs, names in os.walk(share):
        for d in dirs:
            os.chmod(os.path.join(root, d), 0o777)
        for n in names:
            os.chmod(os.path.join(root, n), 0o644)


# --- one measure on one server ------------------------------------------------------------------

def curl_figures(args, fields):
    out = subprocess.run(CURL + ["-o", "/dev/null", "-w", " ".join("%{" + f + "}" for f in fields)] + args,
                         check=True, capture_output=True, text=True).stdout.split()
    return [float(v) for v in out]


def download(server, tls):
    before = cpu_seconds(server.pid)
    size, speed, code = curl_figures((["-k"] if tls else []) + [server.url("/big.bin", tls)],
                                     ["size_download", "speed_download", "http_code"])
    cpu = cpu_seconds(server.pid) - before
    if code != 200 or size != GIB:
        raise SystemExit("%s: download gave status %d and %d bytes" % (server.name, code, size))
    return {"MB/s": speed / MB, "CPU s/GiB": cpu * GIB / size}


def wrk(server, connections, duration, threads=2, tls=False):
    out = subprocess.run(["wrk", "-t%d" % threads, "-c%d" % connections, "-d%ds" % duration, "--latency",
                          server.url("/small.bin", tls)], check=True, capture_output=True, text=True).stdout
    return out, int(re.search(r"(\d+) requests in", out).group(1))


def small_requests(server, duration, sampler, connections=32, threads=2, tls=False):
    sampler.start(server.pid)
    before = cpu_seconds(server.pid)
    out, count = wrk(server, connections, duration, threads, tls)
    cpu = cpu_seconds(server.pid) - before
    peak = sampler.stop()
    rate = float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))
    p99 = re.search(r"99%\s+([\d.]+)(us|ms|s)\b", out)
    p99_ms = float(p99.group(1)) * {"us": 1e-3, "ms": 1.0, "s": 1e3}[p99.group(2)]
    if "Non-2xx" in out or "Socket errors" in out:
        print("  note: wrk on %s: %s" % (server.name, " ".join(l.strip() for l in out.splitlines()
                                                            if "Non-2xx" in l or "Socket errors" in l)))
    return {"requests/s": rate, "p99 ms": p99_ms, "RSS MiB": peak, "CPU us": 1e6 * cpu / max(1, count)}


def system_calls_per_request(server, duration):
    """System calls of the server per 4 KiB GET, counted by strace on all its processes while wrk
    runs (strace slows the server; the count per request stays what it is)."""
    pids = process_tree(server.pid)
    log = tempfile.NamedTemporaryFile(prefix="strace-", suffix=".txt", delete=False)
    log.close()
    trace = subprocess.Popen(["strace", "-c", "-f", "-o", log.name] + [a for p in pids for a in ("-p", str(p))],
                             stderr=subprocess.DEVNULL)
    time.sleep(1)
    try:
        _, count = wrk(server, 32, duration)
    finally:
        trace.send_signal(signal.SIGINT)
        trace.wait(30)
    with open(log.name) as f:
        text = f.read()
    os.remove(log.name)
    total = re.search(r"^[\d.]+\s+[\d.]+\s+\d+\s+(\d+)(?:\s+\d+)?\s+total$", text, re.M)
    return int(total.group(1)) / max(1, count) if total else None


def parallel_downloads(server, count):
    """`count` downloads of the 1 GiB file at once, each on a connection of its own: the bytes of
    all over the time from the first start to the last end."""
    start = time.perf_counter()
    runs = [subprocess.Popen(CURL + ["-o", "/dev/null", "-w", "%{size_download} %{http_code}", server.url("/big.bin")],
                             stdout=subprocess.PIPE, text=True) for _ in range(count)]
    results = [r.communicate()[0].split() for r in runs]
    elapsed = time.perf_counter() - start
    if any(code != "200" or int(float(size)) != GIB for size, code in results):
        raise SystemExit("%s: parallel downloads gave %s" % (server.name, results))
    return {"MB/s": count * GIB / elapsed / MB}


def handshakes(server, duration, clients=4):
    """New TLS connections per second that the server completes, from `clients` processes that
    each open one connection after the other, finish the handshake and close it."""
    script = """
import socket, ssl, sys, time
context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
context.check_hostname = False
context.verify_mode = ssl.CERT_NONE
end, count = time.monotonic() + float(sys.argv[2]), 0
while time.monotonic() < end:
    with socket.create_connection(("127.0.0.1", int(sys.argv[1]))) as raw:
        with context.wrap_socket(raw) as tls:
            count += 1
print(count)
"""
    before = cpu_seconds(server.pid)
    runs = [subprocess.Popen([sys.executable, "-c", script, str(server.tls_port), str(duration)],
                             stdout=subprocess.PIPE, text=True) for _ in range(clients)]
    total = sum(int(r.communicate()[0]) for r in runs)
    cpu = cpu_seconds(server.pid) - before
    return {"handshakes/s": total / duration, "CPU us": 1e6 * cpu / max(1, total)}


ALLPROP = b'<?xml version="1.0" encoding="utf-8"?><propfind xmlns="DAV:"><allprop/></propfind>'
# The properties every server is asked for, so that the documents compared hold the same: allprop
# gives as many as a server keeps, which differs from one to the next.
PROP = (b'<?xml version="1.0" encoding="utf-8"?><propfind xmlns="DAV:"><prop>'
        b'<getlastmodified/><resourcetype/><getcontentlength/></prop></propfind>')


def timed_request(server, method, path, check, headers=None, body=None):
    """Seconds to the last byte of one answer on a fresh connection; also the answer's size and the
    server's CPU time."""
    connection = http.client.HTTPConnection("127.0.0.1", server.port, timeout=120)
    sent = dict(headers or {}, Connection="close")
    if method == "PROPFIND":
        sent.update({"Depth": "1", "Content-Type": "application/xml"})
        body = body or PROP
    cpu = cpu_seconds(server.pid)
    start = time.perf_counter()
    connection.request(method, path, body=body, headers=sent)
    answer = connection.getresponse()
    received = answer.read()
    elapsed = time.perf_counter() - start
    connection.close()
    cpu = cpu_seconds(server.pid) - cpu
    check(server, answer.status, received)
    return {"ms": 1e3 * elapsed, "bytes": len(received), "CPU ms": 1e3 * cpu}


def whole_listing_session(server, path, files):
    """The cookie of a session whose listing pages hold all `files` entries of a folder: ours
    pages a folder by the session's page size, nginx shows every entry at once."""
    connection = http.client.HTTPConnection("127.0.0.1", server.port, timeout=120)
    connection.request("GET", path)
    answer = connection.getresponse()
    answer.read()
    cookie = re.search(r"ID=([^;]+)", answer.getheader("Set-Cookie") or "")
    if not cookie:
        raise SystemExit("%s: no session cookie" % server.name)
    headers = {"Cookie": "ID=" + cookie.group(1)}
    connection.request("POST", path, body="a=c&cv=%d" % files,
                       headers=dict(headers, **{"Content-Type": "application/x-www-form-urlencoded"}))
    connection.getresponse().read()
    connection.close()
    return headers


def listing_check(entries):
    def check(server, status, body):
        if status != 200 or body.count(b"file-") < entries:
            raise SystemExit("%s: listing gave status %d, %d bytes" % (server.name, status, len(body)))
    return check


def api_list_check(entries):
    def check(server, status, body):
        if status != 200 or body.count(b'"name":') < entries:
            raise SystemExit("%s: api/list gave status %d, %d bytes" % (server.name, status, len(body)))
    return check


def propfind_check(files):
    def check(server, status, body):
        if status != 207 or len(re.findall(rb"<(?:\w+:)?href>", body)) < files:
            raise SystemExit("%s: PROPFIND gave status %d, %d bytes" % (server.name, status, len(body)))
    return check


def upload(server, share_up, source, multipart):
    name = "upload.bin" if multipart else "put.bin"
    stored = os.path.join(share_up, name)
    if multipart:
        args = ["-F", "file=@%s;filename=%s" % (source, name), server.url("/up/")]
    else:
        args = ["-T", source, server.url("/up/" + name)]
    speed, code = curl_figures(args, ["speed_upload", "http_code"])
    ok = code in (200, 201, 204) and os.path.getsize(stored) == GIB
    os.remove(stored) if os.path.exists(stored) else None
    if not ok:
        raise SystemExit("%s: upload gave status %d" % (server.name, code))
    return {"MB/s": speed / MB}


class PeakSampler:
    """The highest resident memory of a server while a load runs, sampled every 100 ms."""

    def __init__(self):
        self.thread = None

    def start(self, pid):
        self.pid, self.peak, self.running = pid, 0.0, True
        self.thread = threading.Thread(target=self.run)
        self.thread.start()

    def run(self):
        while self.running:
            self.peak = max(self.peak, resident_mib(self.pid))
            time.sleep(0.1)

    def stop(self):
        self.running = False
        self.thread.join()
        return self.peak


def idle_connections(server, count, fresh_runs):
    """Opens `count` keep-alive connections, each after one answered request, and keeps them idle;
    then the resident memory, and the time of fresh requests on a connection of their own."""
    request = b"GET /small.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
    held = []
    try:
        for _ in range(count):
            s = socket.create_connection(("127.0.0.1", server.port), timeout=10)
            s.sendall(request)
            read_answer(s)
            held.append(s)
        time.sleep(0.5)
        memory = memory_mib(server.pid)
        fresh = []
        for _ in range(fresh_runs):
            t, code = curl_figures([server.url("/small.bin")], ["time_total", "http_code"])
            if code != 200:
                raise SystemExit("%s: fresh request gave status %d" % (server.name, code))
            fresh.append(t * 1e3)
        alive = sum(1 for s in held if still_open(s))
    finally:
        for s in held:
            s.close()
    time.sleep(2)
    return {"RSS MiB": memory["RSS MiB"], "USS MiB": memory["USS MiB"], "fresh ms": statistics.median(fresh),
            "fresh max ms": max(fresh), "still open": alive, "after MiB": resident_mib(server.pid)}


def startup_to_first_answer(setup, runs):
    """Milliseconds from starting tarvolin-serve on an empty share, with a HOME never used before,
    to the first answered GET of "/"; the median of `runs` starts."""
    empty = setup.path("empty")
    os.makedirs(empty, exist_ok=True)
    times = []
    for run in range(runs):
        port = free_port()
        env = dict(os.environ, HOME=setup.path("home-startup-%d" % run), TARVOLIN_RESDIR=setup.args.resdir)
        begin = time.monotonic()
        p = setup.procs.start("tarvolin-startup", [setup.args.serve, "--address", "127.0.0.1", "--port", str(port),
                                                   empty], env=env)
        while True:
            try:
                conn = http.client.HTTPConnection("127.0.0.1", port, timeout=5)
                conn.request("GET", "/")
                if conn.getresponse().status == 200:
                    break
            except OSError:
                pass
            if p.poll() is not None or time.monotonic() - begin > 10:
                raise SystemExit("tarvolin-serve did not answer:\n" + setup.procs.log("tarvolin-startup"))
            time.sleep(0.001)
        times.append(1e3 * (time.monotonic() - begin))
        conn.close()
        setup.procs.stop(p)
    return statistics.median(times)


def read_answer(s):
    data = b""
    while b"\r\n\r\n" not in data:
        piece = s.recv(65536)
        if not piece:
            raise SystemExit("connection closed before the answer")
        data += piece
    head, body = data.split(b"\r\n\r\n", 1)
    length = int(re.search(rb"(?i)content-length:\s*(\d+)", head).group(1))
    while len(body) < length:
        piece = s.recv(65536)
        if not piece:
            raise SystemExit("connection closed within the answer")
        body += piece


def still_open(s):
    s.setblocking(False)
    try:
        return s.recv(1) != b""
    except BlockingIOError:
        return True
    except OSError:
        return False


# --- running and reporting ----------------------------------------------------------------------

def alternate(servers, runs, measure):
    """Runs `measure` on each server in turn, `runs` times, the order reversed every other run;
    returns per server the median of each figure."""
    figures = {s.name: [] for s in servers}
    for run in range(runs):
        for s in (servers if run % 2 == 0 else list(reversed(servers))):
            figures[s.name].append(measure(s))
    return {name: {k: statistics.median(r[k] for r in results) for k in results[0]}
            for name, results in figures.items()}


class Table:
    def __init__(self):
        self.rows = []
        self.pinning = ""

    def add(self, measure, unit, ours, peer, theirs, target=None, better="higher"):
        """`target`: the ratio ours / peer that must be reached (`better` higher) or not exceeded.
        Each row carries the pinning it was measured with."""
        ratio = ours / theirs if theirs else None
        met = None
        if target is not None and ratio is not None:
            met = ratio >= target if better == "higher" else ratio <= target
        self.rows.append({"measure": measure, "pinning": self.pinning, "unit": unit, "tarvolin": ours, "peer": peer,
                          "peer_figure": theirs, "ratio": ratio, "target": target, "better": better, "met": met})

    def print(self):
        print()
        line = "%-44s %-7s %-10s %11s  %-22s %11s %7s  %-7s %s"
        header = line % ("measure", "cores", "unit", "tarvolin", "peer", "peer", "ratio", "target", "")
        print(header)
        print("-" * len(header))
        for r in self.rows:
            target = ""
            if r["target"] is not None:
                target = ("\u2265 " if r["better"] == "higher" else "\u2264 ") + "%.2f" % r["target"]
            verdict = {None: "", True: "met", False: "NOT MET"}[r["met"]]
            print(line % (r["measure"], r["pinning"], r["unit"], figure(r["tarvolin"]), r["peer"],
                          figure(r["peer_figure"]), "%.2f" % r["ratio"] if r["ratio"] is not None else "-", target,
                          verdict))


def figure(value):
    if value is None:
        return "-"
    return "%.0f" % value if abs(value) >= 100 else "%.2f" % value


def faster(r, names, key, better="higher"):
    """The peer with the better median of `key` among `names`."""
    pick = max if better == "higher" else min
    return pick(names, key=lambda n: r[n][key])


def against(table, title, unit, r, ours, key, named, target=None, better="higher"):
    """A row of ours against the named peer, with the target; then one row for every other peer
    measured, without a target."""
    table.add(title, unit, r[ours][key], named, r[named][key], target, better)
    for peer in r:
        if peer != named and not peer.startswith("tarvolin"):
            table.add("", unit, r[ours][key], peer, r[peer][key], better=better)


def growth(table, title, figures, sizes, ours, peer):
    """Whether the cost grows linearly with the folder: the time per entry of each size against
    that of the size before, ours and the peer's (at most 1.2 to count as linear)."""
    for small, large in zip(sizes, sizes[1:]):
        per = {n: (figures[large][n]["ms"] / large) / (figures[small][n]["ms"] / small) for n in (ours, peer)}
        table.add("  %s: per entry, %dk against %dk" % (title, large // 1000, small // 1000), "ratio",
                  per[ours], "linear", 1.0, 1.2, better="lower")
        table.add("", "ratio", per[peer], "linear (%s)" % peer, 1.0, better="lower")


def cores_of(text):
    """The CPU numbers of a taskset list such as 1-4,6."""
    found = set()
    for part in text.split(","):
        first, _, last = part.partition("-")
        found.update(range(int(first), int(last or first) + 1))
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--serve", required=True)
    parser.add_argument("--profile-tool", required=True)
    parser.add_argument("--resdir", required=True)
    parser.add_argument("--json", required=True)
    parser.add_argument("--nginx", default=shutil.which("nginx") or "/usr/sbin/nginx")
    parser.add_argument("--apache", default=shutil.which("apache2") or "/usr/sbin/apache2")
    parser.add_argument("--one-core", default="1", help="the core of the one-core servers (taskset list)")
    parser.add_argument("--four-cores", default="1-4", help="the cores of the four-core servers")
    parser.add_argument("--load-cores", default="8-13", help="the cores of wrk, curl and this script")
    parser.add_argument("--key", choices=("ec", "rsa"), default="ec",
                        help="the key pair every TLS server gets: ECDSA P-256 or RSA 2048")
    parser.add_argument("--sizes", default="1000,10000,100000", help="entries of the listed folders")
    parser.add_argument("--runs", type=int, default=5, help="runs of each large transfer and of wrk")
    parser.add_argument("--page-runs", type=int, default=9, help="runs of the listing and of PROPFIND")
    parser.add_argument("--wrk-seconds", type=int, default=10)
    parser.add_argument("--tls-seconds", type=int, default=5)
    parser.add_argument("--idle", type=int, default=1000)
    parser.add_argument("--only", default="", help="comma-separated measure numbers (default: all)")
    args = parser.parse_args()
    only = {int(n) for n in args.only.split(",") if n}
    wanted = lambda n: not only or n in only
    sizes = sorted(int(n) for n in args.sizes.split(","))
    one, four = args.one_core, args.four_cores
    if cores_of(args.load_cores) & (cores_of(one) | cores_of(four)):
        raise SystemExit("the load cores must be apart from the servers' cores")
    # Every client this script starts (wrk, curl, the TLS clients) inherits its affinity.
    os.sched_setaffinity(0, cores_of(args.load_cores))

    work = tempfile.mkdtemp(prefix="tarvolin-bench-")
    setup = Setup(args, work)
    table = Table()
    notes = []
    try:
        print("Preparing the data in %s ..." % work, flush=True)
        prepare(setup, sizes if wanted(4) or wanted(5) else [], args.key)
        key = ["privateKey=" + setup.path("server.key"), "publicKey=" + setup.path("server.crt")]
        # All servers up at once, each pinning's set on its cores; the rounds of a measure go from
        # one server to the next. Ours with its default profile (pictures on) serves every measure;
        # the listing is measured with pictures off as well.
        ours = setup.tarvolin("default", one, [])
        ours_text = setup.tarvolin("text", one, ["viewMode=0"], label="tarvolin pictures off")
        ours_tls = setup.tarvolin("tls", one, ["sslMode=2"] + key, tls=True)
        nginx = setup.nginx("nginx", one, 1)
        nopush = setup.nginx("nginx-nopush", one, 1, nopush=False)
        apache = setup.apache("apache", one, 1)
        lighttpd = setup.lighttpd("lighttpd", one, 1)
        caddy = setup.caddy("caddy", one)
        python = setup.python(one)
        rclone = setup.rclone(one)
        ours4 = setup.tarvolin("four", four, [])
        ours4_tls = setup.tarvolin("four-tls", four, ["sslMode=2"] + key, tls=True)
        nginx4 = setup.nginx("nginx4", four, 4)
        apache4 = setup.apache("apache4", four, 4)
        lighttpd4 = setup.lighttpd("lighttpd4", four, 4)
        caddy4 = setup.caddy("caddy4", four)
        fresh = {s.name: memory_mib(s.pid) for s in (ours, nginx, apache, lighttpd, caddy)}
        subprocess.run(["cat", os.path.join(setup.share, "big.bin")], stdout=subprocess.DEVNULL, check=True)
        table.pinning = one

        for number, tls, title in ((1, False, "1 download 1 GiB, one connection"),
                                   (2, True, "2 download 1 GiB over HTTPS")):
            if not wanted(number):
                continue
            print("%s ..." % title, flush=True)
            peers = [nginx, nopush, caddy] + ([] if tls else [apache, lighttpd])
            r = alternate([ours_tls if tls else ours] + peers, args.runs, lambda s: download(s, tls))
            best = faster(r, [p.name for p in peers], "MB/s")
            against(table, title, "MB/s", r, "tarvolin", "MB/s", best, 1.0)
            table.add("  server CPU per GiB", "s/GiB", r["tarvolin"]["CPU s/GiB"], best, r[best]["CPU s/GiB"],
                      better="lower")

        if wanted(10):
            print("10. new TLS connections, 4 clients ...", flush=True)
            r = alternate([ours_tls, caddy, nginx], args.runs, lambda s: handshakes(s, args.tls_seconds))
            against(table, "10 TLS handshakes, new connections, %s key" % args.key.upper(), "1/s", r, "tarvolin",
                    "handshakes/s", "caddy", 1.0)
            table.add("  server CPU per handshake", "us", r["tarvolin"]["CPU us"], "caddy", r["caddy"]["CPU us"],
                      better="lower")

        sampler = PeakSampler()
        if wanted(3):
            loaded = {}
            for connections in (32, 256):
                print("3. 4 KiB file, wrk -t2 -c%d -d%ds ..." % (connections, args.wrk_seconds), flush=True)
                r = alternate([ours, lighttpd, nginx, apache, caddy], args.runs,
                              lambda s: small_requests(s, args.wrk_seconds, sampler, connections))
                loaded[connections] = r
                title = "3 4 KiB file, wrk -t2 -c%d, keep-alive" % connections
                against(table, title, "requests/s", r, "tarvolin", "requests/s", "lighttpd 1 worker", 1.0)
                table.add("  p99 latency", "ms", r["tarvolin"]["p99 ms"], "lighttpd 1 worker",
                          r["lighttpd 1 worker"]["p99 ms"], better="lower")
                table.add("  server CPU per request", "us", r["tarvolin"]["CPU us"], "lighttpd 1 worker",
                          r["lighttpd 1 worker"]["CPU us"], better="lower")
            if shutil.which("strace"):
                calls = {s.name: system_calls_per_request(s, 3) for s in (ours, lighttpd, nginx)}
                if None not in calls.values():
                    against(table, "  system calls per request (strace -c)", "calls",
                            {n: {"calls": c} for n, c in calls.items()}, "tarvolin", "calls", "lighttpd 1 worker",
                            better="lower")

        if wanted(4):
            sessions = {}
            listed = {}
            for entries in sizes:
                path = "/%s/" % FOLDERS[entries]
                for s in (ours, ours_text):
                    sessions[s.name] = whole_listing_session(s, path, entries)
                # caddy's page shows 10,000 entries at most; python's takes seconds beyond.
                listers = [ours, ours_text, nginx, lighttpd] + ([caddy, python] if entries <= 10000 else [])
                runs = args.page_runs if entries <= 10000 else max(3, args.page_runs // 2)
                print("4. listing of %d files ..." % entries, flush=True)
                r = alternate(listers, runs, lambda s: timed_request(s, "GET", path, listing_check(entries),
                                                                     headers=sessions.get(s.name)))
                # nginx's autoindex again, in the same rounds as the JSON listing it is held against.
                api = alternate([ours, ours_text, nginx], runs, lambda s: timed_request(
                    s, "GET", path, listing_check(entries)) if s is nginx else timed_request(
                    s, "GET", "/_/api/list?path=" + path, api_list_check(entries)))
                listed[entries] = dict(r, **{"api " + n: f for n, f in api.items()})
                title = "4 listing of %d files, all on one page" % entries
                against(table, title, "ms", r, "tarvolin", "ms", "nginx 1 worker", 1.0, better="lower")
                table.add("  pictures off", "ms", r["tarvolin pictures off"]["ms"], "nginx 1 worker",
                          r["nginx 1 worker"]["ms"], 1.0, better="lower")
                table.add("  server CPU", "ms", r["tarvolin"]["CPU ms"], "nginx 1 worker",
                          r["nginx 1 worker"]["CPU ms"], better="lower")
                table.add("  web app's /_/api/list, JSON", "ms", api["tarvolin"]["ms"], "nginx 1 worker",
                          api["nginx 1 worker"]["ms"], 1.0, better="lower")
                table.add("  /_/api/list, pictures off", "ms", api["tarvolin pictures off"]["ms"], "nginx 1 worker",
                          api["nginx 1 worker"]["ms"], 1.0, better="lower")
                table.add("  /_/api/list, server CPU", "ms", api["tarvolin"]["CPU ms"], "nginx 1 worker",
                          api["nginx 1 worker"]["CPU ms"], better="lower")
            if len(sizes) > 1:
                growth(table, "listing", listed, sizes, "tarvolin", "nginx 1 worker")
                growth(table, "api/list", {n: {"tarvolin": f["api tarvolin"], "nginx 1 worker": f["api nginx 1 worker"]}
                                           for n, f in listed.items()}, sizes, "tarvolin", "nginx 1 worker")

        if wanted(5):
            walked = {}
            for entries in sizes:
                path = "/%s/" % FOLDERS[entries]
                runs = args.page_runs if entries <= 10000 else max(3, args.page_runs // 2)
                print("5. PROPFIND Depth 1 of %d files, three properties asked ..." % entries, flush=True)
                r = alternate([ours, lighttpd, apache, rclone], runs,
                              lambda s: timed_request(s, "PROPFIND", path, propfind_check(entries)))
                walked[entries] = r
                title = "5 PROPFIND Depth 1, %d files, 3 props" % entries
                against(table, title, "ms", r, "tarvolin", "ms", "lighttpd 1 worker", 1.0, better="lower")
                table.add("  server CPU", "ms", r["tarvolin"]["CPU ms"], "lighttpd 1 worker",
                          r["lighttpd 1 worker"]["CPU ms"], better="lower")
                table.add("  document size", "bytes", r["tarvolin"]["bytes"], "lighttpd 1 worker",
                          r["lighttpd 1 worker"]["bytes"], better="lower")
                table.add("", "bytes", r["tarvolin"]["bytes"], "apache 1 process", r["apache 1 process"]["bytes"],
                          better="lower")
            if len(sizes) > 1:
                growth(table, "PROPFIND", walked, sizes, "tarvolin", "lighttpd 1 worker")
            if 10000 in sizes:
                r = alternate([ours, lighttpd], args.page_runs, lambda s: timed_request(
                    s, "PROPFIND", "/many/", propfind_check(10000), body=ALLPROP))
                table.add("5 PROPFIND allprop, 10000 (unequal answers)", "ms", r["tarvolin"]["ms"],
                          "lighttpd 1 worker", r["lighttpd 1 worker"]["ms"], better="lower")
                table.add("  document size", "bytes", r["tarvolin"]["bytes"], "lighttpd 1 worker",
                          r["lighttpd 1 worker"]["bytes"], better="lower")

        big = os.path.join(setup.share, "big.bin")
        up = os.path.join(setup.share, "up")
        if wanted(6) or wanted(7):
            print("6, 7. PUT and form upload of 1 GiB ...", flush=True)
            form = Server("tarvolin form", ours.port, ours.process)  # ours again, measured in turn with the PUTs

            def transfer(s):
                return upload(s, up, big, multipart=s.name == "tarvolin form")

            r = alternate([ours, lighttpd, nginx, rclone, form], args.runs, transfer)
            if wanted(6):
                against(table, "6 PUT of 1 GiB", "MB/s", {n: f for n, f in r.items() if n != "tarvolin form"},
                        "tarvolin", "MB/s", "lighttpd 1 worker", 1.0)
            if wanted(7):
                table.add("7 form upload (multipart) of 1 GiB", "MB/s", r["tarvolin form"]["MB/s"],
                          "tarvolin PUT", r["tarvolin"]["MB/s"], 0.8)

        table.pinning = four
        if wanted(11) or wanted(12):
            for number, tls in ((11, False), (12, True)):
                if not wanted(number):
                    continue
                peers = [nginx4, caddy4] + ([] if tls else [lighttpd4, apache4])
                for connections in (256, 1000):
                    print("%d. 4 KiB file%s, four cores, wrk -t4 -c%d ..." % (number, " over TLS" if tls else "",
                                                                             connections), flush=True)
                    r = alternate([ours4_tls if tls else ours4] + peers, args.runs, lambda s: small_requests(
                        s, args.wrk_seconds, sampler, connections, threads=4, tls=tls))
                    title = "%d 4 KiB file%s, wrk -t4 -c%d" % (number, " over TLS" if tls else "", connections)
                    against(table, title, "requests/s", r, "tarvolin", "requests/s", "nginx 4 workers", 1.0)
                    table.add("  server CPU per request", "us", r["tarvolin"]["CPU us"], "nginx 4 workers",
                              r["nginx 4 workers"]["CPU us"], better="lower")
        if wanted(13):
            print("13. 8 parallel downloads of 1 GiB, four cores ...", flush=True)
            r = alternate([ours4, apache4, nginx4, lighttpd4, caddy4], args.runs, lambda s: parallel_downloads(s, 8))
            against(table, "13 8 parallel downloads of 1 GiB", "MB/s", r, "tarvolin", "MB/s", "apache 4 processes", 1.0)

        table.pinning = one
        if wanted(8):
            print("8. memory; %d idle keep-alive connections ..." % args.idle, flush=True)
            for what in ("RSS MiB", "USS MiB"):
                r = {n: {what: m[what]} for n, m in fresh.items()}
                against(table, "8 memory fresh, %s" % what.split()[0], "MiB", r, "tarvolin", what,
                        "lighttpd 1 worker", better="lower")
            after = {s.name: memory_mib(s.pid) for s in (ours, nginx, lighttpd)}
            held = {s.name: idle_connections(s, args.idle, 20) for s in (ours, nginx, lighttpd)}
            against(table, "  after the measures before, RSS", "MiB", {n: m for n, m in after.items()}, "tarvolin",
                    "RSS MiB", "lighttpd 1 worker", better="lower")
            against(table, "  with %d idle connections, RSS" % args.idle, "MiB", held, "tarvolin", "RSS MiB",
                    "lighttpd 1 worker", better="lower")
            per = {n: {"KiB": 1024 * (held[n]["USS MiB"] - after[n]["USS MiB"]) / args.idle} for n in held}
            table.add("  per idle connection (USS)", "KiB", per["tarvolin"]["KiB"], "within 8 KiB", 8.0, 1.0,
                      better="lower")
            against(table, "", "KiB", per, "tarvolin", "KiB", "nginx 1 worker", better="lower")
            table.add("  after they have gone, RSS", "MiB", held["tarvolin"]["after MiB"], "tarvolin before",
                      after["tarvolin"]["RSS MiB"], 1.5, better="lower")
            table.add("  fresh request meanwhile (median)", "ms", held["tarvolin"]["fresh ms"], "nginx 1 worker",
                      held["nginx 1 worker"]["fresh ms"], better="lower")
            table.add("  fresh request meanwhile (slowest)", "ms", held["tarvolin"]["fresh max ms"],
                      "within 50 ms", 50.0, 1.0, better="lower")
            for name, h in held.items():
                if h["still open"] != args.idle:
                    notes.append("%s kept %d of %d idle connections" % (name, h["still open"], args.idle))
        if wanted(9):
            print("9. start-up to the first answered request ...", flush=True)
            table.add("9 start-up to first answer, empty share", "ms",
                      startup_to_first_answer(setup, args.page_runs), "within 100 ms", 100.0, 1.0, better="lower")
    finally:
        setup.procs.stop_all()
        shutil.rmtree(work, ignore_errors=True)

    table.print()
    for note in notes:
        print("  note: " + note)
    load = os.getloadavg()
    print("\nMedians of %d runs (listing and PROPFIND: %d); MB = 10^6 bytes; memory summed over the server's "
          "processes. Pinning: one-core servers on core %s, four-core servers on cores %s, wrk, curl and the "
          "clients on cores %s; peers with one worker per core, ours with its threads on the same cores. "
          "Load average at the end %.1f (1 min), %.1f (5 min) on %d cores."
          % (args.runs, args.page_runs, one, four, args.load_cores, load[0], load[1], os.cpu_count()))
    with open(args.json, "w") as f:
        json.dump({"runs": args.runs, "page_runs": args.page_runs, "sizes": sizes, "key": args.key,
                   "pinning": {"one core": one, "four cores": four, "load": args.load_cores},
                   "load": load[0], "rows": table.rows}, f, indent=2)
    print("Written to %s" % args.json)


if __name__ == "__main__":
    main()
