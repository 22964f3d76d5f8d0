#!/usr/bin/env python3
"""Started twice in one working folder, as autostart and a click on the menu entry (or a double
click) do: one program runs and announces, the second start brings its window forward and ends.

Two running copies would each log in and announce every payment: the cashier hears each twice.
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pimdriver as d  # noqa: E402


class Twice(unittest.TestCase):
    def test_second_start_brings_the_first_forward(self):
        with d.Session("twice") as s:
            os.makedirs(os.path.join(s.appdir, "log"))  # the daily log's folder
            s.app.start()
            tool = s.login()
            s.server.wait_polls(1)
            d.click(tool, d.TOOL_MIN)
            d.wait_gone(d.TOOL, 10, "the main window to go to the tray")

            second = self.start_again(s, "second")
            d.wait_window(d.TOOL, 10, "the second start to bring the main window back")
            self.assertEqual(len(s.server.requests("/api/login")), 1, "one login: the second start never logs in")

            before = len(s.app.speech.said())
            s.server.pay(12.34)
            d.wait_until(lambda: len(s.app.speech.said()) > before, 20, "the payment announced")
            s.server.wait_polls(3)
            self.assertEqual(s.app.speech.said()[before:], [d.spoken_sentence(12.34)], "announced once")
            self.assertEqual(second.speech.lines(), [], "the second start never spoke")
            self.assertTrue([l for l in d.daily_log(s.appdir) if "second start" in l],
                            "the running program logs that a second start asked for its window")

    def test_a_killed_program_does_not_block_the_next_start(self):
        with d.Session("twice-killed") as s:
            s.app.start()
            d.wait_window(d.LOGIN, 30, "the login dialog")
            s.app.kill()  # SIGKILL: no clean-up of its lock or socket
            d.wait_gone(d.LOGIN, 10, "the killed program's dialog to go")
            s.app.start()
            d.wait_window(d.LOGIN, 30, "the login dialog of the new start")
            # And that one is guarded in its turn, while still at its login dialog.
            self.start_again(s, "third")
            self.assertTrue(s.app.alive(), "the running program goes on")
            self.assertEqual(len(d.windows_of(s.app.pid)), 1, "still one window: the login dialog")

    def start_again(self, s, name):
        again = d.App(s.appdir)
        again.record = os.path.join(s.appdir, "speech-%s.log" % name)
        again.speech = d.Speech(again.record)
        again.start()
        rc = again.wait_exit(15)
        self.assertEqual(rc, 0, "the second start ends with status 0")
        again.out.thread.join(5)
        self.assertTrue(again.out.find(r"already runs in"), "the second start says why it ends")
        return again


if __name__ == "__main__":
    d.require_binaries()
    unittest.main(verbosity=2)
