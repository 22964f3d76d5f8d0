"""Drives the real pim-collect program against a real pim-merchantd on a private X display.

Everything here talks to real processes: the service is started on 127.0.0.1 port 0 with its own
SQLite file, the program is started in its own working folder with its own conf.ini, its windows
are found with xdotool and clicked with real X input, and what it announced is read back from the
recording speech engine's log (PIM_TTS_RECORD).
"""

import atexit
import binascii
import configparser
import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

COLLECT = os.environ.get("PIM_COLLECT", "")
MERCHANTD = os.environ.get("PIM_MERCHANTD", "")
ARTIFACTS = os.environ.get("PIM_E2E_ARTIFACTS", os.path.join(tempfile.gettempdir(), "pim-e2e"))
CREDENTIAL_KEY = b"Pe6eel2Kcl0oio2m"  # credentialKey() of the default passphrase
DEMO_USER = "demo"
DEMO_PASSWORD = "demo123"
TITLE = "Pim"  # every window's title begins "Pim收款小工具"

# Window sizes (width, height) tell the windows apart: they share one title.
LOGIN, TOOL, POPUP, SETTING, CONFIRM = (480, 500), (1000, 800), (310, 220), (320, 480), (480, 320)

# Widget centres inside their window, from the window descriptions (x, y, w, h -> centre).
def centre(x, y, w, h):
    return x + w // 2, y + h // 2

LOGIN_SUBMIT = centre(130, 400, 241, 51)
TOOL_OUT = centre(840, 10, 30, 30)
TOOL_SETTING = centre(880, 10, 30, 30)
TOOL_MIN = centre(920, 10, 30, 30)
TOOL_CLOSE = centre(960, 10, 30, 30)
TOOL_MORE = centre(400, 750, 191, 31)
TOOL_DATE = (10 + 940 + 15, 50 + 20 + 15)  # the date field, drawn as a calendar icon: opens the calendar
TOOL_LIST = (10, 110, 981, 631)
POPUP_DETAIL = centre(80, 170, 161, 41)
POPUP_CLOSE = centre(270, 10, 30, 30)
CONFIRM_OK = centre(50, 250, 141, 41)
CONFIRM_CANCEL = centre(290, 250, 131, 41)
SETTING_CLOSE = centre(280, 10, 30, 30)


def log(*args):
    print("[e2e %s]" % time.strftime("%H:%M:%S"), *args, flush=True)


# Processes that must stay alive while a test waits for something: (name, Popen, LineReader).
# A wait fails at once, with the exit status and the last output, when one of them has died,
# instead of running into its time-out for a process that can no longer answer.
_watched = []
# Every process this module started, so that whatever happens to a test none outlives it.
_started = []


def _died():
    for name, proc, out in list(_watched):
        rc = proc.poll()
        if rc is not None:
            _watched.remove((name, proc, out))
            tail = "\n  ".join(out.snapshot()[-15:]) if out else ""
            return "%s (pid %d) ended with status %d; its last output:\n  %s" % (name, proc.pid, rc, tail)
    return None


def _stop_all():
    for proc in _started:
        if proc.poll() is None:
            try:
                proc.send_signal(signal.SIGCONT)
                proc.kill()
                proc.wait(10)
            except (OSError, subprocess.TimeoutExpired):
                pass


atexit.register(_stop_all)
# ctest and the Xvfb wrapper end a test with SIGTERM: unwind, so that every `with` block tears its
# processes down and the exit hook runs.
signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))


def spawn(cmd, **kwargs):
    proc = subprocess.Popen(cmd, **kwargs)
    _started.append(proc)
    return proc


