#!/usr/bin/env python3
"""Malformed, truncated and wrong-typed replies from a scripted service: the real program takes
them all without crashing, keeps working, and loses nothing from conf.ini."""

import http.server
import json
import os
import socket
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pimdriver as d  # noqa: E402

GOOD_LOGIN = json.dumps({"code": "0", "msg": "", "data": {
    "serviceId": 100, "token": "tok&en=#x y", "user": {"id": 1, "username": "demo", "realname": "演示"}}}).encode()
EMPTY_FEED = b'{"code":"0","data":{"serviceId":100,"data":[]}}'
LAST_FEED = json.dumps({"code": "0", "data": {"serviceId": 101, "data": [
    {"id": 101, "userId": 1, "amount": 9.99, "balance": 1.0, "createdTime": "2026-01-01 10:00:00"}]}}).encode()
GOOD_PAGE = json.dumps({"code": "0", "data": {"blance": 1.5, "brand": "Kelo", "page": {"lastPage": True, "content": [
    {"id": 7, "amount": 12.5, "broadItemNum": 1, "broadQuantity": 2, "broadClerkName": "王",
     "createdTime": "2026-01-01 09:00:00", "broadTakePays": [
         {"artNo": "A1", "color": "红", "size": "38", "price": 6.25, "quantity": 2, "amount": 12.5}]}]}}}).encode()

# (status, body, how): how = "send" a normal reply, "truncate" (promise more than is sent, then
# close), "hang" (answer nothing until the client gives up).
BAD = [
    (200, b"", "send"),
    (200, b'{"code":"0","data":', "send"),
    (200, b'{"code":"0","data":{"serviceId":1', "truncate"),
    (200, b"[]", "send"),
    (200, b"null", "send"),
    (200, b'{"code":0,"msg":5,"data":{"serviceId":"x","data":{"id":1},"token":7,"user":[]}}', "send"),
    (200, b'{"code":"0","data":{"serviceId":1e400,"blance":"much","brand":5,"page":[],'
          b'"data":[{"id":1e300,"amount":"abc","createdTime":5}]}}', "send"),
    (200, b'{"code":"0","data":{"serviceId":2147483648,"data":[null,1,"x",[],{}],'
          b'"page":{"lastPage":"yes","content":[null,1,{"id":"7","broadTakePays":{"a":1}},'
          b'{"broadTakePays":[null,{"price":"1","quantity":1.5}]}]}}}', "send"),
    (200, b"\xff\xfe\x00garbage\x80", "send"),
    (200, b'{"code":"0","data":{"data":[{"id":55,"createdTime":"\xc3\x28\xff"}]}}', "send"),
    (200, b"[" * 20000, "send"),
    (200, b'{"code":"0","msg":"' + b"a" * 400000 + b'","data":{}}', "send"),
    (200, b'{"code":"1001","msg":"\xe9\x94\x99"}', "send"),
    (500, b"<html>boom</html>", "send"),
    (302, b"", "send"),
    (200, b"", "hang"),
]


class Scripted(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self):
        super().__init__(("127.0.0.1", 0), Handler)
        self.lock = threading.Lock()
        self.requests = []
        # Five refusals: bad JSON, no token, an error code without text, HTTP 500, no code at all.
        self.login_script = [BAD[1], (200, b'{"code":"0","data":{"serviceId":1,"user":{}}}', "send"),
                             (200, b'{"code":"500"}', "send"), BAD[13], BAD[3]]
        self.feed_script = list(BAD)
        self.query_script = list(reversed(BAD))
        self.stop_hanging = threading.Event()

    def next_reply(self, path):
        with self.lock:
            self.requests.append(path)
            if path.startswith("/api/login"):
                return self.login_script.pop(0) if self.login_script else (200, GOOD_LOGIN, "send")
            if path.startswith("/api/broad"):
                if self.feed_script:
                    return self.feed_script.pop(0)
                return (200, LAST_FEED if self.count("/api/broad") % 3 == 0 else EMPTY_FEED, "send")
            if path.startswith("/api/query"):
                return self.query_script.pop(0) if self.query_script else (200, GOOD_PAGE, "send")
            if path.startswith("/api/out"):
                return (200, b'{"code":"0","msg":"","data":{}}', "send")
            return (404, b"", "send")

    def count(self, prefix):
        return sum(1 for p in self.requests if p.startswith(prefix))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def do_GET(self):
        status, body, how = self.server.next_reply(self.path)
        if how == "hang":
            self.server.stop_hanging.wait(10)
            return
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body) + (100 if how == "truncate" else 0)))
        if status == 302:
            self.send_header("Location", "http://127.0.0.1:1/elsewhere")
        self.end_headers()
        self.wfile.write(body)
        if how == "truncate":
            self.wfile.flush()
            self.connection.shutdown(socket.SHUT_RDWR)


