"""A scripted merchant service for the end-to-end tests that need what the real one will not do:
refuse an account that was good a moment ago, end a session on request, stop answering polls.

It keeps payments in memory (each one also its day's bill), answers the four conversations in the
service's envelope and counts what it was asked. Listens on 127.0.0.1, port 0."""

import datetime
import http.server
import json
import threading
import urllib.parse

SESSION_ENDED = {"code": "1007", "msg": "登录已失效，请重新登录"}
REFUSED = {"code": "1005", "msg": "用户名或密码错误"}


class Merchant(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self):
        super().__init__(("127.0.0.1", 0), _Handler)
        self.lock = threading.Lock()
        self.payments = []  # (id, amount, created "yyyy-MM-dd hh:mm:ss")
        self.tokens = 0
        self.token = None  # the one session the service knows
        self.refuse_logins = False
        self.requests = []
        self.thread = threading.Thread(target=self.serve_forever, daemon=True)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.shutdown()
        self.server_close()
        return False

    @property
    def domain(self):
        return "http://127.0.0.1:%d" % self.server_address[1]

    def pay(self, amount, created=None):
        with self.lock:
            pid = (self.payments[-1][0] if self.payments else 100) + 1
            when = created or datetime.datetime.now()
            self.payments.append((pid, amount, when.strftime("%Y-%m-%d %H:%M:%S")))
            return pid

    def end_session(self):
        with self.lock:
            self.token = None

    def count(self, path):
        with self.lock:
            return sum(1 for p in self.requests if p == path)

    def reply(self, path, query):
        with self.lock:
            self.requests.append(path)
            if path == "/api/login":
                if self.refuse_logins:
                    return REFUSED
                self.tokens += 1
                self.token = "tok%d" % self.tokens
                newest = self.payments[-1][0] if self.payments else 100
                return {"code": "0", "msg": "", "data": {"serviceId": newest, "token": self.token, "user": {
                    "id": 1, "username": "demo", "realname": "演示"}}}
            if path == "/api/out":
                return {"code": "0", "msg": "", "data": {}}
            if query.get("token") != self.token:
                return SESSION_ENDED
            if path == "/api/broad":
                return self._feed(int(query.get("serviceId", "0")))
            if path == "/api/query":
                return self._page(query["startTime"][:10], int(query["pageNo"]), int(query["pageSize"]))
            return None

    def _feed(self, after):
        fresh = [p for p in self.payments if p[0] > after][:20]
        cursor = fresh[-1][0] if fresh else after
        # Newest first, as the real service sends them.
        return {"code": "0", "data": {"serviceId": cursor, "data": [
            {"id": p[0], "userId": 1, "amount": p[1], "balance": 0, "createdTime": p[2]}
            for p in reversed(fresh)]}}

    def _page(self, day, page, size):
        bills = [p for p in reversed(self.payments) if p[2].startswith(day)]
        chunk = bills[(page - 1) * size:page * size]
        return {"code": "0", "data": {"blance": sum(p[1] for p in self.payments), "brand": "Nuvo", "page": {
            "lastPage": page * size >= len(bills), "content": [
                {"id": p[0], "amount": p[1], "broadItemNum": 1, "broadQuantity": 1, "broadClerkName": "王",
                 "createdTime": p[2], "broadTakePays": [
                     {"artNo": "A1", "color": "红", "size": "38", "price": p[1], "quantity": 1,
                      "amount": p[1]}]} for p in chunk]}}}


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True))
        body = self.server.reply(url.path, query)
        data = json.dumps(body, ensure_ascii=False).encode() if body is not None else b""
        self.send_response(200 if body is not None else 404)
        self.send_header("Content-Type", "application/json;charset=UTF-8")
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(data)

    def log_message(self, *args):
        pass
