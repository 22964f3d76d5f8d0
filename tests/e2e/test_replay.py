#!/usr/bin/env python3
"""重播 on the real program with a tray host: Ctrl+R in the main window and the tray menu's entry
say the last payment again in the full sentence and show its popup again; before any payment
they say nothing; a payment paid meanwhile is said before a replay asked for after it."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pimdriver as d  # noqa: E402


def tray_menu_entry(s, mnemonic):
    """Opens the tray icon's menu with a right click and picks an entry by its mnemonic."""
    icon = d.wait_until(lambda: d.tray_icon(s.app.pid), 10, "the tray icon in the tray host")
    d.click_button(icon, (icon.w // 2, icon.h // 2), 3)
    # The tray menu is not found by process like the other windows; give it a moment to map.
    time.sleep(0.6)
    d.key(mnemonic)


def close_popup():
    popup = d.wait_window(d.POPUP, 20, "the payment's popup")
    d.click(popup, d.POPUP_CLOSE)
    d.wait_gone(d.POPUP, 10, "the popup to close")


class Replay(unittest.TestCase):
    def test_key_and_tray_say_the_last_payment_again(self):
        with d.Session("replay") as s:
            s.app.start()
            tool = s.login()
            s.app.out.wait(r"broadTimer timeout!", 10, what="the first accepted payment poll")

            # Nothing announced yet: neither asks for anything (checked with the first payment below).
            d.focus(tool)
            d.key("ctrl+r")
            tray_menu_entry(s, "p")

            s.server.pay(88)
            d.wait_until(lambda: s.app.speech.said(), 20, "the payment to be said")
            self.assertEqual(s.app.speech.said(), [d.spoken_sentence(88)], "a replay before any payment says nothing")
            close_popup()

            d.focus(tool)
            d.key("ctrl+r")
            d.wait_until(lambda: len(s.app.speech.said()) >= 2, 10, "Ctrl+R to say the payment again")
            close_popup()
            s.shot("after-ctrl-r")

            tray_menu_entry(s, "p")
            d.wait_until(lambda: len(s.app.speech.said()) >= 3, 10, "the tray's 重播 to say it again")
            close_popup()
            self.assertEqual(s.app.speech.said(), [d.spoken_sentence(88)] * 3)

            # The last announced is the newest payment.
            s.server.pay(12.5)
            d.wait_until(lambda: len(s.app.speech.said()) >= 4, 20, "the second payment to be said")
            d.focus(tool)
            d.key("ctrl+r")
            d.wait_until(lambda: len(s.app.speech.said()) >= 5, 10, "Ctrl+R after the second payment")
            self.assertEqual(s.app.speech.said()[3:], [d.spoken_sentence(12.5)] * 2)
            self.assertTrue(s.app.alive())


if __name__ == "__main__":
    d.require_binaries()
    unittest.main(verbosity=2)
