#!/usr/bin/env python3
"""On a 1366x768 screen the main window fits: placed inside the screen, its list shorter, and
"加载更多" in reach of a real click. Run on a 1366x768 Xvfb screen."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pimdriver as d  # noqa: E402

SCREEN = (1366, 768)
FITTED = (1000, 768)


class SmallScreen(unittest.TestCase):
    def test_main_window_fits_and_load_more_is_reachable(self):
        with d.Session("smallscreen", fetch=3600, broad=1) as s:
            for i in range(12):  # more than a page today: "加载更多" shows
                s.server.pay(10.0 + i)
            s.app.start()
            login = d.wait_stable(d.wait_window(d.LOGIN, 30, "the login dialog"))
            mark = s.app.out.mark()
            d.click(login, d.LOGIN_SUBMIT)
            tool = d.wait_window(FITTED, 30, "the main window fitted to the screen")
            self.assertTrue(0 <= tool.x and tool.x + tool.w <= SCREEN[0], repr(tool))
            self.assertTrue(0 <= tool.y and tool.y + tool.h <= SCREEN[1], repr(tool))
            s.app.out.wait(r"url:.*api/query", 15, mark, "the first page")
            d.wait_stable(tool)
            s.shot("fitted")
            loss = d.TOOL[1] - FITTED[1]
            mark = s.app.out.mark()
            d.click(tool, (d.TOOL_MORE[0], d.TOOL_MORE[1] - loss))
            s.app.out.wait(r"url:.*api/query.*pageNo=2", 10, mark, "the next page asked for by 加载更多")


if __name__ == "__main__":
    d.require_binaries()
    unittest.main(verbosity=2)
