#!/usr/bin/env python3
"""pim-merchantd's database files handled as a careless operator would, through the real binary:
side files deleted under the running service, a crash right after, a backup restored under a
cashier's cursor, an empty or foreign file, the systemd unit's own command line.

No display: only the service, its admin subcommands and an HTTP client on 127.0.0.1."""

import json
import os
import re
import shlex
import shutil
import signal
import sqlite3
import stat
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pimdriver as d  # noqa: E402

MERCHANTD = os.environ.get("PIM_MERCHANTD", "")
UNIT = os.environ.get("PIM_MERCHANTD_UNIT", "")
USER, PASSWORD = "clerk", "pw123"


def contents(path):
    with open(path, "rb") as f:
        return f.read()


def hexed(text):
    return d.aes128_ecb_pkcs7_hex(text.encode())


class Shop:
    """One database file in a folder of its own, the service on it and its admin subcommands."""

    def __init__(self, test):
        self.folder = tempfile.mkdtemp(prefix="pim-merchantd-files-")
        test.addCleanup(shutil.rmtree, self.folder, True)
        test.addCleanup(self.kill)
        self.db = os.path.join(self.folder, "merchant.db")
        self.proc = None
        self.out = None
        self.port = 0
        self.runs = 0

    def admin(self, *args):
        r = subprocess.run([MERCHANTD] + list(args), stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           timeout=60, preexec_fn=lambda: os.umask(0o022))
        return r.returncode, r.stdout.decode(errors="replace")

    def add_account(self):
        rc, out = self.admin("add-account", "--db", self.db, "--user", USER, "--password", PASSWORD,
                             "--iterations", "1000")
        assert rc == 0, out

    def pay(self, amount="1.00"):
        """The id `pay` acknowledged, or None when it refused."""
        rc, out = self.admin("pay", "--db", self.db, "--user", USER, "--amount", amount)
        m = re.search(r"payment (\d+) added", out)
        return int(m.group(1)) if rc == 0 and m else None

    def start(self, *extra):
        self.runs += 1
        self.proc = d.spawn([MERCHANTD, "--listen", "127.0.0.1:0", "--db", self.db] + list(extra),
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, cwd=self.folder)
        self.out = d.LineReader(self.proc.stdout, "merchantd",
                                os.path.join(self.folder, "service-%d.log" % self.runs))
        line = d.wait_until(lambda: self.out.find(r"listening on 127\.0\.0\.1:\d+") or self.proc.poll() is not None,
                            20, "the service to listen")
        assert line is not True and self.proc.poll() is None, "\n".join(self.out.snapshot())
        self.port = int(re.search(r":(\d+)", line[0]).group(1))

    def stop(self, sig=signal.SIGTERM):
        self.proc.send_signal(sig)
        return self.wait_exit(15)

    def wait_exit(self, timeout):
        try:
            rc = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            return None
        self.out.thread.join(5)
        return rc

    def kill(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()

    def log(self):
        return "\n".join(self.out.snapshot())

    def get(self, path):
        with urllib.request.urlopen("http://127.0.0.1:%d%s" % (self.port, path), timeout=10) as reply:
            return json.loads(reply.read().decode())

    def login(self):
        reply = self.get("/api/login?source=%s&username=%s&password=%s" % (hexed("wotu"), hexed(USER),
                                                                          hexed(PASSWORD)))
        assert reply["code"] == "0", reply
        return reply["data"]["token"], reply["data"]["serviceId"]

    def feed(self, token, cursor):
        reply = self.get("/api/broad?token=%s&serviceId=%d" % (token, cursor))
        assert reply["code"] == "0", reply
        return reply["data"]["serviceId"], [p["id"] for p in reply["data"]["data"]]

    def stored_ids(self):
        """The payment ids in the file, read by Python's own SQLite after the service ended."""
        with sqlite3.connect(self.db) as c:
            return sorted(row[0] for row in c.execute("SELECT id FROM payments"))


class LostSideFiles(unittest.TestCase):
    """A deleted -shm or -wal under the running service: it stops at once, and every payment it or
    `pay` acknowledged is there after a restart, each id given once."""

    def run_case(self, side, end):
        shop = Shop(self)
        shop.add_account()
        shop.start()
        token, cursor = shop.login()
        acknowledged = [shop.pay() for _ in range(3)]
        cursor, announced = shop.feed(token, cursor)
        self.assertEqual(sorted(announced), sorted(acknowledged))
        os.remove(shop.db + side)
        if end == "SIGKILL":
            # A crash right after the deletion, before the service could notice.
            acknowledged.append(shop.pay("2.00"))
            shop.stop(signal.SIGKILL)
        else:
            rc = shop.wait_exit(10)
            self.assertEqual(rc, 1, "the service stops on its own, non-zero:\n" + shop.log())
            self.assertIn("%s was deleted" % (shop.db + side), shop.log())
        acknowledged += [shop.pay("3.00") for _ in range(3)]  # the service is down now
        acknowledged = [i for i in acknowledged if i is not None]
        self.assertGreaterEqual(len(acknowledged), 6)
        self.assertEqual(len(set(acknowledged)), len(acknowledged), "no id acknowledged twice")

        shop.start()
        token, _ = shop.login()
        _, ids = shop.feed(token, 0)
        self.assertEqual(sorted(ids), sorted(acknowledged), "every acknowledged payment after the restart")
        after = shop.pay("4.00")
        self.assertGreater(after, max(acknowledged), "no id given again")
        self.assertEqual(shop.stop(), 0)
        self.assertEqual(shop.stored_ids(), sorted(acknowledged + [after]))

    def test_shm_deleted_service_stops(self):
        self.run_case("-shm", "stops")

    def test_shm_deleted_then_crash(self):
        self.run_case("-shm", "SIGKILL")

    def test_wal_deleted_service_stops(self):
        self.run_case("-wal", "stops")

    def test_wal_deleted_then_crash(self):
        self.run_case("-wal", "SIGKILL")

    def test_disk_full_is_logged_and_stops(self):
        # A file system of its own that can fill up: a small tmpfs in a private mount namespace.
        if subprocess.run(["unshare", "-rm", "true"], stderr=subprocess.DEVNULL).returncode != 0:
            self.skipTest("no private mount namespace here")
        folder = tempfile.mkdtemp(prefix="pim-merchantd-full-")
        self.addCleanup(shutil.rmtree, folder, True)
        r = subprocess.run(["unshare", "-rm", sys.executable, os.path.abspath(__file__), "--full-disk", folder],
                           stdout=subprocess.PIPE, timeout=120)
        result = json.loads(r.stdout.decode().strip().splitlines()[-1])
        self.assertEqual(result["rc"], 1, "the service stops, non-zero:\n" + result["log"])
        self.assertIn("database or disk is full", result["log"])
        self.assertNotIn("no transaction is active", result["log"])
        self.assertEqual(result["stored"], sorted(result["acknowledged"]))


def full_disk(folder):
    """Inside the namespace: the shop on a 512 KB tmpfs, filled up while the service writes."""
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=512k", "tmpfs", folder], check=True)

    class Case(unittest.TestCase):
        def runTest(self):
            pass

    shop = Shop(Case())
    shop.folder = folder
    shop.db = os.path.join(folder, "merchant.db")
    shop.add_account()
    acknowledged = [shop.pay() for _ in range(2)]
    shop.start()
    free = os.statvfs(folder)
    with open(os.path.join(folder, "filler"), "wb") as filler:
        filler.write(b"\0" * max(0, free.f_bavail * free.f_frsize - 8192))
    for _ in range(200):  # each login writes a session, until the disk is full
        if shop.proc.poll() is not None:
            break
        try:
            shop.get("/api/login?source=%s&username=%s&password=%s" % (hexed("wotu"), hexed(USER), hexed(PASSWORD)))
        except OSError:
            break
    rc = shop.wait_exit(10)
    log = shop.log()
    shop.kill()
    os.remove(os.path.join(folder, "filler"))
    shop.start()
    shop.stop()
    print(json.dumps({"rc": rc, "log": log, "acknowledged": acknowledged, "stored": shop.stored_ids()}))


class RestoredBackup(unittest.TestCase):
    def test_cursor_beyond_the_newest_id_resumes_and_ids_go_on(self):
        shop = Shop(self)
        shop.add_account()
        shop.start()
        token, cursor = shop.login()
        first = [shop.pay() for _ in range(3)]
        self.assertEqual(shop.stop(), 0)
        backup = shop.db + ".backup"
        shutil.copyfile(shop.db, backup)

        shop.start()
        later = [shop.pay() for _ in range(3)]
        cursor, announced = shop.feed(token, cursor)
        self.assertEqual(sorted(announced), sorted(first + later))
        self.assertEqual(cursor, max(later))
        self.assertEqual(shop.stop(), 0)

        # The operator restores the backup; the cashier's program keeps its cursor (and session).
        shutil.copyfile(backup, shop.db)
        shop.start()
        resumed, ids = shop.feed(token, cursor)
        self.assertEqual(ids, [])
        self.assertEqual(resumed, max(first), "the cursor is brought back to the newest payment")
        new = [shop.pay() for _ in range(3)]
        self.assertGreater(min(new), max(later), "ids go on above every id ever given")
        cursor, announced = shop.feed(token, resumed)
        self.assertEqual(sorted(announced), sorted(new), "every payment after the restore is announced")
        self.assertEqual(cursor, max(new))
        self.assertEqual(shop.stop(), 0)


class DatabaseFiles(unittest.TestCase):
    def test_empty_and_foreign_files_are_refused_untouched(self):
        shop = Shop(self)
        foreign = os.path.join(shop.folder, "other.db")
        with sqlite3.connect(foreign) as c:
            c.execute("CREATE TABLE notes(text TEXT)")
        open(shop.db, "wb").close()
        for path, why in ((shop.db, "is empty"), (foreign, "is not a pim-merchantd database")):
            before = contents(path)
            for args in (["--listen", "127.0.0.1:0", "--db", path],
                         ["--listen", "127.0.0.1:0", "--db", path, "--create"],
                         ["add-account", "--db", path, "--user", USER, "--password", PASSWORD]):
                rc, out = shop.admin(*args)
                self.assertEqual(rc, 1, out)
                self.assertIn(why, out)
                self.assertEqual(contents(path), before, "the file is left as it was")

    def test_files_are_private_to_the_owner(self):
        shop = Shop(self)
        shop.add_account()  # under umask 022
        shop.start()
        shop.login()
        shop.pay()
        for name in ("", "-wal", "-shm", ".ids"):
            mode = stat.S_IMODE(os.stat(shop.db + name).st_mode)
            self.assertEqual(mode, 0o600, "%s%s is %o" % (shop.db, name, mode))
        self.assertEqual(shop.stop(), 0)

    def test_unit_never_makes_a_database(self):
        with open(UNIT, encoding="utf-8") as f:
            unit = f.read()
        command = shlex.split(re.search(r"^ExecStart=(.*)$", unit, re.M).group(1))
        self.assertNotIn("--create", command)
        prevented = re.search(r"^RestartPreventExitStatus=(.*)$", unit, re.M)
        self.assertTrue(prevented and "1" in prevented.group(1).split(), "no restart after a refusal")
        shop = Shop(self)
        shop.add_account()
        args = [MERCHANTD] + ["--db" if a == "--db" else a for a in command[1:]]
        args[args.index("--db") + 1] = shop.db
        args[args.index("--listen") + 1] = "127.0.0.1:0"
        shop.proc = d.spawn(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        shop.out = d.LineReader(shop.proc.stdout, "merchantd", os.path.join(shop.folder, "unit-1.log"))
        shop.out.wait(r"listening on", 20)
        os.remove(shop.db)
        self.assertEqual(shop.wait_exit(10), 1)
        # What Restart= would do next: the same command, on the deleted path.
        r = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=30)
        self.assertEqual(r.returncode, 1, r.stdout)
        self.assertIn(b"no database file", r.stdout)
        self.assertFalse(os.path.exists(shop.db), "no empty shop")


if __name__ == "__main__":
    if sys.argv[1:2] == ["--full-disk"]:
        full_disk(sys.argv[2])
        sys.exit(0)
    if not MERCHANTD or not os.access(MERCHANTD, os.X_OK) or not UNIT:
        print("set PIM_MERCHANTD to the built service and PIM_MERCHANTD_UNIT to its unit", file=sys.stderr)
        sys.exit(2)
    unittest.main(verbosity=2)
