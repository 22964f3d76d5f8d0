#!/usr/bin/env python3
"""Hostile clients against a real pim-merchantd on loopback, bounded in count and time, while one
normal client polls the payment feed the way the desktop program does (one keep-alive connection).

The hostile load: slow connections that trickle one byte a second, clients that send huge bodies,
clients that send endless header lines, and a flood of concurrent logins with the right password
(each costs a full password hash). The service's resident memory is sampled throughout.

Prints one line of figures; with --check, exits 1 unless every poll succeeded and the resident
memory stayed under --rss-limit (MB). Used by bench/merchantd_load.sh and by a CTest test.
"""

import argparse
import asyncio
import multiprocessing
import os
import re
import socket
import subprocess
import sys
import tempfile
import time

TARGET_TOOL = None


def login_target(user, password):
    return subprocess.run([TARGET_TOOL, user, password], check=True, stdout=subprocess.PIPE).stdout.decode().strip()


def rss_mb(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) / 1024.0
    except OSError:
        pass
    return 0.0


async def read_response(reader):
    head = await reader.readuntil(b"\r\n\r\n")
    m = re.search(rb"content-length: *(\d+)", head, re.I)
    body = await reader.readexactly(int(m.group(1))) if m else b""
    status = int(head.split(b" ", 2)[1])
    return status, body


class Figures:
    def __init__(self):
        self.latencies = []
        self.failures = []
        self.rss = []
        self.counts = {"slow": 0, "bodies": 0, "headers": 0, "logins": 0, "logins_busy": 0}


def read_blocking(sock):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(65536)
        if not chunk:
            raise ConnectionError("closed by the service")
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    m = re.search(rb"content-length: *(\d+)", head, re.I)
    length = int(m.group(1)) if m else 0
    while len(body) < length:
        chunk = sock.recv(65536)
        if not chunk:
            raise ConnectionError("closed by the service")
        body += chunk
    return int(head.split(b" ", 2)[1]), body


def normal_client(port, token, cursor, duration, interval, queue):
    """The cashier's program: one keep-alive connection, one poll at a time. A process of its own, so
    that the hostile clients' event loop cannot delay it and its figures are the service's."""
    latencies, failures = [], []
    request = ("GET /api/broad?token=%s&serviceId=%d HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" % (token, cursor)).encode()
    sock = None
    end = time.monotonic() + duration
    while time.monotonic() < end:
        start = time.monotonic()
        try:
            if sock is None:
                sock = socket.create_connection(("127.0.0.1", port), timeout=5, source_address=("127.0.0.1", 0))
                sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            sock.sendall(request)
            status, body = read_blocking(sock)
            latencies.append((time.monotonic() - start) * 1000.0)
            if status != 200 or b'"code":"0"' not in body:
                failures.append("status %d %r" % (status, body[:80]))
        except (OSError, ConnectionError) as e:
            failures.append("%s: %s" % (type(e).__name__, e))
            if sock:
                sock.close()
            sock = None
        time.sleep(interval)
    if sock:
        sock.close()
    queue.put((latencies, failures))


async def slow_client(port, address, stop, fig):
    line = b"GET /api/ping HTTP/1.1\r\nHost: x\r\nX-Slow: " + b"s" * 4096
    while not stop.is_set():
        try:
            reader, writer = await asyncio.open_connection("127.0.0.1", port, local_addr=(address, 0))
            fig.counts["slow"] += 1
            for byte in line:
                if stop.is_set():
                    break
                writer.write(bytes([byte]))
                await writer.drain()
                try:
                    if await asyncio.wait_for(reader.read(1), 1.0) == b"":
                        break  # the service cut it
                except asyncio.TimeoutError:
                    pass
            writer.close()
        except OSError:
            await asyncio.sleep(0.5)


async def flood_client(port, address, head, chunk, total, stop, fig, kind):
    while not stop.is_set():
        try:
            reader, writer = await asyncio.open_connection("127.0.0.1", port, local_addr=(address, 0))
            fig.counts[kind] += 1
            writer.write(head)
            sent = 0
            while sent < total and not stop.is_set():
                writer.write(chunk)
                await writer.drain()
                sent += len(chunk)
            writer.close()
        except OSError:
            await asyncio.sleep(0.05)


async def login_client(port, address, target, stop, fig):
    request = ("GET %s HTTP/1.1\r\nHost: x\r\n\r\n" % target).encode()
    reader = writer = None
    while not stop.is_set():
        try:
            if writer is None:
                reader, writer = await asyncio.open_connection("127.0.0.1", port, local_addr=(address, 0))
            writer.write(request)
            status, _ = await asyncio.wait_for(read_response(reader), 30)
            fig.counts["logins" if status == 200 else "logins_busy"] += 1
            if status != 200:
                writer.close()
                reader = writer = None
        except (OSError, asyncio.TimeoutError, asyncio.IncompleteReadError):
            if writer:
                writer.close()
            reader = writer = None
            await asyncio.sleep(0.05)


async def sample_rss(pid, stop, fig):
    while not stop.is_set():
        fig.rss.append(rss_mb(pid))
        await asyncio.sleep(0.1)


