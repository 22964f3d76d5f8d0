#!/usr/bin/env python3
"""A week left running, in compressed time: the real program and the real service on one fake
wall clock (libfaketime), jumped an hour at a time from Monday 08:00 to the next Monday 09:00.

Every jump ends the session (the service runs with --token-ttl 60), so the program must log in
again by itself with the remembered account, keeping its payment cursor. Payments are made at
lunchtime (announced once each, in order) and after closing time (told in one sentence at the next
opening, never one by one). The day's summary is said once after each closing. At each opening
the list must move to the new day. Resident memory, open file descriptors and threads are
sampled every simulated hour and must stay flat.

The timers keep real time (the monotonic clock is not faked): the program polls every real
second whatever hour the wall clock shows."""

import datetime
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pimdriver as d  # noqa: E402

NIGHT = "休息期间收款"
DAY = "今日收款"

START = datetime.datetime(2026, 12, 14, 8, 0, 5)  # a Monday, before opening
OPEN, CLOSE = 9, 18


def in_hours(when):
    return OPEN <= when.hour <= CLOSE


def closed_sentence(count, total):
    """The one sentence for the payments of the closed hours (digits: the recording engine)."""
    text = ("%.2f" % total).rstrip("0").rstrip(".")
    return "%s%d笔,合计%s元" % (NIGHT, count, text)


