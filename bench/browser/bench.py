#!/usr/bin/env python3
"""The measurements of bench/browser/run (see there). Loopback only; every server is ours and is
stopped by its PID."""

import argparse
import http.client
import os
import shutil
import signal
import socket
import statistics
import subprocess
import tempfile
import time


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_until(condition, what, timeout=60):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.05)
    raise SystemExit("timed out: " + what)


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


def answers(port):
    try:
        request(port, "GET", "/")
        return True
    except OSError:
        return False


def median_time(port, path, runs, cookie=None):
    times = []
    size = 0
    for _ in range(runs):
        start = time.perf_counter()
        status, _, data = request(port, "GET", path, cookie=cookie)
        times.append(time.perf_counter() - start)
        if status not in (200, 202):
            raise SystemExit("GET %s on port %d: status %d" % (path, port, status))
        size = len(data)
    return statistics.median(times), size


class Processes:
    def __init__(self):
        self.running = []

    def start(self, args, **kwargs):
        p = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, **kwargs)
        self.running.append(p)
        return p

    def stop_all(self):
        for p in self.running:
            if p.poll() is None:
                os.kill(p.pid, signal.SIGTERM)
                try:
                    p.wait(10)
                except subprocess.TimeoutExpired:
                    os.kill(p.pid, signal.SIGKILL)
                    p.wait(5)


def tarvolin(procs, serve, tool, resdir, share, home, thumbnails):
    os.makedirs(home, exist_ok=True)
    subprocess.run([tool, "profile", home, "1" if thumbnails else "0"], check=True)
    env = dict(os.environ, HOME=home, TARVOLIN_RESDIR=resdir, QT_QPA_PLATFORM="offscreen")
    p = procs.start([serve, "--address", "127.0.0.1", "--port", "0", share], env=env)
    while True:
        line = p.stdout.readline().decode()
        if not line:
            raise SystemExit("tarvolin-serve did not start")
        if "http://127.0.0.1:" in line:
            return int(line.strip().rstrip("/").rsplit(":", 1)[1])


def session(port, page_size):
    """A browser session with `page_size` entries a page: its cookie."""
    _, cookie, _ = request(port, "GET", "/")
    request(port, "POST", "/", body="a=c&cv=%d" % page_size, cookie=cookie)
    return cookie


def nginx(procs, work, folder):
    binary = shutil.which("nginx") or "/usr/sbin/nginx"
    if not os.access(binary, os.X_OK):
        return None
    port = free_port()
    conf = os.path.join(work, "nginx.conf")
    user = "user root;\n" if os.geteuid() == 0 else ""
    with open(conf, "w") as f:
        f.write(user + """worker_processes 1;
daemon off;
pid %(w)s/nginx.pid;
error_log %(w)s/nginx-error.log;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path %(w)s/nginx-body;
  proxy_temp_path %(w)s/nginx-proxy;
  fastcgi_temp_path %(w)s/nginx-fastcgi;
  uwsgi_temp_path %(w)s/nginx-uwsgi;
  scgi_temp_path %(w)s/nginx-scgi;
  server {
    listen 127.0.0.1:%(p)d;
    root %(r)s;
    location / { autoindex on; }
  }
}
""" % {"w": work, "p": port, "r": folder})
    procs.start([binary, "-c", conf, "-p", work])
    wait_until(lambda: answers(port), "nginx answers")
    return port


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--serve", required=True)
    parser.add_argument("--tool", required=True)
    parser.add_argument("--resdir", required=True)
    parser.add_argument("--files", type=int, default=10000)
    parser.add_argument("--runs", type=int, default=30)
    parser.add_argument("--pictures", type=int, default=200)
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="tarvolin-bench-browser-")
    procs = Processes()
    try:
        many = os.path.join(work, "many")
        os.makedirs(many)
        for i in range(1, args.files + 1):
            with open(os.path.join(many, "file-%05d.txt" % i), "w") as f:
                f.write("x" * (i % 97))

        # The listing of 10,000 entries: the first page of 24 (which still lists and sorts them
        # all) and the whole folder on one page, against the peers' index of the whole folder.
        port = tarvolin(procs, args.serve, args.tool, args.resdir, many, os.path.join(work, "home-list"), False)
        default_time, default_size = median_time(port, "/", args.runs, cookie=session(port, 24))
        whole_time, whole_size = median_time(port, "/", args.runs, cookie=session(port, args.files))

        python_port = free_port()
        procs.start(["python3", "-m", "http.server", "--bind", "127.0.0.1", "--directory", many, str(python_port)])
        wait_until(lambda: answers(python_port), "python3 -m http.server answers")
        python_time, python_size = median_time(python_port, "/", args.runs)
        nginx_port = nginx(procs, work, many)
        nginx_time, nginx_size = median_time(nginx_port, "/", args.runs) if nginx_port else (None, 0)

        print("Listing of %d entries, pictures off, median of %d GETs:" % (args.files, args.runs))
        print("  tarvolin, page of 24:        %8.2f ms  (%d bytes)" % (default_time * 1e3, default_size))
        print("  tarvolin, all on one page:   %8.2f ms  (%d bytes)" % (whole_time * 1e3, whole_size))
        print("  python3 -m http.server:      %8.2f ms  (%d bytes)" % (python_time * 1e3, python_size))
        if nginx_time:
            print("  nginx autoindex:             %8.2f ms  (%d bytes)" % (nginx_time * 1e3, nginx_size))
        print("  ratio tarvolin page of 24 / python:   %.2f" % (default_time / python_time))
        print("  ratio tarvolin whole page / python:   %.2f" % (whole_time / python_time))
        if nginx_time:
            print("  ratio tarvolin page of 24 / nginx:    %.2f" % (default_time / nginx_time))
            print("  ratio tarvolin whole page / nginx:    %.2f" % (whole_time / nginx_time))

        # The thumbnail pass: every picture listed on one page, then reloads until the page is whole.
        photos = os.path.join(work, "photos")
        subprocess.run([args.tool, "pictures", photos, str(args.pictures), "3000", "2000"], check=True)
        total = sum(os.path.getsize(os.path.join(photos, n)) for n in os.listdir(photos))
        port = tarvolin(procs, args.serve, args.tool, args.resdir, photos, os.path.join(work, "home-thumbs"), True)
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
        procs.stop_all()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