def wait_until(predicate, timeout, what, interval=0.1):
    """Polls predicate until it returns something truthy; fails with `what` after timeout, or at
    once when a watched process has died."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        died = _died()
        if died:
            raise AssertionError("while waiting for %s: %s" % (what, died))
        if time.monotonic() > deadline:
            raise AssertionError("timed out after %.0f s waiting for %s" % (timeout, what))
        time.sleep(interval)


def aes128_ecb_pkcs7_hex(plain: bytes, key: bytes = CREDENTIAL_KEY) -> str:
    """The remembered-password form of conf.ini, computed by OpenSSL (an independent cipher)."""
    out = subprocess.run(["openssl", "enc", "-aes-128-ecb", "-K", binascii.hexlify(key).decode(), "-nosalt"],
                         input=plain, stdout=subprocess.PIPE, check=True).stdout
    return binascii.hexlify(out).decode()


# The brand pim-merchantd --demo gives its merchant; the program says it once a bill reply named it.
DEMO_BRAND = "Kelo鞋业"


def amount_text(amount: float) -> str:
    """An amount as the announcements write it in digits (fen-exact, no exponent form)."""
    text = ("%.2f" % round(amount, 2)).rstrip("0").rstrip(".")
    return text if text not in ("", "-0") else "0"


def spoken_sentence(amount: float, brand: str = DEMO_BRAND) -> str:
    """The full announcement of an amount, said while no other payment waits."""
    return "您有新的消息,%s货款到账,%s元,请注意查收！" % (brand or "Nuvo", amount_text(amount))


def short_sentence(amount: float, brand: str = DEMO_BRAND) -> str:
    """The short announcement of an amount, said while other payments wait behind it."""
    return "%s到账%s元" % (brand or "Nuvo", amount_text(amount))


def announced_amounts(said):
    """The amount each sentence announces, in either form and with any brand, in order; None for
    any other sentence."""
    out = []
    for sentence in said:
        m = re.match(r"^您有新的消息,.*货款到账,(.+)元,请注意查收！$", sentence) or re.match(r"^.*到账(.+)元$", sentence)
        out.append(m.group(1) if m else None)
    return out


class LineReader:
    """Collects a child's output lines in a thread so that the pipe never fills up."""

    def __init__(self, stream, echo_prefix, sink_path):
        self.lines = []
        self.lock = threading.Lock()
        self.sink = open(sink_path, "a", encoding="utf-8", errors="replace")
        self.prefix = echo_prefix
        self.thread = threading.Thread(target=self._run, args=(stream,), daemon=True)
        self.thread.start()

    def _run(self, stream):
        for raw in iter(stream.readline, b""):
            line = raw.decode("utf-8", errors="replace").rstrip("\n")
            with self.lock:
                self.lines.append(line)
            self.sink.write(line + "\n")
            self.sink.flush()
        self.sink.close()

    def snapshot(self):
        with self.lock:
            return list(self.lines)

    def mark(self):
        with self.lock:
            return len(self.lines)

    def find(self, pattern, since=0):
        rx = re.compile(pattern)
        return [l for l in self.snapshot()[since:] if rx.search(l)]

    def wait(self, pattern, timeout, since=0, what=None):
        return wait_until(lambda: self.find(pattern, since), timeout, what or ("line /%s/" % pattern))


class Server:
    """pim-merchantd with its own database file, listening on 127.0.0.1."""

    def __init__(self, folder, pay_every=0):
        self.folder = folder
        self.db = os.path.join(folder, "merchant.db")
        self.pay_every = pay_every
        self.port = 0
        self.proc = None
        self.out = None
        self.generation = 0
        self.extra_args = []  # more options for the service
        self.env = None  # the environment of the service and its admin commands; None: ours

    def start(self):
        self.generation += 1
        cmd = [MERCHANTD, "--listen", "127.0.0.1:%d" % self.port, "--db", self.db, "--demo",
               "--pay-every", str(self.pay_every)] + self.extra_args
        self.proc = spawn(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, cwd=self.folder, env=self.env)
        self.out = LineReader(self.proc.stdout, "server", os.path.join(self.folder, "server-%d.log" % self.generation))
        entry = ("pim-merchantd", self.proc, self.out)
        _watched.append(entry)
        try:
            line = self.out.wait(r"listening on 127\.0\.0\.1:\d+", 20, what="the service to listen")[0]
        finally:
            if entry in _watched:
                _watched.remove(entry)
        self.port = int(re.search(r"listening on 127\.0\.0\.1:(\d+)", line).group(1))
        log("service listening on port", self.port)
        return self

    @property
    def domain(self):
        return "http://127.0.0.1:%d" % self.port

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGCONT)
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if self.out:
            self.out.thread.join(5)

    def freeze(self):
        self.proc.send_signal(signal.SIGSTOP)

    def thaw(self):
        self.proc.send_signal(signal.SIGCONT)

    def pay(self, amount, user=DEMO_USER):
        """Adds a payment (and its bill) through the admin subcommand, straight into the database."""
        r = subprocess.run([MERCHANTD, "pay", "--db", self.db, "--user", user, "--amount", "%.2f" % amount],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, cwd=self.folder, timeout=30,
                           env=self.env)
        if r.returncode != 0:
            raise AssertionError("pim-merchantd pay failed: %s" % r.stdout.decode(errors="replace"))
        return r.stdout.decode(errors="replace")

    def requests(self, path, since=0):
        """The service's request log lines for one path (e.g. /api/out)."""
        return self.out.find(re.escape(path) + r"\b", since) if self.out else []

    def wait_polls(self, count, timeout=30):
        """Waits until the service has answered `count` more payment polls than now."""
        since = self.out.mark()
        wait_until(lambda: len(self.requests("/api/broad", since)) >= count, timeout,
                   "%d more payment polls" % count)


