#!/usr/bin/env python3
"""A cashier's day, end to end: the real program against the real service, driven through X.

One session walks through the steps in order (each needs the state the previous one left):
log in through the dialog, today's bills, payments announced once each in time order with the
popup showing the last, the popup's "查看明细", another date and "加载更多", the settings dialog,
log out and in again, and quit through the close button and "确认".
"""

import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pimdriver as d  # noqa: E402


class Journey(unittest.TestCase):
    def test_cashier_day(self):
        with d.Session("journey") as s:
            # Today's first bills (the demo seeds today only up to the current hour).
            s.server.pay(25.0)
            s.server.pay(38.8)
            s.app.start()
            self.log_in(s)
            self.todays_bills(s)
            self.payments_announced(s)
            self.popup_detail(s)
            self.other_date_and_more(s)
            self.settings_dialog(s)
            self.log_out_and_in(s)
            self.quit_with_confirmation(s)

    # ---- steps ----

    def log_in(self, s):
        login = d.wait_stable(d.wait_window(d.LOGIN, 30, "the login dialog at start-up"))
        self.assertNoOpenGL(s)
        s.shot("login")
        since = s.server.out.mark()
        d.click(login, d.LOGIN_SUBMIT)
        d.wait_window(d.TOOL, 20, "the main window after 登录")
        d.wait_gone(d.LOGIN, 10, "the login dialog to hide")
        d.wait_until(lambda: s.server.out.find(r"GET /api/login 200 code=0", since), 10,
                     "the service to accept the login")
        # The password the service checked came from conf.ini's remembered cipher text: the program
        # deciphered it with its own AES, which must agree with OpenSSL's.
        self.assertTrue(s.app.out.find(r"url:.*/api/login"), "the login request is logged")
        self.assertFalse(s.app.out.find(r"password=[0-9a-f]{32}"), "the log shows no cipher text")

    def todays_bills(self, s):
        today = time.strftime("%Y-%m-%d")
        s.app.out.wait(r"url:.*/api/query.*startTime=%s" % today, 10, what="the query for today's bills")
        self.assertFalse(s.app.out.find(r"query (err|status|json|code|data)"), "the first page is accepted")
        tool = d.find_window(d.TOOL)
        d.wait_until(lambda: d.expanded_bill(tool) == 0, 10, "today's bills listed with the first expanded")
        s.shot("main-today")

    def payments_announced(self, s):
        # Let the first poll pass so that the payments below are new to the session's cursor.
        s.app.out.wait(r"broadTimer timeout!", 10, what="the first accepted payment poll")
        before = len(s.app.speech.said())
        amounts = [12.34, 56.7, 100.0, 0.05, 1234.5]
        for a in amounts:
            s.server.pay(a)
        # In full, or in the short form while others wait behind (paid within one poll).
        expected = [d.amount_text(a) for a in amounts]
        d.wait_until(lambda: len(s.app.speech.said()) - before >= len(expected), 40,
                     "five announcements")
        d.wait_window(d.POPUP, 10, "the payment popup")
        s.server.wait_polls(3)  # several more polls: nothing may be announced twice
        said = s.app.speech.said()[before:]
        self.assertEqual(d.announced_amounts(said), expected,
                         "each payment announced once, oldest first, with its amount")
        self.assertEqual(said[-1], d.spoken_sentence(amounts[-1]), "the last one, alone, in full")
        cuts = [l for l in s.app.speech.lines() if l.startswith("cut ")]
        self.assertEqual(cuts, [], "no sentence cut off by the next")
        s.shot("popup-last-payment")

    def popup_detail(self, s):
        tool = d.find_window(d.TOOL)
        opened = d.expanded_bill(tool)
        self.assertIsNotNone(opened, "one bill of today's first page is expanded")
        # Open another bill from its own button, so that the popup's button has something to undo.
        target = 1 if opened != 1 else 2
        top = d.TOOL_LIST[1] + d.bill_top(target, opened)
        d.click(tool, (d.TOOL_LIST[0] + 870 + 45, top + 10 + 15))
        d.wait_until(lambda: d.expanded_bill(tool) == target, 5, "bill %d to expand from its button" % target)
        s.shot("main-other-bill-open")
        d.click(tool, d.TOOL_MIN)
        d.wait_gone(d.TOOL, 10, "the main window to hide")
        popup = d.wait_window(d.POPUP, 10, "the popup")
        # Shown without taking the keyboard: a user time of 0 tells the window manager not to
        # focus it, so the cashier's typing elsewhere goes on undisturbed.
        self.assertEqual(d.xprop(popup, "_NET_WM_USER_TIME"), "0", "the popup asks not to be focused")
        d.click(popup, d.POPUP_DETAIL)
        tool = d.wait_window(d.TOOL, 10, "查看明细 in the popup to restore the main window")
        d.wait_gone(d.POPUP, 10, "the popup to hide after 查看明细")
        # The popup showed the newest payment, the first bill of today's list.
        d.wait_until(lambda: d.expanded_bill(tool) == 0, 5, "the popup's bill (the first) to expand")
        s.shot("main-after-popup-detail")

    def other_date_and_more(self, s):
        tool = d.find_window(d.TOOL)
        since = s.app.out.mark()
        windows = len(d.windows_of(s.app.pid))
        d.click(tool, d.TOOL_DATE)  # the calendar pops up on today
        d.wait_until(lambda: len(d.windows_of(s.app.pid)) > windows, 10, "the calendar to pop up")
        d.wait_stable(tool)
        s.shot("calendar")
        d.key("Left", "Return")  # the day before, picked
        yesterday = time.strftime("%Y-%m-%d", time.localtime(time.time() - 86400))
        s.app.out.wait(r"url:.*/api/query.*startTime=%s.*pageNo=1" % yesterday, 10, since,
                       "the query for the previous day")
        d.wait_stable(tool)
        s.shot("main-previous-day")
        # Payments on the previous day come from the demo seed; add more today to make a second page certain.
        d.click(tool, d.TOOL_MORE)
        got = d.wait_until(lambda: s.app.out.find(r"url:.*/api/query.*pageNo=2", since), 10,
                           "加载更多 to ask for page 2")
        self.assertIn("startTime=%s" % yesterday, got[0], "page 2 of the chosen day")
        d.wait_stable(tool)
        s.shot("main-previous-day-page2")
        self.assertFalse(s.app.out.find(r"query (err|status|json|code|data)", since), "both pages accepted")
        # The periodic refresh must not snap the chosen day back to today's first page.
        s.server.wait_polls(2)
        lines = s.app.out.snapshot()
        picked = max(i for i, l in enumerate(lines) if "startTime=%s" % yesterday in l)
        today = time.strftime("%Y-%m-%d")
        self.assertFalse([l for l in lines[picked:] if "startTime=%s" % today in l],
                         "no refresh of today while another day is shown")

    def settings_dialog(self, s):
        tool = d.find_window(d.TOOL)
        d.click(tool, d.TOOL_SETTING)
        setting = d.wait_stable(d.wait_window(d.SETTING, 10, "the settings dialog"))
        s.shot("settings-about")
        d.click(setting, d.SETTING_CLOSE)
        d.wait_gone(d.SETTING, 10, "the settings dialog to close")

    def log_out_and_in(self, s):
        tool = d.find_window(d.TOOL)
        since = s.server.out.mark()
        d.click(tool, d.TOOL_OUT)
        d.wait_gone(d.TOOL, 10, "the main window to hide at logout")
        d.wait_window(d.LOGIN, 10, "the login dialog after logout")
        d.wait_until(lambda: s.server.out.find(r"GET /api/out 200 code=0", since), 10,
                     "the service to accept the logout")
        d.wait_stable(d.find_window(d.LOGIN))
        s.shot("login-after-logout")
        s.login()
        d.wait_until(lambda: len(s.server.requests("/api/login", since)) >= 1, 10, "the second login")
        today = time.strftime("%Y-%m-%d")
        s.app.out.wait(r"url:.*/api/query.*startTime=%s.*pageNo=1" % today, 10, what="today's page 1 again")
        # The new session announces what comes after it, once.
        before = len(s.app.speech.said())
        s.server.pay(77.77)
        d.wait_until(lambda: len(s.app.speech.said()) > before, 20, "a payment after the second login")
        s.server.wait_polls(3)
        self.assertEqual(s.app.speech.said()[before:], [d.spoken_sentence(77.77)])

    def assertNoOpenGL(self, s):
        # The program draws widgets only: no GL driver (Mesa, libLLVM) may be mapped into it.
        with open("/proc/%d/maps" % s.app.pid) as f:
            gl = sorted({l.split()[-1] for l in f if re.search(r"libGLX_|_dri\.so|libLLVM|libEGL_", l)})
        self.assertEqual(gl, [], "no OpenGL driver loaded")

    def quit_with_confirmation(self, s):
        tool = d.find_window(d.TOOL)
        since = s.server.out.mark()
        d.click(tool, d.TOOL_CLOSE)
        confirm = d.wait_stable(d.wait_window(d.CONFIRM, 10, "the quit confirmation"))
        s.shot("confirm")
        d.click(confirm, d.CONFIRM_OK)
        rc = s.app.wait_exit(15)
        self.assertEqual(rc, 0, "the program ends with status 0")
        d.wait_until(lambda: s.server.out.find(r"GET /api/out 200 code=0", since), 5,
                     "the service to accept the logout of the quit")


if __name__ == "__main__":
    d.require_binaries()
    unittest.main(verbosity=2)
