#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The measures of bench/run (see there): tarvolin-serve against peer servers on 127.0.0.1, each
measure run on every server in turn, several times; medians and the ratio of ours to each peer.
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
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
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
    """User and system CPU time of a server: its process and all its children."""
    total = 0
    for p in process_tree(pid):
        try:
            with open("/proc/%d/stat" % p) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except OSError:
            pass
    return total / CLOCK_TICKS


def resident_mib(pid):
    """Resident memory of a server: the proportional set size (Pss) summed over its process and
    all its children, so that pages a master and its workers share count once, not once each."""
    total = 0
    for p in process_tree(pid):
        try:
            with open("/proc/%d/smaps_rollup" % p) as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total / 1024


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
    def __init__(self, args, work):
        self.args = args
        self.work = work
        self.share = os.path.join(work, "share")
        self.procs = Processes(work)

    def path(self, *parts):
        return os.path.join(self.work, *parts)

    def tarvolin(self, name, fields, tls=False, label="tarvolin"):
        home = self.path("home-" + name)
        profile = os.path.join(home, ".tarvolin", name + ".cnf")
        subprocess.run([self.args.profile_tool, profile] + fields, check=True)
        env = dict(os.environ, HOME=home, TARVOLIN_RESDIR=self.args.resdir, QT_QPA_PLATFORM="offscreen")
        # Every load tool connects from 127.0.0.1: the limit per address would measure the refusals.
        p = self.procs.start("tarvolin-" + name, [self.args.serve, "--profile", name, "--address", "127.0.0.1",
                                                  "--port", "0", "--connections-per-address", "0", self.share], env=env)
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

    def nginx(self, name="nginx", nopush=True):
        # The TLS versions are ours: nginx before 1.23.4 offers TLS 1.2 at most unless told, and a
        # handshake of another version would be compared.
        port, tls_port = free_port(), free_port()
        conf = self.path(name + ".conf")
        for d in ("body", "proxy", "fastcgi", "uwsgi", "scgi"):
            os.makedirs(self.path(name + "-" + d), exist_ok=True)
        with open(conf, "w") as f:
            f.write(("user root;\n" if os.geteuid() == 0 else "") + """worker_processes 1;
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
""" % {"w": self.work, "n": name, "p": port, "t": tls_port, "r": self.share, "nopush": "on" if nopush else "off"})
        p = self.procs.start(name, [self.args.nginx, "-c", conf, "-p", self.work])
        wait_until(lambda: answers(port) and answers(tls_port), "nginx answers")
        return Server(name, port, p, tls_port)

    def apache(self):
        """Apache with mod_dav in one process, as far as it goes: prefork with a single child."""
        port = free_port()
        conf = self.path("apache.conf")
        locks = self.path("apache-locks")
        os.makedirs(locks, exist_ok=True)
        user = ""
        if os.geteuid() == 0:
            # Apache will not serve as root; its child serves as www-data, which needs to read the share.
            user = "User www-data\nGroup www-data\n"
            shutil.chown(locks, "www-data", "www-data")
        modules = "/usr/lib/apache2/modules"
        with open(conf, "w") as f:
            f.write("""ServerRoot %(w)s
ServerName 127.0.0.1
Listen 127.0.0.1:%(p)d
PidFile %(w)s/apache.pid
ErrorLog %(w)s/apache-error.log
Mutex file:%(w)s default
%(u)sLoadModule mpm_prefork_module %(m)s/mod_mpm_prefork.so
LoadModule authz_core_module %(m)s/mod_authz_core.so
LoadModule dav_module %(m)s/mod_dav.so
LoadModule dav_fs_module %(m)s/mod_dav_fs.so
StartServers 1
MinSpareServers 1
MaxSpareServers 1
ServerLimit 1
MaxRequestWorkers 1
KeepAlive On
DocumentRoot %(r)s
DavLockDB %(l)s/lock
<Directory %(r)s>
  Dav On
  Require all granted
</Directory>
""" % {"w": self.work, "p": port, "u": user, "m": modules, "r": self.share, "l": locks})
        p = self.procs.start("apache", [self.args.apache, "-f", conf, "-DFOREGROUND"])
        wait_until(lambda: answers(port), "apache answers")
        return Server("apache mod_dav", port, p)

    def rclone(self):
        port = free_port()
        p = self.procs.start("rclone", ["rclone", "--config", "/dev/null", "serve", "webdav", self.share,
                                        "--addr", "127.0.0.1:%d" % port])
        wait_until(lambda: answers(port), "rclone answers")
        return Server("rclone webdav", port, p)

    def python(self):
        port = free_port()
        p = self.procs.start("python", [sys.executable, "-m", "http.server", "--bind", "127.0.0.1",
                                        "--directory", self.share, str(port)])
        wait_until(lambda: answers(port), "python3 -m http.server answers")
        return Server("python http.server", port, p)