class Speech:
    """The recording engine's log: one line per engine call."""

    def __init__(self, path):
        self.path = path

    def lines(self):
        try:
            with open(self.path, encoding="utf-8", errors="replace") as f:
                return [l.rstrip("\n") for l in f]
        except FileNotFoundError:
            return []

    def said(self):
        """The sentences handed to the engine's say(), in order."""
        out = []
        for l in self.lines():
            m = re.match(r"^say\t(.*)$", l) or re.match(r"^say[ :]\s*(.*)$", l)
            if m:
                out.append(m.group(1))
        return out


def faketime_library():
    found = sorted(glob.glob("/usr/lib/*/faketime/libfaketimeMT.so.1"))
    return found[0] if found else None


def require_faketime_library():
    """The library for a test that moves the clock: its absence fails the test (the test command
    installs it), never skips it."""
    library = faketime_library()
    if not library:
        raise AssertionError("libfaketime is missing (Debian package faketime)")
    return library


class FakeClock:
    """One wall clock for the processes started with env(): libfaketime reads its offset from a
    file at every call (FAKETIME_NO_CACHE), so a step reaches them at once. The monotonic clock is
    left alone, as a real step of the system clock leaves it."""

    def __init__(self, folder, library):
        self.path = os.path.join(folder, "faketime.rc")
        self.library = library

    def set(self, when):
        self.offset(round(when.timestamp() - time.time()))

    def offset(self, seconds):
        tmp = self.path + ".new"
        with open(tmp, "w") as f:
            f.write("%+d\n" % seconds)
        os.replace(tmp, self.path)

    def env(self):
        env = dict(os.environ)
        env["LD_PRELOAD"] = (self.library + " " + env.get("LD_PRELOAD", "")).strip()
        env["FAKETIME_TIMESTAMP_FILE"] = self.path
        env["FAKETIME_NO_CACHE"] = "1"
        env["FAKETIME_DONT_FAKE_MONOTONIC"] = "1"
        # Under the sanitizers the preloaded library comes before the ASan runtime, and a small
        # quarantine keeps freed memory from counting as the program's own for hundreds of MB.
        env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") +
                               ":verify_asan_link_order=0:quarantine_size_mb=4").lstrip(":")
        return env


def write_conf(folder, domain, fetch=1, broad=1, timeout=None, remember=True, extra=None):
    conf = configparser.ConfigParser(interpolation=None)
    conf.optionxform = str
    conf["base"] = {"fetch": str(fetch), "broad": str(broad), "open": "0", "close": "23", "engine": "recording"}
    conf["user"] = {"remember": "1" if remember else "0", "username": DEMO_USER,
                    "password": aes128_ecb_pkcs7_hex(DEMO_PASSWORD.encode()) if remember else ""}
    conf["api"] = {"domain": domain, "login": "/api/login", "broad": "/api/broad", "query": "/api/query",
                   "out": "/api/out"}
    if timeout is not None:
        conf["api"]["timeout"] = str(timeout)
    for section, values in (extra or {}).items():
        conf[section].update(values)
    with open(os.path.join(folder, "conf.ini"), "w", encoding="utf-8") as f:
        conf.write(f, space_around_delimiters=False)


# The request time-out a Session's login gets when the test asks for a shorter one.
LOGIN_TIMEOUT = 15


def set_conf(folder, section, key, value):
    """Changes one key of the program's conf.ini, which the program reads afresh at each use."""
    conf = configparser.ConfigParser(interpolation=None)
    conf.optionxform = str
    path = os.path.join(folder, "conf.ini")
    conf.read(path, encoding="utf-8")
    conf[section][key] = str(value)
    with open(path, "w", encoding="utf-8") as f:
        conf.write(f, space_around_delimiters=False)