class Week(unittest.TestCase):
    def test_week_unattended(self):
        library = d.require_faketime_library()
        with d.Session("week", start_server=False) as s:
            clock = d.FakeClock(s.folder, library)
            clock.set(START)
            env = clock.env()
            s.server.env = env
            s.server.extra_args = ["--token-ttl", "60"]
            s.server.start()
            d.write_conf(s.appdir, s.server.domain, fetch=1, broad=1,
                         extra={"base": {"open": str(OPEN), "close": str(CLOSE)}})
            os.makedirs(os.path.join(s.appdir, "log"))  # the daily log's folder
            s.app.env = env
            s.app.start()
            s.login()

            amounts = []  # paid while open: each announced on its own
            night = []  # paid while closed since the last opening
            nights = []  # the sentence expected at each opening that followed paid hours

            def pay(into):
                amount = round(1.00 + 1.11 * (len(amounts) + len(night) + sum(n for n, _ in nights)), 2)
                s.server.pay(amount)
                into.append(amount)

            def announced():
                return [x for x in s.app.speech.said() if not x.startswith((NIGHT, DAY))]

            def told(prefix):
                return [x for x in s.app.speech.said() if x.startswith(prefix)]

            samples = []
            started = time.monotonic()
            when = START
            while when < START + datetime.timedelta(days=7, hours=1):
                when += datetime.timedelta(hours=1)
                server_mark, app_mark = s.server.out.mark(), s.app.out.mark()
                clock.set(when)
                if in_hours(when):
                    if when.hour in (OPEN, 13):
                        # The session ended with the jump: a poll must get through again.
                        s.server.out.wait(r"GET /api/broad 200 code=0 ", 20, server_mark,
                                          "an accepted poll at %s" % when)
                    else:
                        s.server.out.wait(r"GET /api/broad ", 10, server_mark, "a poll at %s" % when)
                    if when.hour == OPEN:
                        if night:
                            nights.append((len(night), round(sum(night), 2)))
                            night.clear()
                        self.check_opening(s, when, app_mark, amounts, announced)
                        d.wait_until(lambda: len(told(NIGHT)) >= len(nights), 20, "the night told at %s" % when)
                        self.assertEqual(told(NIGHT), [closed_sentence(n, t) for n, t in nights],
                                         "the closed hours' payments told in one sentence at %s" % when)
                    if when.hour == 13:
                        pay(amounts)
                else:
                    if when.hour == CLOSE + 1:
                        closings = len([c for c in samples if c[0].hour == CLOSE + 1]) + 1
                        d.wait_until(lambda: len(told(DAY)) >= closings, 20, "the day's summary at %s" % when)
                    else:
                        time.sleep(0.2)
                    if when.hour == 20:
                        pay(night)
                        pay(night)
                    if when.hour == 3:
                        pay(night)
                rss, fds, threads = s.app.resources()
                samples.append((when, rss, fds, threads))
                d.log("%s  rss %6d kB  fds %3d  threads %2d" % (when.strftime("%a %m-%d %H:%M"), rss, fds,
                                                               threads))
            d.log("a simulated week took %.0f s" % (time.monotonic() - started))

            d.wait_until(lambda: len(announced()) >= len(amounts), 30, "the last payments")
            s.server.wait_polls(3)  # more polls: nothing announced twice
            self.assertEqual(announced(), [d.spoken_sentence(a) for a in amounts],
                             "every payment of the week announced exactly once, in order")
            logged = d.daily_log(s.appdir)
            renewals = len([l for l in logged if "session renewed" in l])
            logins = len(s.server.requests("/api/login"))
            d.log("logins at the service: %d, renewals by the program: %d" % (logins, renewals))
            self.assertGreaterEqual(renewals, 7 * 2, "the program logged in again by itself after expiry")
            self.assertEqual([l for l in logged if "session given up" in l], [], "the session was never given up")
            summaries = told(DAY)
            self.assertEqual(len(summaries), 7, "the day's summary said once after each closing")
            for text in summaries:
                self.assertRegex(text, r"^今日收款\d+笔,合计[\d.]+元$")
            self.assertIsNone(d.find_window(d.LOGIN), "the login dialog never came back")
            self.assertIsNotNone(d.find_window(d.TOOL), "the main window is still up")
            self.assertTrue(s.app.alive())
            self.check_flat(samples)

    def check_opening(self, s, when, app_mark, amounts, announced):
        """At opening: the night's payments announced once, in order; the list on the new day."""
        d.wait_until(lambda: len(announced()) >= len(amounts), 20, "the night's payments at %s" % when)
        self.assertEqual(announced(), [d.spoken_sentence(a) for a in amounts],
                         "payments made while closed announced once, in order, at %s" % when)
        if when.date() == START.date():
            return  # the login asked for this day already
        day = when.strftime("%Y-%m-%d")
        first_page = r"url:.*api/query\S*startTime=%s 00:00:00" % day
        s.app.out.wait(first_page, 10, app_mark, "the list to move to %s" % day)
        self.assertEqual(s.app.out.find(first_page)[:1], s.app.out.find(first_page, app_mark)[:1],
                         "the list stayed on the old day until opening")
        self.assertIsNone(d.find_window(d.LOGIN), "no login dialog at %s" % when)
        if when.day == START.day + 1:
            s.shot("opening-%s" % day)

    def check_flat(self, samples):
        # The first day warms up (fonts, the network stack, the tray); from then on nothing grows.
        settled = [x for x in samples if x[0] >= START + datetime.timedelta(days=1)]
        by_day = {}
        for when, rss, fds, threads in settled:
            by_day.setdefault(when.date(), []).append((rss, fds, threads))
        d.log("day         rss min..max kB     fds     threads")
        for day, values in sorted(by_day.items()):
            rss = [v[0] for v in values]
            fds = [v[1] for v in values]
            threads = [v[2] for v in values]
            d.log("%s  %6d..%6d   %3d..%3d   %2d..%2d" % (day, min(rss), max(rss), min(fds), max(fds),
                                                       min(threads), max(threads)))
        days = sorted(by_day)
        first, last = by_day[days[0]], by_day[days[-1]]
        growth = max(v[0] for v in last) - max(v[0] for v in first)
        d.log("resident memory growth from the second to the last day: %d kB" % growth)
        self.assertLess(growth, 8 * 1024, "resident memory stays flat")
        fds = [x[2] for x in settled]
        threads = [x[3] for x in settled]
        self.assertLessEqual(max(fds) - min(fds), 3, "open file descriptors stay flat")
        self.assertLessEqual(max(threads) - min(threads), 2, "threads stay flat")


if __name__ == "__main__":
    d.require_binaries()
    unittest.main(verbosity=2)