# --- the data -----------------------------------------------------------------------------------

def prepare(setup, files, huge):
    share = setup.share
    os.makedirs(os.path.join(share, "many"))
    os.makedirs(os.path.join(share, "huge"))
    for i in range(1, huge + 1):
        open(os.path.join(share, "huge", "file-%06d.txt" % i), "w").close()
    os.makedirs(os.path.join(share, "up"))
    with open(os.path.join(share, "big.bin"), "wb") as f:
        block = os.urandom(16 << 20)
        for _ in range(GIB // len(block)):
            f.write(block)
    with open(os.path.join(share, "small.bin"), "wb") as f:
        f.write(os.urandom(4096))
    for i in range(1, files + 1):
        with open(os.path.join(share, "many", "file-%05d.txt" % i), "w") as f:
            f.write("x" * (i % 97))
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-subj", "/CN=127.0.0.1", "-keyout", setup.path("server.key"), "-out", setup.path("server.crt")],
                   check=True, capture_output=True)
    # The peers that serve as another user read the share and the keys.
    os.chmod(setup.work, 0o755)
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


def wrk(server, connections, duration):
    out = subprocess.run(["wrk", "-t2", "-c%d" % connections, "-d%ds" % duration, "--latency",
                          server.url("/small.bin")], check=True, capture_output=True, text=True).stdout
    return out, int(re.search(r"(\d+) requests in", out).group(1))


def small_requests(server, duration, sampler, connections=32):
    sampler.start(server.pid)
    before = cpu_seconds(server.pid)
    out, count = wrk(server, connections, duration)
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
    runs = [subprocess.Popen([sys.executable, "-c", script, str(server.tls_port), str(duration)],
                             stdout=subprocess.PIPE, text=True) for _ in range(clients)]
    total = sum(int(r.communicate()[0]) for r in runs)
    return {"handshakes/s": total / duration}


ALLPROP = b'<?xml version="1.0" encoding="utf-8"?><propfind xmlns="DAV:"><allprop/></propfind>'


def timed_request(server, method, path, check, headers=None, body=None):
    """Seconds to the last byte of one answer on a fresh connection; also the answer's size."""
    connection = http.client.HTTPConnection("127.0.0.1", server.port, timeout=120)
    sent = dict(headers or {}, Connection="close")
    if method == "PROPFIND":
        sent.update({"Depth": "1", "Content-Type": "application/xml"})
        body = ALLPROP
    start = time.perf_counter()
    connection.request(method, path, body=body, headers=sent)
    answer = connection.getresponse()
    received = answer.read()
    elapsed = time.perf_counter() - start
    connection.close()
    check(server, answer.status, received)
    return {"ms": 1e3 * elapsed, "bytes": len(received)}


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
        memory = resident_mib(server.pid)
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
    return {"RSS MiB": memory, "fresh ms": statistics.median(fresh), "fresh max ms": max(fresh),
            "still open": alive, "after MiB": resident_mib(server.pid)}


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

    def add(self, measure, unit, ours, peer, theirs, target=None, better="higher"):
        """`target`: the ratio ours / peer that must be reached (`better` higher) or not exceeded."""
        ratio = ours / theirs if theirs else None
        met = None
        if target is not None and ratio is not None:
            met = ratio >= target if better == "higher" else ratio <= target
        self.rows.append({"measure": measure, "unit": unit, "tarvolin": ours, "peer": peer, "peer_figure": theirs,
                          "ratio": ratio, "target": target, "better": better, "met": met})

    def print(self):
        print()
        header = "%-44s %-11s %11s  %-20s %11s %7s  %-9s %s" % (
            "measure", "unit", "tarvolin", "peer", "peer", "ratio", "target", "")
        print(header)
        print("-" * len(header))
        for r in self.rows:
            target = ""
            if r["target"] is not None:
                target = ("\u2265 " if r["better"] == "higher" else "\u2264 ") + "%.2f" % r["target"]
            verdict = {None: "", True: "met", False: "NOT MET"}[r["met"]]
            print("%-44s %-11s %11s  %-20s %11s %7s  %-9s %s" % (
                r["measure"], r["unit"], figure(r["tarvolin"]), r["peer"], figure(r["peer_figure"]),
                "%.2f" % r["ratio"] if r["ratio"] is not None else "-", target, verdict))


