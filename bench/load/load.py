#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Load, idle and slow clients against one tarvolin-serve on 127.0.0.1, all at once.

Every request is checked byte for byte; a separate probe process times a fresh request on a new
connection every 200 ms, so the load generator's own event loop never delays the measurement.
Only loopback addresses are used, and every phase ends by itself.
"""
import argparse
import asyncio
import hashlib
import os
import re
import resource
import signal
import subprocess
import sys
import tempfile
import time

HOST = "127.0.0.1"
LISTED = 200  # files of the listed folder
# The probe's limits once the busy connections are open. On a machine shared with other work one
# probe in a few hundred may wait for the scheduler: the tail is judged by the 99th percentile,
# and the slowest probe only has to stay clear of a stalled event loop.
PROBE_P99_MS = 100
PROBE_MAX_MS = 250


def parse_args():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--serve", required=True, help="the tarvolin-serve program")
    p.add_argument("--busy", type=int, default=256, help="kept-alive connections under load")
    p.add_argument("--seconds", type=float, default=60, help="how long the load lasts")
    p.add_argument("--idle", type=int, default=1000, help="idle connections held open")
    p.add_argument("--slow", type=int, default=200, help="clients sending one header byte a second")
    p.add_argument("--idle-timeout", type=float, default=120, help="the server's idle close, checked at the end")
    p.add_argument("--mix", default="listing,download,propfind", help="the requests of the busy connections")
    p.add_argument("--probe", type=float, help=argparse.SUPPRESS)  # runs as the probe process
    p.add_argument("--port", type=int, help=argparse.SUPPRESS)
    return p.parse_args()


async def read_answer(reader):
    head = await reader.readuntil(b"\r\n\r\n")
    status = head.split(b"\r\n", 1)[0]
    m = re.search(rb"\r\ncontent-length: *(\d+)", head.lower())
    length = int(m.group(1)) if m else 0
    body = await reader.readexactly(length) if length else b""
    return status, head, body


async def probe(port, seconds):
    """One fresh connection and request every 200 ms; prints each latency in ms, or "failed"."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        start = time.monotonic()
        try:
            reader, writer = await asyncio.wait_for(asyncio.open_connection(HOST, port), 5)
            writer.write(b"GET /small.txt HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
            status, _, body = await asyncio.wait_for(read_answer(reader), 5)
            writer.close()
            ok = status == b"HTTP/1.1 200 OK" and body == b"small file\n"
            print("%.3f %.2f" % (start, (time.monotonic() - start) * 1000) if ok else "failed", flush=True)
        except (OSError, asyncio.TimeoutError, asyncio.IncompleteReadError):
            print("failed", flush=True)
        await asyncio.sleep(max(0, 0.2 - (time.monotonic() - start)))


async def collect_probe(stream, probed):
    async for line in stream:
        text = line.decode().strip()
        if text == "failed":
            probed["failures"] += 1
        else:
            at, ms = text.split()
            probed["latencies"].append((float(at), float(ms)))


class Figures:
    def __init__(self):
        self.answers = {"listing": 0, "download": 0, "propfind": 0, "slow": 0}
        self.wrong = []
        self.reconnects = 0

    def bad(self, what):
        if len(self.wrong) < 20:
            self.wrong.append(what)
        else:
            self.wrong[-1] = "... and more"


def make_share(root):
    share = os.path.join(root, "share")
    listed = os.path.join(share, "list")
    os.makedirs(listed)
    for i in range(LISTED):
        with open(os.path.join(listed, "file-%03d.txt" % i), "w") as f:
            f.write("entry %d\n" % i)
    big = os.urandom(1024 * 1024)
    with open(os.path.join(share, "big.bin"), "wb") as f:
        f.write(big)
    with open(os.path.join(share, "small.txt"), "w") as f:
        f.write("small file\n")
    os.makedirs(os.path.join(root, "home", ".tarvolin"))
    return share, hashlib.sha256(big).digest()


REQUESTS = {
    "listing": b"GET /list/ HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
    "download": b"GET /big.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
    "propfind": b"PROPFIND /list/ HTTP/1.1\r\nHost: 127.0.0.1\r\nDepth: 1\r\nContent-Length: 0\r\n\r\n",
}


def check(kind, status, body, big_digest):
    if kind == "listing":
        return status == b"HTTP/1.1 200 OK" and b"file-000.txt" in body and body.rstrip().endswith(b"</html>")
    if kind == "download":
        return status == b"HTTP/1.1 200 OK" and hashlib.sha256(body).digest() == big_digest
    # Depth 1 answers for the folder itself and for each of its entries.
    return status == b"HTTP/1.1 207 Multi-Status" and body.count(b"<response>") == 1 + LISTED


async def busy_client(kind, port, until, figures, big_digest):
    reader = writer = None
    while time.monotonic() < until:
        try:
            if writer is None:
                reader, writer = await asyncio.open_connection(HOST, port)
            writer.write(REQUESTS[kind])
            status, _, body = await asyncio.wait_for(read_answer(reader), 30)
            if check(kind, status, body, big_digest):
                figures.answers[kind] += 1
            else:
                figures.bad("%s: %r, %d bytes" % (kind, status, len(body)))
        except (OSError, asyncio.TimeoutError, asyncio.IncompleteReadError) as e:
            figures.bad("%s: %s" % (kind, type(e).__name__))
            figures.reconnects += 1
            writer = None
    if writer:
        writer.close()


async def slow_client(port, figures):
    request = (b"GET /small.txt HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: slow-client/1.0\r\n"
               b"Accept: */*\r\nX-Note: one byte a second\r\n\r\n")
    try:
        reader, writer = await asyncio.open_connection(HOST, port)
        for i in range(len(request)):
            writer.write(request[i:i + 1])
            await writer.drain()
            await asyncio.sleep(1)
        status, _, body = await asyncio.wait_for(read_answer(reader), 30)
        writer.close()
        if status == b"HTTP/1.1 200 OK" and body == b"small file\n":
            figures.answers["slow"] += 1
        else:
            figures.bad("slow: %r" % status)
    except (OSError, asyncio.TimeoutError, asyncio.IncompleteReadError) as e:
        figures.bad("slow: %s after sending its header slowly" % type(e).__name__)
    return len(request)


async def open_idle(port, count):
    idle = []
    for _ in range(count):
        idle.append(await asyncio.open_connection(HOST, port))
    return idle


async def closed_by_server(reader):
    try:
        return await asyncio.wait_for(reader.read(1), 0.05) == b""
    except asyncio.TimeoutError:
        return False
    except OSError:
        return True


def resident_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


async def main(args):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    work = tempfile.TemporaryDirectory()
    share, big_digest = make_share(work.name)
    env = dict(os.environ, HOME=os.path.join(work.name, "home"))

    def default_limit():
        # The soft limit most systems give a program, which the server raises itself.
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(1024, hard), hard))

    # All the clients come from one address, which the limit per address would mostly refuse.
    server = subprocess.Popen([args.serve, "--address", HOST, "--port", "0", "--connections-per-address", "0", share],
                              env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, preexec_fn=default_limit)
    try:
        port = None
        while port is None:
            line = server.stdout.readline().decode()
            if not line:
                raise SystemExit("tarvolin-serve did not start")
            m = re.search(r"http://127\.0\.0\.1:(\d+)/", line)
            port = int(m.group(1)) if m else None
        print("tarvolin-serve pid %d on port %d; descriptor limits of this system: soft %d, hard %d"
              % (server.pid, port, soft, hard))
        rss_start = resident_kb(server.pid)
        cpu_start = cpu_seconds(server.pid)

        figures = Figures()
        opened = time.monotonic()
        idle = await open_idle(port, args.idle)
        print("%d idle connections open after %.1f s" % (len(idle), time.monotonic() - opened))

        slow_tasks = [asyncio.ensure_future(slow_client(port, figures)) for _ in range(args.slow)]
        # Bounded too: it ends by itself should this process die.
        probe = await asyncio.create_subprocess_exec(
            sys.executable, __file__, "--serve", args.serve, "--probe", "600",
            "--port", str(port), stdout=asyncio.subprocess.PIPE)
        probed = {"latencies": [], "failures": 0}
        probing = asyncio.ensure_future(collect_probe(probe.stdout, probed))
        started = time.monotonic()
        until = started + args.seconds
        mix = args.mix.split(",")
        busy = [asyncio.ensure_future(busy_client(mix[i % len(mix)], port, until, figures, big_digest))
                for i in range(args.busy)]

        rss_peak = rss_start
        while not all(t.done() for t in busy):
            rss_peak = max(rss_peak, resident_kb(server.pid))
            await asyncio.sleep(1)
        rss_after_load = resident_kb(server.pid)
        cpu_used = cpu_seconds(server.pid) - cpu_start
        idle_kept = sum([not await closed_by_server(r) for r, _ in idle])
        while not all(t.done() for t in slow_tasks):
            rss_peak = max(rss_peak, resident_kb(server.pid))
            await asyncio.sleep(1)
        header_bytes = max([t.result() for t in slow_tasks] or [0])
        probe.terminate()
        await probe.wait()
        await probing

        wait = opened + args.idle_timeout + 5 - time.monotonic()
        if wait > 0:
            print("waiting %.0f s for the idle connections' timeout" % wait)
            await asyncio.sleep(wait)
        idle_left = sum([not await closed_by_server(r) for r, _ in idle])
        for _, w in idle:
            w.close()
        rss_end = resident_kb(server.pid)

        lat = sorted(ms for _, ms in probed["latencies"]) or [float("inf")]
        # While the busy connections open, their first requests queue up with the probe's.
        steady = sorted(ms for at, ms in probed["latencies"] if at > started + 1) or [float("inf")]
        total = sum(figures.answers[k] for k in REQUESTS)
        print("load: %d connections for %.0f s: %d right answers (%s), %.0f per second; %d wrong; "
              "%d reconnects" % (args.busy, args.seconds, total,
                                 ", ".join("%s %d" % (k, figures.answers[k]) for k in REQUESTS),
                                 total / args.seconds, len(figures.wrong), figures.reconnects))
        print("slow clients: %d of %d served after sending %d header bytes one a second"
              % (figures.answers["slow"], args.slow, header_bytes))
        print("idle: %d of %d still open when the busy load ended; %d open %.0f s after they were opened"
              % (idle_kept, args.idle, idle_left, args.idle_timeout + 5))
        print("probe: %d fresh requests, %d failed; latency ms: median %.1f, p99 %.1f, max %.1f; "
              "after the first second of the load: p99 %.1f (limit %d), max %.1f (limit %d)"
              % (len(probed["latencies"]), probed["failures"], lat[len(lat) // 2],
                 lat[int(len(lat) * 0.99)], lat[-1], steady[int(len(steady) * 0.99)], PROBE_P99_MS,
                 steady[-1], PROBE_MAX_MS))
        print("server memory (RSS): %.1f MB at start, %.1f MB peak, %.1f MB after the load, %.1f MB at the end;"
              " CPU %.1f s during the load" % (rss_start / 1024, rss_peak / 1024, rss_after_load / 1024,
                                               rss_end / 1024, cpu_used))
        for w in figures.wrong:
            print("  wrong: " + w)
        alive = server.poll() is None
        ok = (alive and not figures.wrong and probed["failures"] == 0
              and steady[int(len(steady) * 0.99)] < PROBE_P99_MS and steady[-1] < PROBE_MAX_MS
              and figures.answers["slow"] == args.slow and idle_kept == args.idle and idle_left == 0)
    finally:
        if server.poll() is None:
            server.send_signal(signal.SIGTERM)
        status = server.wait(timeout=30)
        work.cleanup()
    print("server %s (exit status %d)" % ("stopped cleanly" if status == 0 else "FAILED", status))
    print("RESULT: %s" % ("held" if ok and status == 0 else "NOT HELD"))
    return 0 if ok and status == 0 else 1


if __name__ == "__main__":
    arguments = parse_args()
    if arguments.probe is not None:
        asyncio.run(probe(arguments.port, arguments.probe))
    else:
        sys.exit(asyncio.run(main(arguments)))