def read_conf(folder):
    conf = configparser.ConfigParser(interpolation=None)
    conf.optionxform = str
    conf.read(os.path.join(folder, "conf.ini"), encoding="utf-8")
    return {s: dict(conf[s]) for s in conf.sections()}


class App:
    """The real pim-collect in its own working folder."""

    def __init__(self, folder):
        self.folder = folder
        self.record = os.path.join(folder, "speech.log")
        self.speech = Speech(self.record)
        self.proc = None
        self.out = None
        self.env = None  # the environment to start from; None: ours

    def start(self, extra_env=None):
        env = dict(os.environ if self.env is None else self.env)
        env.update(extra_env or {})
        env.pop("QT_QPA_PLATFORM", None)
        env["PIM_TTS_RECORD"] = self.record
        # The tests read the debug lines; a program whose output is no terminal keeps them to itself.
        env.setdefault("PIM_DEBUG", "1")
        env.setdefault("LANG", "C.UTF-8")
        self._spawn(env)
        if self._refused_by_display():
            # Seen once in CI under load: the display had answered the wrapper's probe, and the
            # program's own connection was refused a moment later. That is the X server's fault,
            # not the program's: say so and start once more; a second refusal fails the test.
            answers = subprocess.run(["xdpyinfo"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0
            log("pim-collect could not connect to %s (the display %s now); starting it again"
                % (os.environ.get("DISPLAY"), "answers" if answers else "does not answer either"))
            self._spawn(env)
        return self

    def _spawn(self, env):
        self.proc = spawn([COLLECT], cwd=self.folder, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.out = LineReader(self.proc.stdout, "app", os.path.join(self.folder, "program.log"))
        self._watch = ("pim-collect", self.proc, self.out)
        _watched.append(self._watch)
        log("pim-collect started, pid", self.proc.pid)

    def _refused_by_display(self, timeout=20):
        """Waits until the program is past its connection to the display (its voice reports the
        engine, right after the application object exists). True when it ended refused by the
        display instead; any other early end is left to the test's own waits to report."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.out.find(r"speech engine:"):
                return False
            if self.proc.poll() is not None:
                self.out.thread.join(5)
                if self.out.find(r"could not connect to display"):
                    self._unwatch()
                    return True
                return False
            time.sleep(0.05)
        return False

    def _unwatch(self):
        if getattr(self, "_watch", None) in _watched:
            _watched.remove(self._watch)

    @property
    def pid(self):
        return self.proc.pid

    def alive(self):
        return self.proc.poll() is None

    def resources(self):
        """(resident kB, open file descriptors, threads) of the running program."""
        rss = threads = 0
        with open("/proc/%d/status" % self.pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    rss = int(line.split()[1])
                elif line.startswith("Threads:"):
                    threads = int(line.split()[1])
        return rss, len(os.listdir("/proc/%d/fd" % self.pid)), threads

    def rss_kb(self):
        with open("/proc/%d/status" % self.pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        return 0

    def wait_exit(self, timeout):
        self._unwatch()  # its end is expected now
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError("pim-collect did not end within %.0f s" % timeout)

    def kill(self):
        self._unwatch()
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        if self.out:
            self.out.thread.join(5)


# ---- X ----

def xdotool(*args, check=True):
    r = subprocess.run(["xdotool", *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)
    if check and r.returncode != 0:
        raise AssertionError("xdotool %s failed: %s" % (" ".join(args), r.stderr.decode(errors="replace")))
    return r.stdout.decode(errors="replace")


def xprop(win, prop):
    """The value of a window property as xprop prints it after "=", or None when it is not set."""
    r = subprocess.run(["xprop", "-id", win.wid, prop], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                       timeout=30)
    out = r.stdout.decode(errors="replace")
    return out.split("=", 1)[1].strip() if "=" in out else None


class Window:
    def __init__(self, wid, x, y, w, h):
        self.wid, self.x, self.y, self.w, self.h = wid, x, y, w, h

    def __repr__(self):
        return "Window(%s at %d,%d size %dx%d)" % (self.wid, self.x, self.y, self.w, self.h)


def visible_windows():
    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", TITLE], stdout=subprocess.PIPE,
                       stderr=subprocess.DEVNULL, timeout=30)
    wins = []
    for wid in r.stdout.decode().split():
        g = subprocess.run(["xdotool", "getwindowgeometry", "--shell", wid], stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, timeout=30).stdout.decode()
        d = dict(l.split("=", 1) for l in g.split() if "=" in l)
        if "WIDTH" in d:
            wins.append(Window(wid, int(d["X"]), int(d["Y"]), int(d["WIDTH"]), int(d["HEIGHT"])))
    return wins


def find_window(size):
    for w in visible_windows():
        if (w.w, w.h) == size:
            return w
    return None


def wait_window(size, timeout=20, what=None):
    return wait_until(lambda: find_window(size), timeout, what or ("a visible %dx%d window" % size), 0.2)


def wait_gone(size, timeout=20, what=None):
    wait_until(lambda: find_window(size) is None, timeout, what or ("the %dx%d window to hide" % size), 0.2)


def click(win, pos):
    x, y = win.x + pos[0], win.y + pos[1]
    here = dict(kv.split(":", 1) for kv in xdotool("getmouselocation").split() if ":" in kv)
    if (int(here.get("x", -1)), int(here.get("y", -1))) != (x, y):
        # --sync waits for the pointer to arrive, so only when it has somewhere to go.
        xdotool("mousemove", "--sync", str(x), str(y))
        time.sleep(0.1)  # let the toolkit see the pointer arrive before the press
    xdotool("click", "1")


def focus(win):
    xdotool("windowfocus", "--sync", win.wid, check=False)


def key(*names):
    xdotool("key", "--delay", "60", *names)


def screenshot(name):
    os.makedirs(ARTIFACTS, exist_ok=True)
    path = os.path.join(ARTIFACTS, name + ".png")
    subprocess.run(["import", "-window", "root", path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=60)
    log("screenshot", path)
    return path


def grab(x, y, w, h, form="rgb"):
    """The root window's pixels in a rectangle, 8 bits per channel, in an ImageMagick format."""
    return subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage",
                           "-depth", "8", form + ":-"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          timeout=60).stdout


def pixels(x, y, w, h):
    """The root window's pixels in a rectangle as rows of (r, g, b) tuples (PPM through ImageMagick)."""
    data = grab(x, y, w, h, "ppm")
    # P6 header: magic, width, height, maxval, each followed by whitespace.
    parts = data.split(maxsplit=4)
    pw, ph, body = int(parts[1]), int(parts[2]), parts[4]
    return [[tuple(body[(r * pw + c) * 3:(r * pw + c) * 3 + 3]) for c in range(pw)] for r in range(ph)]


def is_red(rgb):
    """The outage strip's red (#D93025), not the orange title (#F56A00) nor the page."""
    r, g, b = rgb
    return r > 180 and g < 90 and b < 90


def alarm_strip_shown(tool):
    """Whether the red strip under the main window's title is drawn: most of a row sampled
    across it, 12 px below the title, is red."""
    row = pixels(tool.x + 20, tool.y + 50 + 12, 960, 1)[0]
    return sum(1 for p in row if is_red(p)) > len(row) // 2


def tray_icon(pid):
    """The program's icon window inside the tray host (a small window of the process near the
    top edge, where trayer sits), or None."""
    r = subprocess.run(["xdotool", "search", "--pid", str(pid)], stdout=subprocess.PIPE,
                       stderr=subprocess.DEVNULL, timeout=30)
    for wid in r.stdout.decode().split():
        g = subprocess.run(["xdotool", "getwindowgeometry", "--shell", wid], stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, timeout=30).stdout.decode()
        d = dict(l.split("=", 1) for l in g.split() if "=" in l)
        if "WIDTH" in d and 0 < int(d["WIDTH"]) <= 48 and 0 < int(d["HEIGHT"]) <= 48 and int(d["Y"]) < 48:
            return Window(wid, int(d["X"]), int(d["Y"]), int(d["WIDTH"]), int(d["HEIGHT"]))
    return None


def click_button(win, pos, button):
    xdotool("mousemove", "--sync", str(win.x + pos[0]), str(win.y + pos[1]))
    time.sleep(0.1)
    xdotool("click", str(button))


def daily_log(appdir):
    """Every line of the program's daily log files (info level and above)."""
    folder = os.path.join(appdir, "log")
    lines = []
    if os.path.isdir(folder):
        for name in sorted(os.listdir(folder)):
            with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as f:
                lines += [l.rstrip("\n") for l in f]
    return lines


def wait_stable(win, timeout=10, what=None, settle=0.25):
    """Waits until a window has been painted and stays unchanged for `settle` seconds: a window
    just mapped or just given new content is still drawing."""
    state = {"last": None, "since": 0.0}

    def settled():
        now = grab(win.x, win.y, win.w, win.h)
        flat = len(set(now[i:i + 3] for i in range(0, len(now) - 2, 3 * 97))) <= 1
        if now != state["last"] or flat:
            state["last"], state["since"] = now, time.monotonic()
            return False
        return time.monotonic() - state["since"] >= settle

    wait_until(settled, timeout, what or ("%r to finish drawing" % win), 0.05)
    return win


def windows_of(pid):
    """The visible top-level windows of a process, popups included (they carry no title)."""
    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], stdout=subprocess.PIPE,
                       stderr=subprocess.DEVNULL, timeout=30)
    return r.stdout.decode().split()


