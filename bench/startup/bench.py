#!/usr/bin/env python3
"""Start-up and idle benchmark of pim-collect (prints figures; not a test).

(a) Start-up: from process start to the login dialog being shown, on the offscreen platform with
    the recording speech engine and a conf.ini in a temporary folder, against the floor: a bare
    Qt Widgets process that shows one QDialog. The program's marker is its first debug line of
    the login dialog's appearance ("state:", written when the remembered account ticks the
    remember box just before the dialog shows); the floor prints its marker at the same point.
    Median of PIM_BENCH_RUNS runs each (default 11, alternating, after one warm-up run each),
    and the resident memory of both half a second after the marker.
(b) Idle: the program logged in (through the dialog, on the X display this script runs on)
    against pim-merchantd --pay-every 0 with the delivered intervals (fetch 5 s, broad 3 s), CPU
    time over PIM_BENCH_IDLE_SECONDS (default 60) from /proc/PID/stat utime+stime.

(c) The same start-up on the X display (Xvfb), the floor with Qt's defaults there, and the RSS of
    the program logged in with the demo week of bills on screen.

Targets: start-up <= 2x floor (offscreen and X11), RSS offscreen <= 2x floor, RSS at the login
dialog on X11 <= 50 MB, logged in <= 65 MB, idle CPU < 1% of one core.
"""

import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
import pimdriver as d  # noqa: E402

FLOOR = os.environ.get("PIM_BENCH_FLOOR", "")
RUNS = int(os.environ.get("PIM_BENCH_RUNS", "11"))
IDLE_SECONDS = int(os.environ.get("PIM_BENCH_IDLE_SECONDS", "60"))
CLK_TCK = os.sysconf("SC_CLK_TCK")


def rss_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def cpu_ticks(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime, stime (fields 14 and 15 of the line)


def start_to_marker(cmd, cwd, env, marker):
    """Seconds from spawning cmd to its marker line, and its RSS half a second later."""
    t0 = time.perf_counter()
    p = subprocess.Popen(cmd, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    try:
        for raw in iter(p.stdout.readline, b""):
            if marker in raw:
                elapsed = time.perf_counter() - t0
                break
        else:
            raise SystemExit("bench: %s ended without its marker %r" % (cmd[0], marker))
        time.sleep(0.5)
        return elapsed, rss_kb(p.pid)
    finally:
        p.kill()
        p.wait()


def startup(platform):
    """Start-up of the program and the floor on one platform: "offscreen", or "xcb" on this
    script's X display. The floor runs with Qt's defaults (on X11 that loads the GL integration);
    the program is left to make its own choice."""
    folder = tempfile.mkdtemp(prefix="pim-bench-")
    d.write_conf(folder, "http://127.0.0.1:9", fetch=5, broad=3)
    env = dict(os.environ, LANG="C.UTF-8")
    env.pop("QT_XCB_GL_INTEGRATION", None)
    if platform == "offscreen":
        env["QT_QPA_PLATFORM"] = "offscreen"
        env.pop("DISPLAY", None)
    else:
        env.pop("QT_QPA_PLATFORM", None)
    runs = {"program": [], "floor": []}
    cmds = {"program": ([d.COLLECT], b"state:"), "floor": ([FLOOR], b"shown")}
    for name, (cmd, marker) in cmds.items():
        start_to_marker(cmd, folder, env, marker)  # warm-up: caches, font configuration
    for _ in range(RUNS):
        for name, (cmd, marker) in cmds.items():
            runs[name].append(start_to_marker(cmd, folder, env, marker))
    return {name: (statistics.median(t for t, _ in r), statistics.median(kb for _, kb in r))
            for name, r in runs.items()}


def logged_in_rss():
    """RSS of the program logged in on the X display with the demo week of bills on screen."""
    with d.Session("bench-rss", fetch=5, broad=3) as s:
        # The demo seeds today only up to the current hour: make today's first page full.
        for i in range(10):
            s.server.pay(10.0 + i)
        s.app.start()
        tool = s.login()
        d.wait_until(lambda: d.expanded_bill(tool) == 0, 15, "the first page of bills")
        d.wait_stable(tool)
        return rss_kb(s.app.pid)


def idle():
    with d.Session("bench-idle", fetch=5, broad=3) as s:
        s.app.start()
        s.login()
        time.sleep(5)  # let the first poll and the first page settle
        pid = s.app.pid
        t0, c0 = time.monotonic(), cpu_ticks(pid)
        time.sleep(IDLE_SECONDS)
        t1, c1 = time.monotonic(), cpu_ticks(pid)
        polls = len(s.app.out.find(r"fetchTimer timeout!"))
        return (c1 - c0) / CLK_TCK / (t1 - t0) * 100.0, t1 - t0, polls, rss_kb(pid)


def report_startup(title, res, targets):
    (pt, prss), (ft, frss) = res["program"], res["floor"]
    print("start-up to the login dialog (median of %d runs, %s):" % (RUNS, title))
    print("  %-12s %8.1f ms   RSS %7.1f MB" % ("pim-collect", pt * 1000, prss / 1024))
    print("  %-12s %8.1f ms   RSS %7.1f MB" % ("floor", ft * 1000, frss / 1024))
    print("  ratio        %8.2fx (target <= 2)   RSS %5.2fx" % (pt / ft, prss / frss))
    targets.append(pt / ft <= 2)
    return prss, frss


def main():
    if not FLOOR:
        raise SystemExit("bench: set PIM_BENCH_FLOOR (use the bench-startup target or bench/startup/run.sh)")
    d.require_binaries()
    # The Xvfb wrapper turns Qt's GL integration off for tests; here the program makes its own
    # choice and the floor keeps Qt's defaults.
    os.environ.pop("QT_XCB_GL_INTEGRATION", None)
    targets = []
    prss, frss = report_startup("offscreen", startup("offscreen"), targets)
    targets.append(prss <= 2 * frss)
    x11, _ = report_startup("X11 on Xvfb; the floor with Qt's defaults", startup("xcb"), targets)
    print("  RSS at the login dialog on X11: %.1f MB (target <= 50 MB)" % (x11 / 1024))
    targets.append(x11 <= 50 * 1024)
    rss = logged_in_rss()
    print("logged in on X11 with the demo week of bills: RSS %.1f MB (target <= 65 MB)" % (rss / 1024))
    targets.append(rss <= 65 * 1024)
    cpu, span, polls, idle_rss = idle()
    print("idle, logged in against pim-merchantd --pay-every 0 (fetch 5 s, broad 3 s):")
    print("  CPU %.3f%% of one core over %.0f s (target < 1%%), %d polls, RSS %.1f MB"
          % (cpu, span, polls, idle_rss / 1024))
    targets.append(cpu < 1)
    print("targets:", "met" if all(targets) else "NOT met")


if __name__ == "__main__":
    main()
