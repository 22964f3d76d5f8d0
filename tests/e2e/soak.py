#!/usr/bin/env python3
"""Time-compressed soak: polling and announcing every second, a payment every second, for a
bounded time. Checks that every payment is announced exactly once and in order, and that the
program's resident memory stays flat (first against last minute, or first against last third
for runs shorter than three minutes).

    soak.py --seconds 75        (the CI form, run by ctest)
    tests/e2e/soak.sh --minutes 5   (the long form: builds, starts Xvfb, runs this)
"""

import argparse
import json
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pimdriver as d  # noqa: E402


def windows(samples, seconds):
    """RSS samples (t, kB) of the first and last window: a minute, or a third of short runs."""
    span = 60 if seconds >= 180 else seconds / 3
    first = [kb for t, kb in samples if t < span]
    last = [kb for t, kb in samples if t >= seconds - span]
    return span, first, last


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--seconds", type=int, default=75)
    ap.add_argument("--max-growth-kb", type=int, default=None,
                    help="allowed growth of the mean RSS from the first to the last window")
    args = ap.parse_args()
    d.require_binaries()
    seconds = args.seconds
    max_growth = args.max_growth_kb if args.max_growth_kb is not None else (8192 if seconds < 180 else 12288)

    with d.Session("soak", fetch=1, broad=1) as s:
        s.app.start()
        s.login()
        s.app.out.wait(r"broadTimer timeout!", 10, what="the first accepted payment poll")
        before = len(s.app.speech.said())
        expected, samples = [], []
        start = time.monotonic()
        i = 0
        while time.monotonic() - start < seconds:
            tick = start + i
            i += 1
            amount = 1 + (i % 9000) / 100.0  # a distinct amount per payment: 1.01, 1.02, ...
            s.server.pay(amount)
            expected.append(d.amount_text(amount))
            samples.append((time.monotonic() - start, s.app.rss_kb()))
            if not s.app.alive():
                raise SystemExit("soak: the program ended during the run")
            pause = tick + 1 - time.monotonic()
            if pause > 0:
                time.sleep(pause)
        elapsed = time.monotonic() - start
        d.wait_until(lambda: len(s.app.speech.said()) - before >= len(expected), 60,
                     "all %d payments to be announced" % len(expected))
        time.sleep(3.0)
        # In full or, when two meet in one poll, the first in the short form: the amounts count.
        said = d.announced_amounts(s.app.speech.said()[before:])
        s.shot("main-end-of-soak")
        span, first, last = windows(samples, elapsed)
        result = {
            "seconds": round(elapsed, 1),
            "payments": len(expected),
            "announced": len(said),
            "cuts": sum(1 for l in s.app.speech.lines() if l.startswith("cut ")),
            "window_seconds": round(span, 1),
            "rss_first_kb": round(statistics.mean(first)),
            "rss_last_kb": round(statistics.mean(last)),
            "rss_first_max_kb": max(first),
            "rss_last_max_kb": max(last),
        }
        os.makedirs(d.ARTIFACTS, exist_ok=True)
        with open(os.path.join(d.ARTIFACTS, "soak-%ds.json" % seconds), "w") as f:
            json.dump({"result": result, "samples": samples}, f, indent=1)
        print("soak:", json.dumps(result), flush=True)

        failures = []
        if said != expected:
            missing = [x for x in expected if x not in said]
            extra = len(said) - len(expected)
            failures.append("announcements differ: %d expected, %d said, %d missing, first missing %r, extra %d"
                            % (len(expected), len(said), len(missing), missing[:1], extra))
        if result["cuts"]:
            failures.append("%d sentences cut off" % result["cuts"])
        growth = result["rss_last_kb"] - result["rss_first_kb"]
        if growth > max_growth:
            failures.append("RSS grew by %d kB (allowed %d)" % (growth, max_growth))
        if failures:
            raise SystemExit("soak: " + "; ".join(failures))


if __name__ == "__main__":
    main()