def expanded_bill(tool):
    """The index of the expanded bill in the main window's list, or None when all are collapsed.

    Only an expanded bill's detail table is pure white; collapsed bills (60 px high) and the list
    between them are tinted. So the first pure white pixel down a column inside the table gives
    the table's top, 50 px below its bill's top, with every bill above it collapsed."""
    lx, ly, _, lh = TOOL_LIST
    column = pixels(tool.x + lx + 230, tool.y + ly, 1, lh)
    for y, row in enumerate(column):
        if min(row[0]) >= 253:
            return round((y - 50) / 60)
    return None


def bill_top(index, expanded):
    """The y of a bill's top inside the list when at most one bill (`expanded`) is open."""
    return sum(310 if i == expanded else 60 for i in range(index))


class Session:
    """One test's world: a temporary folder, a service and the program, torn down in reverse."""

    def __init__(self, name, pay_every=0, fetch=1, broad=1, timeout=None, start_server=True, extra=None):
        self.name = name
        self.folder = tempfile.mkdtemp(prefix="pim-e2e-%s-" % name)
        self.server = Server(os.path.join(self.folder, "service"), pay_every)
        os.makedirs(self.server.folder)
        self.appdir = os.path.join(self.folder, "program")
        os.makedirs(self.appdir)
        self.app = App(self.appdir)
        self.conf = dict(fetch=fetch, broad=broad, timeout=timeout, extra=extra)
        self.start_server = start_server
        self.shots = 0

    def __enter__(self):
        try:
            if self.start_server:
                self.server.start()
                # A short request time-out is for the polls: the login gets the usual time, since
                # the service's password hashing is slow in the sanitizer build under load.
                conf = dict(self.conf)
                if conf["timeout"] is not None and conf["timeout"] < LOGIN_TIMEOUT:
                    conf["timeout"] = LOGIN_TIMEOUT
                write_conf(self.appdir, self.server.domain, **conf)
        except BaseException:
            self.__exit__(*sys.exc_info())  # a failed start stops what it had started
            raise
        return self

    def __exit__(self, *exc):
        self.app.kill()
        self.server.stop()
        keep = os.path.join(ARTIFACTS, "logs")
        os.makedirs(keep, exist_ok=True)
        for src, dst in ((os.path.join(self.appdir, "program.log"), "program"),
                         (self.app.record, "speech"),
                         (os.path.join(self.server.folder, "server-1.log"), "server")):
            if os.path.exists(src):
                shutil.copy(src, os.path.join(keep, "%s-%s.log" % (self.name, dst)))
        shutil.rmtree(self.folder, ignore_errors=True)
        return False

    def shot(self, what):
        self.shots += 1
        return screenshot("%s-%02d-%s" % (self.name, self.shots, what))

    def login(self, timeout=30):
        """Clicks 登录 in the login dialog (the remembered account is filled in) and waits for the main window."""
        since = self.app.out.mark()
        login = wait_stable(wait_window(LOGIN, 30, "the login dialog"))
        click(login, LOGIN_SUBMIT)
        tool = wait_window(TOOL, timeout, "the main window after login")
        self.app.out.wait(r"query|url:.*api/query", 15, since, "the first bill query")
        wanted = self.conf["timeout"]
        if self.start_server and wanted is not None and wanted < LOGIN_TIMEOUT:
            set_conf(self.appdir, "api", "timeout", wanted)
        return tool


def require_binaries():
    missing = [p for p in (COLLECT, MERCHANTD) if not p or not os.access(p, os.X_OK)]
    if missing:
        print("e2e: set PIM_COLLECT and PIM_MERCHANTD to the built programs", file=sys.stderr)
        sys.exit(2)
    if not os.environ.get("DISPLAY"):
        print("e2e: needs an X display (run through tests/support/with-xvfb.sh)", file=sys.stderr)
        sys.exit(2)
