#!/usr/bin/env python3
"""The real speech-dispatcher left without its voice modules (as Ctrl+C in the terminal that first
started them leaves it): the program finds it at start and during the day, ends that daemon so
that a fresh one speaks, and says so in the day's log.

Runs its own speech-dispatcher (espeak-ng module, libao output: no sound device is needed for the
daemon to report the start and end of speech) in a private XDG_RUNTIME_DIR; every daemon and
module it saw there is ended at the end."""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pimdriver as d  # noqa: E402

SPEECHD_CONF = """LogLevel 4
LogDir "default"
AudioOutputMethod "libao"
AddModule "espeak-ng" "sd_espeak-ng" "espeak-ng.conf"
DefaultModule espeak-ng
Timeout 120
"""


def state(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except (FileNotFoundError, ProcessLookupError, IndexError):
        return None


def running(pid):
    return state(pid) not in (None, "Z", "X")


def program(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return os.path.basename(f.read().split(b"\0")[0].decode(errors="replace"))
    except (FileNotFoundError, ProcessLookupError):
        return ""


class Speechd:
    """A private speech-dispatcher world: runtime and configuration folders of its own."""

    def __init__(self, root):
        self.runtime = os.path.join(root, "run")
        os.makedirs(self.runtime, mode=0o700)
        conf = os.path.join(root, "config", "speech-dispatcher")
        os.makedirs(conf)
        with open(os.path.join(conf, "speechd.conf"), "w") as f:
            f.write(SPEECHD_CONF)
        self.env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime, XDG_CONFIG_HOME=os.path.join(root, "config"))
        self.env.pop("SPEECHD_ADDRESS", None)
        self.seen = set()

    def pidfile(self):
        return os.path.join(self.runtime, "speech-dispatcher", "pid", "speech-dispatcher.pid")

    def daemon(self):
        """The daemon the pid file names while it runs, else None."""
        try:
            with open(self.pidfile()) as f:
                pid = int(f.read().strip())
        except (FileNotFoundError, ValueError):
            return None
        if running(pid) and program(pid) == "speech-dispatcher":
            self.seen.add(pid)
            return pid
        return None

    def modules(self, daemon):
        """Running sd_* processes reading a pipe the daemon holds."""
        def pipes(pid, fds=None):
            out = set()
            try:
                for fd in fds or os.listdir("/proc/%d/fd" % pid):
                    try:
                        target = os.readlink("/proc/%d/fd/%s" % (pid, fd))
                    except OSError:
                        continue
                    if target.startswith("pipe:"):
                        out.add(target)
            except OSError:
                pass
            return out
        held = pipes(daemon)
        found = []
        for entry in os.listdir("/proc"):
            if entry.isdigit() and program(int(entry)).startswith("sd_") and running(int(entry)):
                if pipes(int(entry), ["0"]) & held:
                    found.append(int(entry))
        self.seen.update(found)
        return found

    def say_from_a_terminal(self):
        """spd-say in a process group of its own, as a terminal runs it; returns the group."""
        proc = subprocess.Popen(["spd-say", "-w", "你好"], env=self.env, start_new_session=True,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        proc.wait(30)
        return proc.pid

    def spoken(self):
        """How many pieces of synthesised speech the daemons of this folder have passed to audio
        (the log is appended to by every daemon)."""
        return self.log_text().count("samples to audio")

    def log_text(self):
        path = os.path.join(self.runtime, "speech-dispatcher", "log", "speech-dispatcher.log")
        try:
            with open(path, encoding="utf-8", errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def ours(self, pid):
        """Whether a process belongs to this folder's speech-dispatcher: the daemon names its socket
        here, its modules inherit the runtime folder."""
        try:
            with open("/proc/%d/environ" % pid, "rb") as f:
                return ("XDG_RUNTIME_DIR=%s" % self.runtime).encode() in f.read().split(b"\0")
        except OSError:
            return False

    def end_all(self):
        """Ends every daemon and module of this folder, also one started after the last look."""
        pids = set(self.seen) | {int(e) for e in os.listdir("/proc") if e.isdigit()}
        for pid in pids:
            name = program(pid)
            if running(pid) and (name == "speech-dispatcher" or name.startswith("sd_")) and self.ours(pid):
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass


@unittest.skipUnless(shutil.which("speech-dispatcher") and shutil.which("spd-say")
                     and os.path.exists("/usr/lib/speech-dispatcher-modules/sd_espeak-ng"),
                     "speech-dispatcher with its espeak-ng module is not installed")
class SpeechdMends(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="pim-e2e-speechd-")
        self.speechd = Speechd(self.root)

    def tearDown(self):
        self.speechd.end_all()
        shutil.rmtree(self.root, ignore_errors=True)

    def lingering_daemon_without_modules(self):
        group = self.speechd.say_from_a_terminal()
        daemon = d.wait_until(self.speechd.daemon, 20, "the daemon spd-say started")
        self.assertTrue(self.speechd.modules(daemon), "the daemon has its voice module")
        os.killpg(group, signal.SIGINT)  # Ctrl+C in that terminal
        d.wait_until(lambda: not self.speechd.modules(daemon), 10, "the modules ended with the terminal")
        self.assertEqual(self.speechd.daemon(), daemon, "the daemon lingers")
        return daemon

    def test_found_at_start_and_during_the_day(self):
        stale = self.lingering_daemon_without_modules()
        with d.Session("speechd", extra={"base": {"engine": "speechd"}, "user": {"autologin": "1"}}) as s:
            os.makedirs(os.path.join(s.appdir, "log"))  # the day's log goes where the folder exists
            s.app.start(extra_env={"XDG_RUNTIME_DIR": self.speechd.runtime,
                                   "XDG_CONFIG_HOME": self.speechd.env["XDG_CONFIG_HOME"]})
            # At start: no question, the daemon ended, a fresh one with its module, all in the log.
            d.wait_window(d.TOOL, 60, "the main window (no speech question, logged in alone)")
            self.assertFalse(running(stale), "the daemon without modules was ended")
            fresh = d.wait_until(self.speechd.daemon, 20, "a fresh daemon")
            self.assertNotEqual(fresh, stale)
            self.assertTrue(self.speechd.modules(fresh), "the fresh daemon has its voice module")
            logged = [l for l in d.daily_log(s.appdir) if "speech-dispatcher (pid %d)" % stale in l]
            self.assertTrue(logged and "speech works again" in logged[0], "the day's log says what was done")
            s.server.wait_polls(1)
            spoken = self.speechd.spoken()
            s.server.pay(1.5)
            d.wait_until(lambda: self.speechd.spoken() > spoken, 30, "the payment synthesised")
            s.shot("speech-mended-at-start")

            # During the day: the fresh daemon's modules end (as if killed); the next payment
            # finds no start of speech, the daemon is ended and the sentence said by a fresh one.
            for module in self.speechd.modules(fresh):
                os.kill(module, signal.SIGKILL)
            d.wait_until(lambda: not self.speechd.modules(fresh), 10, "the modules gone")
            spoken = self.speechd.spoken()
            s.server.pay(2.5)
            d.wait_until(lambda: [l for l in d.daily_log(s.appdir) if "speech went silent: speech-dispatcher (pid %d)"
                                  % fresh in l], 40, "the silence found and logged")
            third = d.wait_until(lambda: self.speechd.daemon() not in (None, fresh) and self.speechd.daemon(), 20,
                                 "a third daemon")
            d.wait_until(lambda: self.speechd.modules(third), 20, "its voice module")
            d.wait_until(lambda: self.speechd.spoken() > spoken, 30, "the lost sentence said again")
            self.assertFalse(running(fresh))
            self.assertTrue(s.app.alive())


if __name__ == "__main__":
    d.require_binaries()
    unittest.main(verbosity=2)
