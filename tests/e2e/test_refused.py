#!/usr/bin/env python3
"""The account refused while the session is renewed: the payments waiting to be announced and the
feed's cursor survive the login dialog, so that after the cashier logs in again with the same
account every payment is announced once, in order; the give-up is in the day's log."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pimdriver as d  # noqa: E402
import scripted  # noqa: E402


class Refused(unittest.TestCase):
    def test_refused_renewal_keeps_queue_and_cursor(self):
        with scripted.Merchant() as service, d.Session("refused", start_server=False) as s:
            d.write_conf(s.appdir, service.domain, fetch=1, broad=1)
            os.makedirs(os.path.join(s.appdir, "log"))
            # Each sentence lasts 2 s, so that payments are still waiting when the session ends.
            s.app.start(extra_env={"PIM_TTS_SPEAK_MS": "2000"})
            s.login()
            s.app.out.wait(r"broadTimer timeout!", 10, what="the first accepted payment poll")
            amounts = [1.01, 2.02, 3.03, 4.04, 5.05]
            for a in amounts:
                service.pay(a)
            d.wait_until(lambda: s.app.speech.said(), 10, "the first payment announced")
            # The rest wait in the queue when the session ends and the account is refused.
            service.refuse_logins = True
            service.end_session()
            d.wait_window(d.LOGIN, 15, "the login dialog after the refused renewal")
            waiting = len(amounts) - len(s.app.speech.said())
            self.assertGreater(waiting, 0, "payments were still waiting when the account was refused")
            for a in (6.06, 7.07):  # made while the login dialog is open
                service.pay(a)
                amounts.append(a)

            service.refuse_logins = False
            polls = service.count("/api/broad")
            s.login()
            d.wait_until(lambda: len(s.app.speech.said()) >= len(amounts), 30, "every payment announced")
            d.wait_until(lambda: service.count("/api/broad") >= polls + 4, 10, "more polls after them")
            self.assertEqual(d.announced_amounts(s.app.speech.said()), [d.amount_text(a) for a in amounts],
                             "every payment announced once, in order, across the refused renewal")
            logged = "\n".join(d.daily_log(s.appdir))
            for what in ("session ended at the service", "session refused", "session given up"):
                self.assertIn(what, logged, "the day's log tells: %s" % what)


if __name__ == "__main__":
    d.require_binaries()
    unittest.main(verbosity=2)
