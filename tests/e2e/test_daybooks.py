#!/usr/bin/env python3
"""The day's books in the real program against the real service: Ctrl+E saves the day shown
through the save dialog (Qt's own, typed into with real keys) as a workbook that openpyxl reads back
with the service's own figures; and under a fake wall clock (libfaketime) that crosses the closing
hour, the day's summary is said once, after the payments still waiting."""

import datetime
import os
import re
import sqlite3
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pimdriver as d  # noqa: E402
from pimdriver import FakeClock, require_faketime_library  # noqa: E402

import openpyxl  # noqa: E402  (python3-openpyxl)


def day_of_service(db, day):
    """(bills, lines) of the demo account on `day`, read straight from the service's database."""
    con = sqlite3.connect("file:%s?mode=ro" % db, uri=True)
    try:
        bills = con.execute(
            "SELECT b.id, b.amount_cents, b.item_num, b.quantity, b.clerk_name, b.created_time FROM bills b "
            "JOIN accounts a ON a.id = b.account_id WHERE a.username = ? AND b.created_time LIKE ? "
            "ORDER BY b.created_time, b.id", (d.DEMO_USER, day + "%")).fetchall()
        lines = {}
        for bill_id, art, colour, size, price, qty, amount in con.execute(
                "SELECT bill_id, art_no, color, size, price_cents, quantity, amount_cents FROM bill_lines "
                "ORDER BY bill_id, line_no"):
            lines.setdefault(bill_id, []).append((art, colour, size, price, qty, amount))
        return bills, lines
    finally:
        con.close()


def yuan_text(cents):
    text = ("%.2f" % (cents / 100.0)).rstrip("0").rstrip(".")
    return text or "0"


def logged(appdir, pattern, timeout, what):
    """The daily log's lines (info and above, where the program records what it did) matching."""
    rx = re.compile(pattern)
    return d.wait_until(lambda: [l for l in d.daily_log(appdir) if rx.search(l)], timeout, what)


def focus_on(wid):
    """Gives a window the keyboard (no window manager does it) and waits until it has it."""
    def focused():
        d.xdotool("windowfocus", "--sync", wid, check=False)
        return d.xdotool("getwindowfocus", check=False).strip() == wid
    d.wait_until(focused, 10, "the keyboard focus on window %s" % wid, 0.2)


def window_named(name, timeout=20):
    def find():
        r = d.xdotool("search", "--onlyvisible", "--name", name, check=False)
        return r.split()
    return d.wait_until(find, timeout, "the window %s" % name)[0]


