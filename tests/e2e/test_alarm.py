#!/usr/bin/env python3
"""The outage alarm on the real loop: raised by its own timer at the alarm time after the first
failure, when polls come further apart than that and when a poll hangs; and measured on the
monotonic clock, so that a step of the system clock (libfaketime's offset file, the monotonic
clock left alone) neither delays it nor fakes it."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pimdriver as d  # noqa: E402

ALARM = "收款连接已中断,请检查网络"
RECOVERY = "收款连接已恢复"


def said_count(s, sentence):
    return s.app.speech.said().count(sentence)


def seconds_until_said(s, sentence, timeout):
    started = time.monotonic()
    d.wait_until(lambda: said_count(s, sentence), timeout, "the sentence %s" % sentence, 0.05)
    return time.monotonic() - started


class Alarm(unittest.TestCase):
    def start(self, s, clock=None):
        if clock:
            s.app.env = clock.env()
        s.app.start()
        s.login()
        s.app.out.wait(r"broadTimer timeout!", 10, what="the first accepted payment poll")

    def stop_service(self, s, within):
        """Stops the service and waits for the program's first failed poll."""
        since = s.app.out.mark()
        s.server.stop()
        s.app.out.wait(r"fetch err", within, since, "the first failed poll")

    def test_polls_further_apart_than_the_alarm(self):
        with d.Session("alarm-sparse", fetch=6, timeout=2, extra={"base": {"alarm": "2"}}) as s:
            self.start(s)
            self.stop_service(s, 10)
            late = seconds_until_said(s, ALARM, 6)
            d.log("alarm %.1f s after the first failed poll" % late)
            self.assertLess(late, 3.0, "the alarm comes at the alarm time, not at the next poll")

    def test_hanging_poll_counts_as_failing(self):
        with d.Session("alarm-hang", fetch=1, timeout=10, extra={"base": {"alarm": "3"}}) as s:
            self.start(s)
            s.server.freeze()
            try:
                late = seconds_until_said(s, ALARM, 12)
                d.log("alarm %.1f s after the service stopped answering" % late)
                self.assertLess(late, 5.5, "a poll unanswered at the alarm time counts as failing")
            finally:
                s.server.thaw()
            d.wait_until(lambda: said_count(s, RECOVERY), 15, "the recovery")

    def test_clock_stepped_back_during_outage(self):
        library = d.require_faketime_library()
        with d.Session("alarm-back", fetch=1, timeout=2, extra={"base": {"alarm": "3"}}) as s:
            clock = d.FakeClock(s.folder, library)
            clock.offset(0)
            self.start(s, clock)
            self.stop_service(s, 5)
            clock.offset(-3600)
            late = seconds_until_said(s, ALARM, 8)
            d.log("alarm %.1f s after the first failed poll, the clock stepped back an hour" % late)
            self.assertLess(late, 4.5)

    def test_clock_stepped_forward_inside_short_outage(self):
        library = d.require_faketime_library()
        with d.Session("alarm-forward", fetch=1, timeout=2, extra={"base": {"alarm": "6"}}) as s:
            clock = d.FakeClock(s.folder, library)
            clock.offset(0)
            self.start(s, clock)
            self.stop_service(s, 5)
            clock.offset(3600)
            s.app.out.wait(r"fetch err", 5, s.app.out.mark(), "a failed poll after the step")
            s.server.start()
            s.server.wait_polls(3)
            self.assertEqual(said_count(s, ALARM), 0, "no alarm for an outage shorter than the alarm time")
            self.assertEqual(said_count(s, RECOVERY), 0)


if __name__ == "__main__":
    d.require_binaries()
    unittest.main(verbosity=2)
