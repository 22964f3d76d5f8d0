#!/usr/bin/env python3
"""The popup's "查看明细" finds the payment's bill wherever it is: on a page not loaded after a
burst, and on the day before when the popup comes after midnight (libfaketime)."""

import datetime
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pimdriver as d  # noqa: E402


def pay(s, amount):
    return int(re.search(r"payment (\d+) added", s.server.pay(amount)).group(1))


def open_from_popup(s, count, ids):
    """Waits for the count-th announcement and clicks its popup's "查看明细"; the payment's id."""
    d.wait_until(lambda: len(s.app.speech.said()) >= count, 20, "announcement %d" % count, 0.05)
    said = s.app.speech.said()[count - 1]
    popup = d.wait_window(d.POPUP, 5, "the popup")
    mark = s.app.out.mark()
    d.click(popup, d.POPUP_DETAIL)
    paid = ids[re.search(r"到账,?([\d.]+)元", said).group(1)]
    return paid, mark


# Each sentence lasts 3 s, so that the popup clicked is the one of the announcement read: the next
# payment is said only when the engine has finished.
SLOW_SPEECH = {"PIM_TTS_SPEAK_MS": "3000"}


class Detail(unittest.TestCase):
    def test_burst_bill_on_a_later_page(self):
        with d.Session("detail-burst", fetch=1, broad=4) as s:
            s.app.start(extra_env=SLOW_SPEECH)
            s.login()
            s.app.out.wait(r"broadTimer timeout!", 10, what="the first accepted poll")
            ids = {}
            # All fifteen in one poll, however slow the build: the first announced is then on page 2.
            s.server.freeze()
            try:
                for i in range(15):
                    amount = 100 + i
                    ids["%d" % amount] = pay(s, amount)
            finally:
                s.server.thaw()
            wanted, mark = open_from_popup(s, 1, ids)
            s.app.out.wait(r"url:.*api/query.*pageNo=2", 5, mark, "the bill looked for on page 2")
            s.app.out.wait(r"bill shown: %d\b" % wanted, 5, mark, "the popup's bill opened")
            s.shot("detail-burst")

    def test_popup_after_midnight_shows_the_day_before(self):
        library = d.require_faketime_library()
        with d.Session("detail-midnight", start_server=False) as s:
            clock = d.FakeClock(s.folder, library)
            day = datetime.datetime.now().replace(hour=23, minute=59, second=40, microsecond=0)
            clock.set(day)
            s.server.env = s.app.env = clock.env()
            s.server.start()
            d.write_conf(s.appdir, s.server.domain, fetch=1, broad=3)
            s.app.start(extra_env=SLOW_SPEECH)
            s.login()
            s.app.out.wait(r"broadTimer timeout!", 10, what="the first accepted poll")
            ids = {}
            for amount in (31, 32, 33):
                ids["%d" % amount] = pay(s, amount)
            d.wait_until(lambda: len(s.app.speech.said()) >= 1, 10, "the first announcement")
            clock.set(day + datetime.timedelta(seconds=30))  # 00:00:10 of the next day
            wanted, mark = open_from_popup(s, 2, ids)
            s.app.out.wait(r"url:.*api/query.*startTime=%s 00:00:00" % day.strftime("%Y-%m-%d"), 5, mark,
                           "the bill looked for on its own day")
            s.app.out.wait(r"bill shown: %d\b" % wanted, 5, mark, "the popup's bill opened")
            s.shot("detail-midnight")


if __name__ == "__main__":
    d.require_binaries()
    unittest.main(verbosity=2)