class DayBooks(unittest.TestCase):
    def test_export_by_ctrl_e_reads_back_with_the_service_figures(self):
        with d.Session("export", fetch=1, broad=1) as s:
            for i in range(23):  # three pages today, whatever the hour
                s.server.pay(10 + i * 1.37)
            home = os.path.join(s.folder, "home")
            docs = os.path.join(home, "Documents")
            os.makedirs(docs)
            os.makedirs(os.path.join(s.appdir, "log"))  # the daily log's folder
            s.app.start({"HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config")})
            tool = s.login()
            today = datetime.date.today().isoformat()
            s.app.out.wait(r"day tally of %s complete" % today, 30, what="today's tally")

            d.focus(tool)
            d.key("ctrl+e")
            dialog = window_named("导出收款明细")
            s.shot("export-dialog")
            # The dialog opens in the documents folder with the day's name chosen: Enter saves there.
            focus_on(dialog)
            d.key("Return")
            path = os.path.join(docs, "收款明细-%s.xlsx" % today)
            logged(s.appdir, r"exported \d+ bills of %s to " % today, 30, "the export")
            self.assertTrue(os.path.isfile(path), "the workbook in the documents folder: %s" % os.listdir(docs))
            self.assertEqual(os.listdir(docs), [os.path.basename(path)], "nothing else left in the folder")

            bills, lines = day_of_service(s.server.db, today)
            self.assertGreaterEqual(len(bills), 23)
            book = openpyxl.load_workbook(path)
            sheet = book.active
            self.assertEqual(sheet.freeze_panes, "A2")
            header = [c.value for c in sheet[1]]
            self.assertEqual(header[:6], ["时间", "金额", "件数", "数量", "店员", "货号"])
            rows = list(sheet.iter_rows(min_row=2, values_only=False))
            total = rows[-1]
            body = rows[:-1]
            bill_rows = [r for r in body if r[0].value is not None]
            self.assertEqual(len(bill_rows), len(bills))
            line_count = 0
            for row, (bill_id, cents, items, qty, clerk, created) in zip(bill_rows, bills):
                self.assertIsInstance(row[0].value, datetime.datetime)
                self.assertEqual(row[0].value.strftime("%Y-%m-%d %H:%M:%S"), created)
                self.assertIsInstance(row[1].value, (int, float))
                self.assertEqual(round(row[1].value * 100), cents)
                self.assertIn("￥", row[1].number_format)
                self.assertEqual((row[2].value, row[3].value, row[4].value), (items, qty, clerk))
                line_count += len(lines.get(bill_id, []))
            self.assertEqual(len(body) - len(bill_rows), line_count, "one row per detail line")
            first_line = body[1]
            bill_id = bills[0][0]
            art, colour, size, price, qty, amount = lines[bill_id][0]
            self.assertEqual([c.value for c in first_line[5:8]], [art, colour, size])
            self.assertEqual(round(first_line[8].value * 100), price)
            self.assertEqual(first_line[9].value, qty)
            self.assertEqual(round(first_line[10].value * 100), amount)

            self.assertTrue(str(total[0].value).startswith("合计"))
            self.assertEqual(total[1].value, "=SUM(B2:B%d)" % (len(rows)))
            cached = openpyxl.load_workbook(path, data_only=True).active.cell(row=len(rows) + 1, column=2).value
            expected = sum(b[1] for b in bills)
            self.assertEqual(round(cached * 100), expected)
            self.assertEqual(round(sum(r[1].value for r in bill_rows) * 100), expected)

    def test_summary_said_once_after_closing_behind_waiting_payments(self):
        library = require_faketime_library()
        today = datetime.date.today()
        with d.Session("closing", start_server=False) as s:
            clock = FakeClock(s.folder, library)
            clock.set(datetime.datetime.combine(today, datetime.time(18, 59, 0)))
            env = clock.env()
            s.server.env = env
            s.server.start()
            d.write_conf(s.appdir, s.server.domain, fetch=1, broad=8,
                         extra={"base": {"open": "9", "close": "18"}})
            for amount in (12.5, 30):
                s.server.pay(amount)
            s.app.env = env
            os.makedirs(os.path.join(s.appdir, "log"))  # the daily log's folder
            s.app.start()
            s.login()
            s.app.out.wait(r"day tally of %s complete" % today.isoformat(), 30, what="today's tally")
            # Three payments fetched before closing; their announcements, eight seconds apart, run
            # past the closing hour.
            clock.set(datetime.datetime.combine(today, datetime.time(18, 59, 45)))
            for amount in (1.11, 2.22, 3.33):
                s.server.pay(amount)
            line = logged(s.appdir, r"day summary: ", 60, "the day's summary")[0]
            bills, _ = day_of_service(s.server.db, today.isoformat())
            expected = "今日收款%d笔,合计%s元" % (len(bills), yuan_text(sum(b[1] for b in bills)))
            self.assertTrue(line.endswith(expected), line)
            d.wait_until(lambda: expected in s.app.speech.said(), 10, "the summary said")
            said = s.app.speech.said()
            position = said.index(expected)
            # In full or in the rush's short form: each payment's amount before the summary.
            for amount in (1.11, 2.22, 3.33):
                self.assertIn(d.amount_text(amount), d.announced_amounts(said[:position]),
                              "every payment before the summary")
            d.wait_window(d.POPUP, 10, "the popup with the summary")
            # Polls go on after closing (every second): the summary is not said again.
            mark = s.app.out.mark()
            d.wait_until(lambda: len(s.app.out.find(r"fetchTimer timeout!", mark)) >= 5, 30, "five more polls")
            self.assertEqual(s.app.speech.said().count(expected), 1)


if __name__ == "__main__":
    d.require_binaries()
    unittest.main(verbosity=2)