def figure(value):
    if value is None:
        return "-"
    return "%.0f" % value if abs(value) >= 100 else "%.2f" % value


def faster(r, names, key, better="higher"):
    """The peer with the better median of `key` among `names`."""
    pick = max if better == "higher" else min
    return pick(names, key=lambda n: r[n][key])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--serve", required=True)
    parser.add_argument("--profile-tool", required=True)
    parser.add_argument("--resdir", required=True)
    parser.add_argument("--json", required=True)
    parser.add_argument("--nginx", default=shutil.which("nginx") or "/usr/sbin/nginx")
    parser.add_argument("--apache", default=shutil.which("apache2") or "/usr/sbin/apache2")
    parser.add_argument("--files", type=int, default=10000)
    parser.add_argument("--huge", type=int, default=100000, help="entries of the large folder of measure 4")
    parser.add_argument("--runs", type=int, default=5, help="runs of each large transfer and of wrk")
    parser.add_argument("--page-runs", type=int, default=20, help="runs of the listing and of PROPFIND")
    parser.add_argument("--wrk-seconds", type=int, default=10)
    parser.add_argument("--tls-seconds", type=int, default=5)
    parser.add_argument("--idle", type=int, default=1000)
    parser.add_argument("--only", default="", help="comma-separated measure numbers (default: all)")
    args = parser.parse_args()
    only = {int(n) for n in args.only.split(",") if n}
    wanted = lambda n: not only or n in only

    work = tempfile.mkdtemp(prefix="tarvolin-bench-")
    setup = Setup(args, work)
    table = Table()
    notes = []
    try:
        print("Preparing the data in %s ..." % work, flush=True)
        prepare(setup, args.files, args.huge if wanted(4) else 0)
        key = ["privateKey=" + setup.path("server.key"), "publicKey=" + setup.path("server.crt")]
        # The default profile (pictures on) serves every measure; the listing is measured with
        # pictures off as well.
        ours = setup.tarvolin("default", [])
        ours_text = setup.tarvolin("text", ["viewMode=0"], label="tarvolin pictures off")
        ours_tls = setup.tarvolin("tls", ["sslMode=2"] + key, tls=True)
        nginx = setup.nginx()
        nopush = setup.nginx("nginx-nopush", nopush=False)
        nginxes = [nginx.name, nopush.name]
        subprocess.run(["cat", os.path.join(setup.share, "big.bin")], stdout=subprocess.DEVNULL, check=True)

        for number, tls, title in ((1, False, "1 download 1 GiB, one connection"),
                                   (2, True, "2 download 1 GiB over HTTPS")):
            if not wanted(number):
                continue
            print("%s ..." % title, flush=True)
            r = alternate([ours_tls if tls else ours, nginx, nopush], args.runs, lambda s: download(s, tls))
            best = faster(r, nginxes, "MB/s")
            other = nopush.name if best == nginx.name else nginx.name
            table.add(title, "MB/s", r["tarvolin"]["MB/s"], best, r[best]["MB/s"], 1.0)
            table.add("", "MB/s", r["tarvolin"]["MB/s"], other, r[other]["MB/s"])
            table.add("  server CPU per GiB", "s/GiB", r["tarvolin"]["CPU s/GiB"], best, r[best]["CPU s/GiB"],
                      better="lower")

        if wanted(10):
            print("10. new TLS connections, %d clients ..." % 4, flush=True)
            r = alternate([ours_tls, nginx], args.runs, lambda s: handshakes(s, args.tls_seconds))
            table.add("10 TLS handshakes, new connections", "1/s", r["tarvolin"]["handshakes/s"], "nginx 1 worker",
                      r["nginx"]["handshakes/s"], 1.0)

        if wanted(4):
            python = setup.python()
            listers = [ours, ours_text, nginx, python]
            sessions = {s.name: whole_listing_session(s, "/many/", args.files) for s in (ours, ours_text)}
            print("4. listing of %d files ..." % args.files, flush=True)
            r = alternate(listers, args.page_runs,
                          lambda s: timed_request(s, "GET", "/many/", listing_check(args.files),
                                                  headers=sessions.get(s.name)))
            paged = alternate([ours, ours_text], args.page_runs,
                              lambda s: timed_request(s, "GET", "/many/", listing_check(24)))
            api = alternate([ours, ours_text], args.page_runs,
                            lambda s: timed_request(s, "GET", "/_/api/list?path=/many/", api_list_check(args.files)))
            setup.procs.stop(python.process)
            table.add("4 listing of %d files, all on one page" % args.files, "ms", r["tarvolin"]["ms"],
                      "nginx autoindex", r["nginx"]["ms"], 1.0, better="lower")
            table.add("  pictures off", "ms", r["tarvolin pictures off"]["ms"], "nginx autoindex", r["nginx"]["ms"],
                      1.0, better="lower")
            table.add("", "ms", r["tarvolin"]["ms"], "python http.server", r["python http.server"]["ms"],
                      better="lower")
            table.add("  page of 24 entries", "ms", paged["tarvolin"]["ms"], "nginx autoindex", r["nginx"]["ms"],
                      better="lower")
            table.add("  page of 24 entries, pictures off", "ms", paged["tarvolin pictures off"]["ms"],
                      "nginx autoindex", r["nginx"]["ms"], better="lower")
            table.add("  web app's /_/api/list, JSON", "ms", api["tarvolin"]["ms"], "nginx autoindex", r["nginx"]["ms"],
                      1.0, better="lower")
            table.add("  /_/api/list, pictures off", "ms", api["tarvolin pictures off"]["ms"], "nginx autoindex",
                      r["nginx"]["ms"], 1.0, better="lower")
            if args.huge:
                print("4. listing of %d files ..." % args.huge, flush=True)
                for s in (ours, ours_text):
                    sessions[s.name] = whole_listing_session(s, "/huge/", args.huge)
                runs = max(3, args.page_runs // 4)
                r = alternate([ours, ours_text, nginx], runs,
                              lambda s: timed_request(s, "GET", "/huge/", listing_check(args.huge),
                                                      headers=sessions.get(s.name)))
                paged = alternate([ours, ours_text], args.page_runs,
                                  lambda s: timed_request(s, "GET", "/huge/", listing_check(24)))
                table.add("4 listing of %d files, all on one page" % args.huge, "ms", r["tarvolin"]["ms"],
                          "nginx autoindex", r["nginx"]["ms"], 1.0, better="lower")
                table.add("  pictures off", "ms", r["tarvolin pictures off"]["ms"], "nginx autoindex",
                          r["nginx"]["ms"], 1.0, better="lower")
                table.add("  page of 24 entries", "ms", paged["tarvolin"]["ms"], "within 50 ms", 50.0, 1.0,
                          better="lower")
                table.add("  page of 24 entries, pictures off", "ms", paged["tarvolin pictures off"]["ms"],
                          "within 50 ms", 50.0, 1.0, better="lower")

        if wanted(5):
            print("5. PROPFIND allprop, Depth 1, of %d files ..." % args.files, flush=True)
            apache, rclone = setup.apache(), setup.rclone()
            r = alternate([ours, apache, rclone], args.page_runs,
                          lambda s: timed_request(s, "PROPFIND", "/many/", propfind_check(args.files)))
            setup.procs.stop(apache.process)
            setup.procs.stop(rclone.process)
            table.add("5 PROPFIND allprop Depth 1, %d files" % args.files, "ms", r["tarvolin"]["ms"],
                      "apache mod_dav", r["apache mod_dav"]["ms"], 0.5, better="lower")
            table.add("", "ms", r["tarvolin"]["ms"], "rclone webdav", r["rclone webdav"]["ms"], better="lower")
            table.add("  document size", "bytes", r["tarvolin"]["bytes"], "apache mod_dav",
                      r["apache mod_dav"]["bytes"], better="lower")

        big = os.path.join(setup.share, "big.bin")
        up = os.path.join(setup.share, "up")
        if wanted(6) or wanted(7):
            print("6, 7. PUT and form upload of 1 GiB ...", flush=True)
            rclone = setup.rclone()

            form = Server("tarvolin form", ours.port, ours.process)  # ours again, measured in turn with the PUTs

            def transfer(s):
                return upload(s, up, big, multipart=s.name == "tarvolin form")

            r = alternate([ours, nginx, rclone, form], args.runs, transfer)
            setup.procs.stop(rclone.process)
            if wanted(6):
                table.add("6 PUT of 1 GiB", "MB/s", r["tarvolin"]["MB/s"], "nginx dav", r["nginx"]["MB/s"], 1.0)
                table.add("", "MB/s", r["tarvolin"]["MB/s"], "rclone webdav", r["rclone webdav"]["MB/s"])
            if wanted(7):
                table.add("7 form upload (multipart) of 1 GiB", "MB/s", r["tarvolin form"]["MB/s"],
                          "tarvolin PUT", r["tarvolin"]["MB/s"], 0.8)

        if wanted(3) or wanted(8):
            # Fresh servers, so that their memory is that of this load and not of the transfers before.
            for s in (ours, ours_text, nginx, nopush):
                setup.procs.stop(s.process)
            ours, nginx = setup.tarvolin("memory", []), setup.nginx("nginx-memory")
            nginx.name = "nginx"
            idle = {}
            for s in (ours, nginx):
                subprocess.run(CURL + ["-o", "/dev/null", s.url("/small.bin")], check=True)
                time.sleep(0.5)
                idle[s.name] = resident_mib(s.pid)
            print("3. 4 KiB file, wrk -t2 -c32 -d%ds ..." % args.wrk_seconds, flush=True)
            sampler = PeakSampler()
            r = alternate([ours, nginx], args.runs, lambda s: small_requests(s, args.wrk_seconds, sampler))
            wide = {}
            if wanted(3):
                print("3. 4 KiB file, wrk -t2 -c256 -d%ds ..." % args.wrk_seconds, flush=True)
                wide = alternate([ours, nginx], args.runs, lambda s: small_requests(s, args.wrk_seconds, sampler, 256))
            time.sleep(1)
            loaded = {s.name: resident_mib(s.pid) for s in (ours, nginx)}
            if wanted(3):
                table.add("3 4 KiB file, wrk -t2 -c32, keep-alive", "requests/s", r["tarvolin"]["requests/s"],
                          "nginx 1 worker", r["nginx"]["requests/s"], 1.0)
                table.add("  p99 latency", "ms", r["tarvolin"]["p99 ms"], "nginx 1 worker", r["nginx"]["p99 ms"],
                          1.2, better="lower")
                table.add("  server CPU per request", "us", r["tarvolin"]["CPU us"], "nginx 1 worker",
                          r["nginx"]["CPU us"], better="lower")
                table.add("3 4 KiB file, wrk -t2 -c256, keep-alive", "requests/s", wide["tarvolin"]["requests/s"],
                          "nginx 1 worker", wide["nginx"]["requests/s"], 0.9)
                table.add("  p99 latency", "ms", wide["tarvolin"]["p99 ms"], "nginx 1 worker", wide["nginx"]["p99 ms"],
                          1.2, better="lower")
                if shutil.which("strace"):
                    calls = {s.name: system_calls_per_request(s, 3) for s in (ours, nginx)}
                    if None not in calls.values():
                        table.add("  system calls per request (strace -c)", "calls", calls["tarvolin"],
                                  "nginx 1 worker", calls["nginx"], better="lower")
            if wanted(8):
                print("8. %d idle keep-alive connections ..." % args.idle, flush=True)
                held = {s.name: idle_connections(s, args.idle, 20) for s in (ours, nginx)}
                table.add("8 resident memory, idle", "MiB", idle["tarvolin"], "nginx 1 worker", idle["nginx"],
                          better="lower")
                table.add("  under measure 3 (peak)", "MiB", r["tarvolin"]["RSS MiB"], "nginx 1 worker",
                          r["nginx"]["RSS MiB"], 2.0, better="lower")
                table.add("  after measure 3", "MiB", loaded["tarvolin"], "nginx 1 worker", loaded["nginx"],
                          better="lower")
                table.add("  with %d idle keep-alive connections" % args.idle, "MiB", held["tarvolin"]["RSS MiB"],
                          "nginx 1 worker", held["nginx"]["RSS MiB"], better="lower")
                per = {n: 1024 * (held[n]["RSS MiB"] - loaded[n]) / args.idle for n in held}
                table.add("  per idle connection", "KiB", per["tarvolin"], "within 8 KiB", 8.0, 1.0, better="lower")
                table.add("", "KiB", per["tarvolin"], "nginx 1 worker", per["nginx"], better="lower")
                table.add("  after they have gone", "MiB", held["tarvolin"]["after MiB"], "tarvolin fresh",
                          idle["tarvolin"], 1.5, better="lower")
                table.add("", "MiB", held["nginx"]["after MiB"], "nginx fresh", idle["nginx"], better="lower")
                table.add("  fresh request meanwhile (median)", "ms", held["tarvolin"]["fresh ms"], "nginx 1 worker",
                          held["nginx"]["fresh ms"], better="lower")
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
    print("\nMedians of %d runs (listing and PROPFIND: %d); MB = 10^6 bytes; memory is the proportional set "
          "size (Pss) summed over the server's processes; load average at the end %.1f on %d cores."
          % (args.runs, args.page_runs, load[0], os.cpu_count()))
    with open(args.json, "w") as f:
        json.dump({"runs": args.runs, "page_runs": args.page_runs, "files": args.files, "huge": args.huge,
                   "load": load[0], "rows": table.rows}, f, indent=2)
    print("Written to %s" % args.json)


if __name__ == "__main__":
    main()
