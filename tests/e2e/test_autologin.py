#!/usr/bin/env python3
"""The unattended morning: a till started with 自动登录 before its service is up logs in by
itself, keeps trying (the outage alarm said while it waits), and announces the first payment
with nobody touching it."""

import os
import socket
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pimdriver as d  # noqa: E402


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def announced(said, amount_digits, amount_words):
    return [s for s in said if "到账" in s and (amount_digits in s or amount_words in s)]


class AutoLogin(unittest.TestCase):
    def test_logs_in_alone_retries_and_announces(self):
        with d.Session("autologin", start_server=False) as s:
            s.server.port = free_port()  # where the service will listen once it is up
            d.write_conf(s.appdir, s.server.domain, extra={"base": {"alarm": "2"}, "user": {"autologin": "1"}})
            os.makedirs(os.path.join(s.appdir, "log"))  # the day's log goes where the folder exists
            s.app.start()
            d.wait_window(d.LOGIN, 30, "the login dialog")
            d.wait_until(lambda: len([l for l in d.daily_log(s.appdir) if "automatic login failed" in l]) >= 2, 30,
                         "two automatic tries against the service that is not up")
            self.assertTrue(any("127.0.0.1:%d" % s.server.port in l for l in d.daily_log(s.appdir)),
                            "the log names the address tried")
            d.wait_until(lambda: "收款连接已中断,请检查网络" in s.app.speech.said(), 20,
                         "the outage alarm said while it waits")
            self.assertIsNone(d.find_window(d.TOOL), "no session without the service")
            s.shot("waiting-for-the-service")

            s.server.start()
            tool = d.wait_window(d.TOOL, 30, "the main window, logged in without a hand")
            self.assertIsNone(d.find_window(d.LOGIN), "the login dialog has gone")
            d.wait_until(lambda: "收款连接已恢复" in s.app.speech.said(), 20, "the recovery said")
            s.server.wait_polls(1)
            s.server.pay(88)
            d.wait_until(lambda: announced(s.app.speech.said(), "88", "八十八"), 30, "the first payment announced")
            self.assertTrue(s.server.requests("/api/query"), "the day's bills asked for")
            self.assertIsNotNone(tool)
            s.shot("first-payment")


if __name__ == "__main__":
    d.require_binaries()
    unittest.main(verbosity=2)