async def run_load(args, pid, port, token, cursor, flood_target, hostile):
    fig = Figures()
    stop = asyncio.Event()
    queue = multiprocessing.Queue()
    normal = multiprocessing.Process(target=normal_client,
                                     args=(port, token, cursor, args.duration, args.interval, queue))
    tasks = [asyncio.ensure_future(sample_rss(pid, stop, fig))]
    if hostile:
        per_address = 50  # under the service's per-address cap, so that every slow one gets in
        for i in range(args.slow):
            address = "127.0.%d.%d" % (1 + i // per_address // 250, 1 + (i // per_address) % 250)
            tasks.append(asyncio.ensure_future(slow_client(port, address, stop, fig)))
        body_head = b"POST /api/login HTTP/1.1\r\nHost: x\r\nContent-Length: %d\r\n\r\n" % (args.body_mb << 20)
        for _ in range(args.bodies):
            tasks.append(asyncio.ensure_future(flood_client(
                port, "127.0.0.3", body_head, b"b" * (1 << 20), args.body_mb << 20, stop, fig, "bodies")))
        for _ in range(args.headers):
            tasks.append(asyncio.ensure_future(flood_client(
                port, "127.0.0.4", b"GET /api/ping HTTP/1.1\r\nHost: x\r\n", b"X-Pad: " + b"h" * 1017 + b"\r\n",
                args.header_mb << 20, stop, fig, "headers")))
        for _ in range(args.logins):
            tasks.append(asyncio.ensure_future(login_client(port, "127.0.0.5", flood_target, stop, fig)))
    await asyncio.sleep(0.5)  # the hostile clients are under way before the normal one starts
    normal.start()
    while normal.is_alive() or not queue.empty():
        if not queue.empty():
            fig.latencies, fig.failures = queue.get()
            break
        await asyncio.sleep(0.1)
    normal.join(10)
    stop.set()
    await asyncio.wait(tasks, timeout=15)
    for t in tasks:
        t.cancel()
    return fig


def percentile(values, p):
    if not values:
        return float("nan")
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100.0 * (len(ordered) - 1))))]


def admin(server, db, *args):
    subprocess.run([server] + list(args) + ["--db", db], check=True, stdout=subprocess.DEVNULL)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--server", required=True)
    ap.add_argument("--target-tool", required=True, help="pim_login_target, which enciphers a login")
    ap.add_argument("--duration", type=float, default=20)
    ap.add_argument("--interval", type=float, default=0.02, help="seconds between the normal client's polls")
    ap.add_argument("--slow", type=int, default=1000)
    ap.add_argument("--bodies", type=int, default=8)
    ap.add_argument("--body-mb", type=int, default=400)
    ap.add_argument("--headers", type=int, default=8)
    ap.add_argument("--header-mb", type=int, default=10)
    ap.add_argument("--logins", type=int, default=64)
    ap.add_argument("--no-hostile", action="store_true")
    ap.add_argument("--rss-limit", type=float, default=150)
    ap.add_argument("--check", action="store_true")
    args = ap.parse_args()
    global TARGET_TOOL
    TARGET_TOOL = args.target_tool

    with tempfile.TemporaryDirectory() as work:
        db = os.path.join(work, "hostile.db")
        admin(args.server, db, "add-account", "--user", "bench", "--password", "bench-pw", "--iterations", "1000")
        admin(args.server, db, "add-account", "--user", "flood", "--password", "flood-pw")  # a full-cost hash
        for _ in range(3):
            admin(args.server, db, "pay", "--user", "bench", "--amount", "88.00")
        proc = subprocess.Popen([args.server, "--listen", "127.0.0.1:0", "--db", db, "--quiet"],
                                stdout=subprocess.PIPE, stderr=open(os.path.join(work, "err.log"), "w"))
        try:
            line = proc.stdout.readline().decode()
            m = re.search(r"listening on 127\.0\.0\.1:(\d+)", line)
            if not m:
                print("pim-merchantd did not start: " + open(os.path.join(work, "err.log")).read())
                return 1
            port = int(m.group(1))

            async def first_login():
                reader, writer = await asyncio.open_connection("127.0.0.1", port)
                writer.write(("GET %s HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"
                              % login_target("bench", "bench-pw")).encode())
                _, body = await read_response(reader)
                writer.close()
                return (re.search(rb'"token":"([0-9a-f]+)"', body).group(1).decode(),
                        int(re.search(rb'"serviceId":(\d+)', body).group(1)))

            token, newest = asyncio.run(first_login())
            rss_start = rss_mb(proc.pid)
            fig = asyncio.run(run_load(args, proc.pid, port, token, newest - 3,
                                       login_target("flood", "flood-pw"), not args.no_hostile))
            time.sleep(6)  # past the service's periodic return of free memory
            rss_end = rss_mb(proc.pid)
            alive = proc.poll() is None
        finally:
            proc.terminate()
            proc.wait(10)

    p50, p99 = percentile(fig.latencies, 50), percentile(fig.latencies, 99)
    rss_max = max(fig.rss) if fig.rss else 0.0
    print("%-8s polls %5d  failed %d  p50 %6.2f ms  p99 %6.2f ms  max %7.2f ms  RSS start %.1f MB  max %.1f MB"
          "  end %.1f MB  | slow conns %d, body clients %d, header clients %d, logins %d (+%d refused busy)"
          % ("hostile" if not args.no_hostile else "calm", len(fig.latencies), len(fig.failures), p50, p99,
             max(fig.latencies or [0]), rss_start, rss_max, rss_end, fig.counts["slow"], fig.counts["bodies"],
             fig.counts["headers"], fig.counts["logins"], fig.counts["logins_busy"]))
    for f in fig.failures[:5]:
        print("  failure: " + f)
    if args.check:
        ok = alive and fig.latencies and not fig.failures and rss_max < args.rss_limit
        if not ok:
            print("FAILED: service alive %s, %d polls, %d failures, RSS max %.1f MB (limit %.0f)"
                  % (alive, len(fig.latencies), len(fig.failures), rss_max, args.rss_limit))
        return 0 if ok else 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
