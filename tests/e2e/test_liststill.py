#!/usr/bin/env python3
"""The bill list stays still under the cashier's hand: bills arrive while the list is scrolled,
and a real click on a row's "查看明细" opens the row it was aimed at."""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pimdriver as d  # noqa: E402

ROW = 60  # a collapsed bill
DETAIL = (870 + 91 // 2, 10 + 31 // 2)  # "查看明细" inside a bill
SCROLLBAR = 30  # the right edge of the list: the scroll bar rightly changes as the list grows


def rows_of(tool, height=None):
    lx, ly, lw, lh = d.TOOL_LIST
    return [row[:lw - SCROLLBAR] for row in d.pixels(tool.x + lx, tool.y + ly, lw, height or lh)]


def first_white(tool, column):
    """The y inside the list of the first pure white pixel down a column: an open bill's table."""
    lx, ly, _, lh = d.TOOL_LIST
    for y, row in enumerate(d.pixels(tool.x + lx + column, tool.y + ly, 1, lh)):
        if min(row[0]) >= 253:
            return y
    return None


class ListStill(unittest.TestCase):
    def test_click_lands_on_the_aimed_row_while_bills_arrive(self):
        with d.Session("liststill", fetch=1, broad=1) as s:
            ids = {}  # amount -> bill id (a bill carries its payment's id)
            for i in range(12):  # more than a page today, whatever the hour
                amount = 10.0 + i
                ids[amount] = int(re.search(r"payment (\d+) added", s.server.pay(amount)).group(1))
            s.app.start()
            tool = s.login()
            lx, ly, lw, lh = d.TOOL_LIST
            s.app.out.wait(r"broadTimer timeout!", 10, what="the first accepted poll")
            # One notch of the wheel down: the list is no longer at its top.
            d.xdotool("mousemove", "--sync", str(tool.x + lx + 300), str(tool.y + ly + 300))
            d.xdotool("click", "5")
            d.wait_stable(tool)
            before = rows_of(tool)
            self.assertIsNone(first_white(tool, 230), "the open first bill is scrolled out of sight")

            said = len(s.app.speech.said())
            s.server.pay(1.23)
            s.server.pay(4.56)
            d.wait_until(lambda: len(s.app.speech.said()) >= said + 2, 20, "the two new payments announced")
            mark = s.app.out.mark()
            s.app.out.wait(r"url:.*api/query", 10, mark, "one more refresh after them")
            d.wait_stable(tool)
            s.shot("list-after-new-bills")
            after = rows_of(tool)
            moved = sum(1 for a, b in zip(before, after) if a != b)
            self.assertEqual(moved, 0, "%d pixel rows of the list changed while bills arrived" % moved)

            # Newest first, one notch down: the rows on screen begin with the second newest of
            # the first twelve (21.00, 20.00, ...); aim at the second of them, 19.00, where its
            # button was before the new bills came.
            mark = s.app.out.mark()
            d.click(tool, (lx + 1 + DETAIL[0], ly + 4 + ROW + DETAIL[1]))
            line = s.app.out.wait(r"bill opened by the cashier: \d+", 5, mark, "the click to open a bill")[0]
            s.shot("list-after-click")
            opened = int(re.search(r"cashier: (\d+)", line).group(1))
            self.assertEqual(opened, ids[19.0], "the bill opened is the one aimed at")


if __name__ == "__main__":
    d.require_binaries()
    unittest.main(verbosity=2)
