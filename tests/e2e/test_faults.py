#!/usr/bin/env python3
"""Faults end to end: the service down for a while, the service frozen past the time-out."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pimdriver as d  # noqa: E402


class Faults(unittest.TestCase):
    def test_outage_announces_every_payment_once_after_recovery(self):
        with d.Session("outage", timeout=2) as s:
            s.app.start()
            s.login()
            s.app.out.wait(r"broadTimer timeout!", 10, what="the first accepted payment poll")
            before = len(s.app.speech.said())
            s.server.pay(1.11)
            d.wait_until(lambda: len(s.app.speech.said()) > before, 20, "the payment before the outage")

            s.server.stop()
            since = s.app.out.mark()
            amounts = [2.22, 3.33, 4.44]
            for a in amounts:
                s.server.pay(a)  # straight into the database while the service is down
                time.sleep(0.7)
            d.wait_until(lambda: len(s.app.out.find(r"fetch err", since)) >= 3, 15, "failed polls during the outage")
            self.assertTrue(s.app.alive(), "the program keeps running during the outage")
            self.assertEqual(len(s.app.speech.said()), before + 1, "nothing announced while the service is down")
            s.shot("main-during-outage")

            s.server.start()  # same port, same database, sessions kept
            d.wait_until(lambda: len(s.app.speech.said()) >= before + 1 + len(amounts), 30,
                         "the outage's payments after recovery")
            s.server.wait_polls(3)  # nothing more may come
            said = s.app.speech.said()[before:]
            # They come in one reply: all but the last in the short form of a rush.
            self.assertEqual(d.announced_amounts(said), [d.amount_text(a) for a in [1.11] + amounts],
                             "every payment of the outage announced exactly once, in order")
            self.assertEqual(said[-1], d.spoken_sentence(amounts[-1]), "the last one in full")
            self.assertIsNotNone(d.find_window(d.TOOL), "the main window stays up")
            s.shot("main-after-recovery")

    def test_frozen_service_no_hang_and_quit_still_ends(self):
        with d.Session("frozen", timeout=2) as s:
            s.app.start()
            s.login()
            s.app.out.wait(r"broadTimer timeout!", 10, what="the first accepted payment poll")
            s.server.freeze()
            since = s.app.out.mark()
            # Past the 2 s request time-out: the polls must end in an error, not pile up forever.
            s.app.out.wait(r"fetch err", 8, since, "a timed-out poll")
            # The window still reacts: the quit confirmation opens and the quit ends the process
            # although the logout request never gets an answer.
            tool = d.find_window(d.TOOL)
            self.assertIsNotNone(tool, "the main window is still shown")
            d.click(tool, d.TOOL_CLOSE)
            confirm = d.wait_window(d.CONFIRM, 10, "the quit confirmation while the service is frozen")
            s.shot("confirm-service-frozen")
            started = time.monotonic()
            d.click(confirm, d.CONFIRM_OK)
            rc = s.app.wait_exit(15)
            self.assertEqual(rc, 0, "quit ends with status 0 on a request time-out")
            self.assertLess(time.monotonic() - started, 10, "quit ends within the request time-out")
            s.server.thaw()


if __name__ == "__main__":
    d.require_binaries()
    unittest.main(verbosity=2)
