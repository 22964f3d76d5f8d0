#!/usr/bin/env python3
"""What the cashier relies on, end to end with a tray host: the process never ends by itself
while the main window sits in the tray, a wrong-typed feed reply replays nothing, an outage is
shown, said and logged and its payments come once each afterwards, a failing speech engine is
reported, and the popup's 查看明细 opens the bill on today's page from another day."""

import http.server
import json
import os
import re
import sys
import threading
import time
import unittest
from urllib.parse import parse_qs, urlparse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pimdriver as d  # noqa: E402

ALARM = "收款连接已中断,请检查网络"
RECOVERED = "收款连接已恢复"
TRAY_LINE = r"tray: (normal|warning) - (.*)$"
TALLY = r"今日 \d+ 笔 · 合计 ￥\d+\.\d\d$"  # the tool tip's last line


def tray_state(app, since=0):
    """The last tray state the program logged: ("warning"|"normal", tool tip with " | " between lines)."""
    lines = app.out.find(TRAY_LINE, since)
    if not lines:
        return None
    m = re.search(TRAY_LINE, lines[-1])
    return m.group(1), m.group(2)


def tray_menu_entry(s, mnemonic):
    """Opens the tray icon's menu with a right click and picks an entry by its mnemonic."""
    icon = d.wait_until(lambda: d.tray_icon(s.app.pid), 10, "the tray icon in the tray host")
    d.click_button(icon, (icon.w // 2, icon.h // 2), 3)
    # The tray menu is not found by process like the other windows; give it a moment to map.
    time.sleep(0.6)
    d.key(mnemonic)


class Trust(unittest.TestCase):
    def test_escape_on_login_dialog_ends_program(self):
        """Esc closes the login dialog as its close button does: the program ends, rather than
        run on with no window and, before the first login, no tray icon to reach it by."""
        with d.Session("login-escape") as s:
            s.app.start()
            login = d.wait_stable(d.wait_window(d.LOGIN, 30, "the login dialog"))
            d.focus(login)
            d.key("Escape")
            rc = s.app.wait_exit(15)
            self.assertEqual(rc, 0, "the program ends with status 0")

    def test_hidden_main_window_closing_dialogs_never_ends_process(self):
        with d.Session("hidden", timeout=2) as s:
            s.app.start()
            tool = s.login()
            s.app.out.wait(r"broadTimer timeout!", 10, what="the first accepted payment poll")
            d.click(tool, d.TOOL_MIN)
            d.wait_gone(d.TOOL, 10, "the main window to hide")

            # Escape on the popup, the only visible window.
            before = len(s.app.speech.said())
            s.server.pay(5.55)
            popup = d.wait_window(d.POPUP, 20, "the popup of a payment")
            d.focus(popup)
            d.key("Escape")
            d.wait_gone(d.POPUP, 10, "Escape to close the popup")
            s.server.wait_polls(2)  # still polling: fails at once if the program has ended
            self.assertTrue(s.app.alive(), "Escape on the popup leaves the program running")

            # 取消, then Escape, on the quit confirmation opened from the tray.
            for how in ("cancel", "escape"):
                tray_menu_entry(s, "q")
                confirm = d.wait_window(d.CONFIRM, 10, "the quit confirmation from the tray")
                s.shot("confirm-from-tray-%s" % how)
                if how == "cancel":
                    d.click(confirm, d.CONFIRM_CANCEL)
                else:
                    d.focus(confirm)
                    d.key("Escape")
                d.wait_gone(d.CONFIRM, 10, "the quit confirmation to close (%s)" % how)
                s.server.wait_polls(2)
                self.assertTrue(s.app.alive(), "%s on the quit confirmation leaves the program running" % how)
            self.assertIsNone(d.find_window(d.TOOL), "the main window stayed hidden")

            # Escape in the settings dialog once the main window is hidden again.
            tray_menu_entry(s, "r")
            tool = d.wait_window(d.TOOL, 10, "还 原 to bring the main window back")
            d.click(tool, d.TOOL_SETTING)
            setting = d.wait_window(d.SETTING, 10, "the settings dialog")
            d.click(tool, d.TOOL_MIN)
            d.wait_gone(d.TOOL, 10, "the main window to hide")
            d.focus(setting)
            d.key("Escape")
            d.wait_gone(d.SETTING, 10, "Escape to close the settings dialog")
            s.server.wait_polls(2)
            self.assertTrue(s.app.alive(), "Escape in the settings dialog leaves the program running")

            self.assertEqual(s.server.requests("/api/out"), [], "no logout was sent")
            s.server.pay(6.66)
            d.wait_until(lambda: d.spoken_sentence(6.66) in s.app.speech.said(), 20,
                         "announcements to go on after the closed windows")
            self.assertEqual(s.app.speech.said()[before:], [d.spoken_sentence(5.55), d.spoken_sentence(6.66)])

            # The accepted quit still ends it, with status 0.
            tray_menu_entry(s, "q")
            d.click(d.wait_window(d.CONFIRM, 10, "the quit confirmation"), d.CONFIRM_OK)
            self.assertEqual(s.app.wait_exit(15), 0)

    def test_wrong_typed_reply_replays_nothing(self):
        server = ReplayService()
        threading.Thread(target=server.serve_forever, daemon=True).start()
        try:
            with d.Session("replay", start_server=False) as s:
                d.write_conf(s.appdir, "http://127.0.0.1:%d" % server.server_address[1], timeout=2)
                s.app.start()
                s.login()
                d.wait_until(lambda: server.count("/api/broad") >= 8, 30, "eight polls")
                # The last batch announced: three more polls, at 1 s each, outlast it.
                d.wait_until(lambda: server.count("/api/broad") >= 11, 30, "three more polls")
                said = s.app.speech.said()
                self.assertEqual(said, [d.spoken_sentence(33.33, "Kelo")],
                                 "only the payment made after login, never the morning's history")
                cursors = [parse_qs(urlparse(p).query).get("serviceId", [""])[0]
                           for p in server.paths() if p.startswith("/api/broad")]
                self.assertNotIn("0", cursors, "the cursor never went back to 0")
                self.assertEqual(cursors[:4], ["100", "100", "100", "100"])
                self.assertEqual(len(s.app.out.find(r"Warning:.*fetch serviceId invalid")), 2,
                                 "each refused reply logged as a warning")
                self.assertEqual(len(s.app.out.find(r"Warning:.*fetch payment \d skipped")), 4,
                                 "each element that is no payment logged")
                s.shot("main-after-replay-reply")
        finally:
            server.shutdown()
            server.server_close()

    def test_outage_warned_said_logged_then_each_payment_once(self):
        outage_seconds = float(os.environ.get("PIM_E2E_OUTAGE_SECONDS", "40"))
        with d.Session("outage-alarm", timeout=2, extra={"base": {"alarm": "3"}}) as s:
            os.makedirs(os.path.join(s.appdir, "log"))  # the daily log's folder
            s.app.start()
            tool = s.login()
            s.app.out.wait(r"broadTimer timeout!", 10, what="the first accepted payment poll")
            self.assertEqual(tray_state(s.app)[0], "normal")
            before = len(s.app.speech.said())
            s.server.pay(1.11)
            d.wait_until(lambda: len(s.app.speech.said()) > before, 20, "the payment before the outage")
            self.assertFalse(d.alarm_strip_shown(tool))

            since = s.app.out.mark()
            s.server.stop()
            down = time.monotonic()
            for a in (2.22, 3.33):
                s.server.pay(a)
            d.wait_until(lambda: (tray_state(s.app, since) or ("",))[0] == "warning", 15, "the tray's warning")
            state, tip = tray_state(s.app, since)
            # The trouble first, today's tally under it.
            self.assertRegex(tip, r"^收款连接中断 \(自 \d\d:\d\d\) \| " + TALLY)
            self.assertGreaterEqual(time.monotonic() - down, 2.5, "no alarm before base/alarm seconds")
            d.wait_until(lambda: d.alarm_strip_shown(tool), 5, "the red strip under the title")
            s.shot("main-outage-strip")
            icon = d.tray_icon(s.app.pid)
            if icon:  # hovering shows the tool tip, for the screenshot
                d.xdotool("mousemove", "--sync", str(icon.x + icon.w // 2), str(icon.y + icon.h // 2))
                time.sleep(1.5)
                s.shot("tray-outage-tooltip")
            while time.monotonic() - down < outage_seconds:
                time.sleep(0.5)
            self.assertTrue(d.alarm_strip_shown(tool), "the strip stays while the outage lasts")
            self.assertEqual(s.app.speech.said()[before:], [d.spoken_sentence(1.11), ALARM],
                             "the outage said once, nothing else announced while down")

            back = s.app.out.mark()
            s.server.start()
            # One reply brings both: the first in the short form of a rush, the last in full.
            expected = [RECOVERED, d.short_sentence(2.22), d.spoken_sentence(3.33)]
            d.wait_until(lambda: len(s.app.speech.said()) >= before + 2 + len(expected), 30,
                         "the recovery and the outage's payments")
            s.server.wait_polls(3)  # more polls: nothing twice
            said = s.app.speech.said()[before + 2:]
            self.assertEqual(said[0], RECOVERED, "the recovery is said first")
            self.assertEqual(said[1:], expected[1:], "each payment of the outage once, in order")
            state, tip = tray_state(s.app, back)
            self.assertEqual(state, "normal")
            self.assertRegex(tip, r"^Kelo收款小工具 V1\.0 \| " + TALLY)
            d.wait_until(lambda: not d.alarm_strip_shown(tool), 5, "the strip to go")
            s.shot("main-after-recovery")

            log = d.daily_log(s.appdir)
            alarm = [l for l in log if "feed outage alarm" in l]
            over = [l for l in log if "feed outage over" in l]
            self.assertEqual(len(alarm), 1, "the alarm in the daily log")
            self.assertEqual(len(over), 1, "the recovery in the daily log")
            self.assertRegex(alarm[0], r"last error: fetch err: \d+")
            self.assertRegex(over[0], r"at \d{4}-\d\d-\d\d \d\d:\d\d:\d\d failing since")

    def test_failing_engine_reported_until_it_speaks(self):
        with d.Session("engine-fails", timeout=2) as s:
            flag = os.path.join(s.folder, "engine-fails")
            os.makedirs(os.path.join(s.appdir, "log"))  # the daily log's folder
            s.app.start({"PIM_TTS_FAIL_FILE": flag})
            tool = s.login()
            s.app.out.wait(r"broadTimer timeout!", 10, what="the first accepted payment poll")
            open(flag, "w").close()
            since = s.app.out.mark()
            s.server.pay(7.77)
            d.wait_until(lambda: "fail " + d.spoken_sentence(7.77) in s.app.speech.lines(), 20,
                         "the engine to fail the announcement")
            d.wait_until(lambda: (tray_state(s.app, since) or ("", ""))[1].startswith("语音不可用: "), 10,
                         "the tray's tool tip to tell")
            d.click(tool, d.TOOL_SETTING)
            setting = d.wait_stable(d.wait_window(d.SETTING, 10, "the settings dialog"))
            d.click(setting, (40, 50 + 14))  # the 语音 tab
            d.wait_stable(setting)
            # Below the 试播 button (its orange icon's rim on the dark focus frame reads as red).
            red = lambda: sum(1 for row in d.pixels(setting.x + 10, setting.y + 355, 300, 90)
                              for p in row if d.is_red(p))
            d.wait_until(lambda: red() > 50, 5, "语音不可用 on the voice tab")
            s.shot("settings-voice-unavailable")
            self.assertTrue(any("语音不可用" in l for l in d.daily_log(s.appdir)), "in the daily log")

            os.remove(flag)
            s.server.pay(8.88)
            d.wait_until(lambda: d.spoken_sentence(8.88) in s.app.speech.said(), 20, "speech back")
            d.wait_until(lambda: re.match(r"^Kelo收款小工具 V1\.0 \| " + TALLY,
                                          (tray_state(s.app, since) or ("", ""))[1]), 10,
                         "the tray's tool tip to clear")
            s.shot("settings-voice-back")
            d.wait_until(lambda: red() == 0, 5, "the voice tab's warning to go")

    def test_popup_detail_from_another_day_opens_todays_bill(self):
        with d.Session("detail-other-day", timeout=2) as s:
            s.app.start()
            tool = s.login()
            s.app.out.wait(r"broadTimer timeout!", 10, what="the first accepted payment poll")
            since = s.app.out.mark()
            windows = len(d.windows_of(s.app.pid))
            d.click(tool, d.TOOL_DATE)
            d.wait_until(lambda: len(d.windows_of(s.app.pid)) > windows, 10, "the calendar to pop up")
            d.key("Left", "Return")
            yesterday = time.strftime("%Y-%m-%d", time.localtime(time.time() - 86400))
            s.app.out.wait(r"url:.*/api/query.*startTime=%s" % yesterday, 10, since, "the previous day")
            d.wait_stable(tool)
            s.server.pay(9.99)
            popup = d.wait_window(d.POPUP, 20, "the popup")
            since = s.app.out.mark()
            d.click(popup, d.POPUP_DETAIL)
            today = time.strftime("%Y-%m-%d")
            s.app.out.wait(r"url:.*/api/query.*startTime=%s.*pageNo=1" % today, 10, since, "today's first page")
            # The new payment is the newest bill: first in today's list, and opened.
            d.wait_until(lambda: d.expanded_bill(tool) == 0, 10, "the popup's bill to open")
            s.shot("main-detail-from-other-day")


# ---- the scripted service of the replay test ----

LOGIN = json.dumps({"code": "0", "msg": "", "data": {"serviceId": 100, "token": "tok",
                                                     "user": {"id": 1, "username": "demo"}}}).encode()
PAGE = json.dumps({"code": "0", "data": {"blance": 1.0, "brand": "Kelo", "page": {"lastPage": True,
                                                                                  "content": []}}}).encode()
HISTORY = json.dumps({"code": "0", "data": {"serviceId": 102, "data": [
    {"id": 1, "userId": 1, "amount": 11.11, "createdTime": "2026-01-01 08:00:00"},
    {"id": 2, "userId": 1, "amount": 22.22, "createdTime": "2026-01-01 08:30:00"}]}}).encode()
NEW = json.dumps({"code": "0", "data": {"serviceId": 103, "data": [
    {"id": "7", "amount": 5}, {"id": 8}, {"id": 9, "amount": 0}, 3,
    {"id": 103, "userId": 1, "amount": 33.33, "createdTime": "2026-01-01 10:00:00"}]}}).encode()


class ReplayService(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self):
        super().__init__(("127.0.0.1", 0), ReplayHandler)
        self.lock = threading.Lock()
        self.requests = []

    def paths(self):
        with self.lock:
            return list(self.requests)

    def count(self, prefix):
        return sum(1 for p in self.paths() if p.startswith(prefix))

    def reply(self, path):
        with self.lock:
            self.requests.append(path)
            polls = sum(1 for p in self.requests if p.startswith("/api/broad"))
        if path.startswith("/api/login"):
            return LOGIN
        if path.startswith("/api/query"):
            return PAGE
        if path.startswith("/api/out"):
            return b'{"code":"0"}'
        cursor = parse_qs(urlparse(path).query).get("serviceId", [""])[0]
        if cursor == "0":
            return HISTORY  # what a rewound cursor brings back: the morning, before login
        if polls == 1:
            return b'{"code":"0","data":{"serviceId":100,"data":[]}}'
        if polls == 2:
            return b'{"code":"0","data":{"serviceId":"x","data":{"a":1}}}'
        if polls == 3:
            return b'{"code":"0","data":{"data":[]}}'
        if polls == 4:
            return NEW
        return b'{"code":"0","data":{"serviceId":103,"data":[]}}'


class ReplayHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def do_GET(self):
        body = self.server.reply(self.path)
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


if __name__ == "__main__":
    d.require_binaries()
    unittest.main(verbosity=2)
