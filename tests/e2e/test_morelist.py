#!/usr/bin/env python3
""""加载更多" and the refresh: after loading the next page the list still takes new bills on top
(the loaded pages stay), and at midnight it still moves to the new day."""

import datetime
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pimdriver as d  # noqa: E402


class MoreList(unittest.TestCase):
    def load_page_two(self, s):
        for i in range(12):  # two pages
            s.server.pay(10.0 + i)
        s.app.start()
        tool = s.login()
        s.app.out.wait(r"broadTimer timeout!", 10, what="the first accepted poll")
        d.wait_stable(tool)
        mark = s.app.out.mark()
        d.click(tool, d.TOOL_MORE)
        s.app.out.wait(r"url:.*api/query.*pageNo=2", 5, mark, "the second page asked for")
        return tool

    def test_refresh_goes_on_after_more(self):
        with d.Session("morelist", fetch=1, broad=1) as s:
            self.load_page_two(s)
            # The demo history adds bills of today's shop hours gone by to the twelve paid here.
            tally = s.app.out.wait(r"day tally of \S+ complete: \d+ bills", 10, what="today's tally")[0]
            today = int(re.search(r"complete: (\d+) bills", tally).group(1))
            mark = s.app.out.mark()
            said = len(s.app.speech.said())
            s.server.pay(1.23)
            d.wait_until(lambda: len(s.app.speech.said()) > said, 10, "the new payment announced")
            # Two pages loaded, one new on top.
            s.app.out.wait(r"list refreshed: 1 new on top, %d rows" % (min(today, 20) + 1), 10, mark,
                           "the new bill on top of the list")
            s.shot("list-after-more-and-new-bill")

    def test_midnight_move_after_more(self):
        library = d.require_faketime_library()
        with d.Session("morelist-midnight", start_server=False) as s:
            clock = d.FakeClock(s.folder, library)
            day = datetime.datetime.now().replace(hour=23, minute=59, second=30, microsecond=0)
            clock.set(day)
            s.server.env = s.app.env = clock.env()
            s.server.start()
            d.write_conf(s.appdir, s.server.domain, fetch=1, broad=1)
            self.load_page_two(s)
            mark = s.app.out.mark()
            tomorrow = (day + datetime.timedelta(days=1)).strftime("%Y-%m-%d")
            clock.set(day.replace(hour=0, minute=0, second=5) + datetime.timedelta(days=1))
            s.app.out.wait(r"url:.*api/query.*startTime=%s 00:00:00.*pageNo=1" % tomorrow, 10, mark,
                           "the list moved to the new day")
            said = len(s.app.speech.said())
            s.server.pay(2.34)
            d.wait_until(lambda: len(s.app.speech.said()) > said, 10, "the first payment of the new day")
            mark = s.app.out.mark()
            s.app.out.wait(r"url:.*api/query.*startTime=%s 00:00:00.*pageNo=1" % tomorrow, 5, mark,
                           "the new day's list refreshed")


if __name__ == "__main__":
    d.require_binaries()
    unittest.main(verbosity=2)
