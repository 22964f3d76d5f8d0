#!/usr/bin/env python3
"""The screen changes under a running program, as when the shop's monitor is switched off and on
or replaced: the popup keeps to the bottom-right corner of the screen it is shown on, the main
window stays inside the screen (shrinking on a low one, growing back on a tall one), and so does
an open login dialog.

Runs on a 1920x1080 Xvfb screen and switches its mode with xrandr."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pimdriver as d  # noqa: E402

LARGE = (1920, 1080)
SMALL = (1366, 768)
NETBOOK = (1024, 600)  # where the login dialog, centred on the large screen, reaches past the edges


def set_screen(size):
    name = "%dx%d" % size
    modes = subprocess.run(["xrandr"], stdout=subprocess.PIPE, check=True, timeout=30).stdout.decode()
    if not any(l.split()[:1] == [name] for l in modes.splitlines()):
        # Xvfb offers only its start size; any smaller mode can be added (no real timings needed).
        subprocess.run(["xrandr", "--newmode", name, "0", str(size[0]), "0", "0", "0", str(size[1]),
                        "0", "0", "0"], check=True, timeout=30)
        subprocess.run(["xrandr", "--addmode", "screen", name], check=True, timeout=30)
    subprocess.run(["xrandr", "--output", "screen", "--mode", name], check=True, timeout=30)
    d.wait_until(lambda: "dimensions:    %s " % name in subprocess.run(
        ["xdpyinfo"], stdout=subprocess.PIPE, timeout=30).stdout.decode(), 10, "the screen at " + name)
    d.log("screen now", name)


def inside(win, screen):
    return 0 <= win.x and 0 <= win.y and win.x + win.w <= screen[0] and win.y + win.h <= screen[1]


class ScreenChange(unittest.TestCase):
    def test_windows_follow_the_screen(self):
        with d.Session("screenchange") as s:
            s.app.start()
            tool = s.login()
            self.assertEqual((tool.w, tool.h), d.TOOL, "full size on the large screen")
            s.server.wait_polls(1)
            popup = self.payment_popup(s, 11.0)
            self.assertEqual((popup.x, popup.y), (LARGE[0] - 311, LARGE[1] - 221), "bottom-right corner")
            s.shot("large")

            set_screen(SMALL)
            tool = d.wait_until(lambda: self.window_inside(d.TOOL[0], SMALL), 10,
                                "the main window inside the smaller screen")
            popup = self.payment_popup(s, 12.0)
            self.assertEqual((popup.x, popup.y), (SMALL[0] - 311, SMALL[1] - 221),
                             "the popup at the corner of the smaller screen")
            s.shot("small")

            set_screen(LARGE)
            tool = d.wait_window(d.TOOL, 10, "the main window at its full size again")
            self.assertTrue(inside(tool, LARGE), repr(tool))
            popup = self.payment_popup(s, 13.0)
            self.assertEqual((popup.x, popup.y), (LARGE[0] - 311, LARGE[1] - 221), "back at the large corner")

            # The login dialog, left open (here after a log-out), stays in sight too.
            d.click(tool, d.TOOL_OUT)
            login = d.wait_stable(d.wait_window(d.LOGIN, 10, "the login dialog after logout"))
            self.assertFalse(inside(login, NETBOOK), "the check below has something to show: %r" % login)
            set_screen(NETBOOK)
            d.wait_until(lambda: self.window_inside(d.LOGIN[0], NETBOOK), 10,
                         "the login dialog inside the smaller screen")

    def payment_popup(self, s, amount):
        shown = d.find_window(d.POPUP)
        if shown:
            d.click(shown, d.POPUP_CLOSE)
            d.wait_gone(d.POPUP, 10, "the popup closed")
        before = len(s.app.speech.said())
        s.server.pay(amount)
        d.wait_until(lambda: len(s.app.speech.said()) > before, 20, "the payment of %.2f announced" % amount)
        return d.wait_window(d.POPUP, 10, "the popup")

    @staticmethod
    def window_inside(width, screen):
        for win in d.visible_windows():
            if win.w == width and inside(win, screen):
                return win
        return None


if __name__ == "__main__":
    d.require_binaries()
    unittest.main(verbosity=2)
