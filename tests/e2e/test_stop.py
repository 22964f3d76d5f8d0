#!/usr/bin/env python3
"""Ended from outside, as the desktop session's end or systemd does it (SIGTERM): the program
closes the session at the service and ends with status 0; without a session it just ends; a
service that never answers holds it up only briefly; a second signal ends it at once."""

import os
import signal
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pimdriver as d  # noqa: E402


def in_session(s):
    s.app.start()
    s.login()
    s.app.out.wait(r"broadTimer timeout!", 10, what="the first accepted payment poll")


class Stop(unittest.TestCase):
    def test_sigterm_in_session_logs_out_then_ends(self):
        with d.Session("stop-session", timeout=2) as s:
            in_session(s)
            since = s.server.out.mark()
            s.app.proc.send_signal(signal.SIGTERM)
            self.assertEqual(s.app.wait_exit(15), 0, "a stop request ends with status 0")
            outs = s.server.requests("/api/out", since)
            self.assertEqual(len(outs), 1, "the session is closed at the service once")
            self.assertRegex(outs[0], r" 200 code=0 ", "the service took the logout")
            self.assertTrue(s.app.out.find(r"logout on the way out:\{err:0,status:200\}"))

    def test_sigterm_at_login_dialog_ends_without_request(self):
        with d.Session("stop-login") as s:
            s.app.start()
            d.wait_stable(d.wait_window(d.LOGIN, 30, "the login dialog"))
            since = s.server.out.mark()
            s.app.proc.send_signal(signal.SIGTERM)
            self.assertEqual(s.app.wait_exit(15), 0)
            self.assertEqual(s.server.requests("/api/out", since), [], "no session, nothing to close")

    def test_frozen_service_holds_the_end_only_briefly(self):
        with d.Session("stop-frozen", timeout=30) as s:
            in_session(s)
            s.server.freeze()
            try:
                started = time.monotonic()
                s.app.proc.send_signal(signal.SIGTERM)
                # The request time-out is 30 s; the way out waits only a few seconds of it.
                self.assertEqual(s.app.wait_exit(20), 0)
                self.assertLess(time.monotonic() - started, 15, "ends well before the request time-out")
            finally:
                s.server.thaw()

    def test_second_signal_ends_at_once(self):
        with d.Session("stop-twice", timeout=30) as s:
            in_session(s)
            s.server.freeze()
            try:
                since = s.app.out.mark()
                s.app.proc.send_signal(signal.SIGTERM)
                s.app.out.wait(r"on the way out: closing the session", 10, since, "the logout on the way out")
                s.app.proc.send_signal(signal.SIGTERM)
                self.assertEqual(s.app.wait_exit(10), -signal.SIGTERM, "the second signal ends it at once")
            finally:
                s.server.thaw()


if __name__ == "__main__":
    d.require_binaries()
    unittest.main(verbosity=2)