class Malformed(unittest.TestCase):
    def test_bad_replies_no_crash_conf_kept(self):
        server = Scripted()
        threading.Thread(target=server.serve_forever, daemon=True).start()
        try:
            with d.Session("malformed", timeout=2, start_server=False) as s:
                d.write_conf(s.appdir, "http://127.0.0.1:%d" % server.server_address[1], timeout=2)
                conf_before = d.read_conf(s.appdir)
                s.app.start()
                login = d.wait_stable(d.wait_window(d.LOGIN, 30, "the login dialog"))
                # Five bad login replies, each refused with a text in the dialog, then a good one.
                for attempt in range(6):
                    served = server.count("/api/login")
                    since = s.app.out.mark()
                    d.click(login, d.LOGIN_SUBMIT)
                    d.wait_until(lambda: server.count("/api/login") > served, 10, "login request %d" % attempt)
                    d.wait_until(lambda: d.find_window(d.TOOL) or s.app.out.find(r"login refused:", since), 15,
                                 "the program to settle login reply %d" % attempt)
                    if attempt == 1:
                        s.shot("login-bad-reply")
                    if d.find_window(d.TOOL):
                        break
                    self.assertTrue(s.app.alive(), "alive after bad login reply %d" % attempt)
                d.wait_window(d.TOOL, 15, "the main window after the good login")
                self.assertEqual(server.count("/api/login"), 6, "five refusals, then the login")
                # Every bad feed and query reply, then good ones again.
                d.wait_until(lambda: not server.feed_script and not server.query_script, 60,
                             "the scripted bad replies to be served")
                server.stop_hanging.set()
                before = len(s.app.speech.said())
                d.wait_until(lambda: d.spoken_sentence(9.99, "Kelo") in s.app.speech.said()[before:], 30,
                             "a good payment announced after all the bad replies")
                polls = server.count("/api/broad")
                # The scripted service repeats that payment every third poll.
                d.wait_until(lambda: server.count("/api/broad") >= polls + 4, 30, "four more polls")
                self.assertEqual(s.app.speech.said().count(d.spoken_sentence(9.99, "Kelo")), 1,
                                 "a payment id is announced once however often it is reported")
                self.assertTrue(s.app.alive())
                s.shot("main-after-bad-replies")
                self.assertEqual(d.read_conf(s.appdir), conf_before, "conf.ini keeps every key and value")
                tool = d.find_window(d.TOOL)
                d.click(tool, d.TOOL_CLOSE)
                d.click(d.wait_window(d.CONFIRM, 10, "the quit confirmation"), d.CONFIRM_OK)
                self.assertEqual(s.app.wait_exit(15), 0)
                self.assertEqual(d.read_conf(s.appdir), conf_before, "conf.ini unchanged at exit")
                log = "\n".join(s.app.out.snapshot())
                # Neither as sent nor percent-encoded as it stands in a request URL.
                for form in ("tok&en", "tok%26en", "tok%26en%3D%23x%20y"):
                    self.assertNotIn(form, log, "the token never reaches the log")
        finally:
            server.stop_hanging.set()
            server.shutdown()
            server.server_close()


if __name__ == "__main__":
    d.require_binaries()
    unittest.main(verbosity=2)
