"""Lunch rush: the real pim-collect on a private X display against the real pim-merchantd, the
speech engine the recording one, each sentence lasting as long as espeak-ng's Mandarin voice takes
for it (measured here with `espeak-ng -v cmn-latn-pinyin -w`, at the speeds speech-dispatcher's
espeak-ng module uses for the program's rates).

Phases: lone payments (each paid while nothing else is said), one payment every 3 s, then a burst
of 30 paid while the service is held still, so that one poll carries all of them. Prints the lag
from payment to the first word of its sentence (and to its last), the sentences per form and
rate, and whether each payment was said once, in order, with its exact amount.

Environment: PIM_COLLECT, PIM_MERCHANTD, QT_PLUGIN_PATH (the recording engine), DISPLAY.
"""

import argparse
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time
import wave

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
import pimdriver as d  # noqa: E402

VOICE = "cmn-latn-pinyin"
# speech-dispatcher's espeak-ng module (EspeakNormalRate/MinRate/MaxRate in its espeak-ng.conf):
# rate 0 speaks at 170 words a minute, +100 at 449, -100 at 80; Qt passes its rate times 100.
NORMAL, FASTEST, SLOWEST = 170, 449, 80
RATES = (0.0, 0.2)  # the cashier's rate (0) and one hurry step (Voice::hurryStep)
# The cashier's rate is set to 0 (conf.ini base/rate) so that the program speaks at these rates.
# Amounts a noodle shop takes, in fen-exact yuan; cycled through by the payments.
AMOUNTS = [88, 26.5, 12, 35.8, 128, 9.9, 46, 15.5, 68.88, 22, 7.5, 150, 33.3, 18, 56.4, 99,
           240.5, 11.11, 1234.57, 45]
DIGITS = "零一二三四五六七八九"


def numerals(amount):
    """Chinese numerals as the program writes them (voice/announce.cpp), for amounts below 10^8."""
    fen = round(amount * 100)
    yuan, jiao, cents = fen // 100, fen // 10 % 10, fen % 10

    def group(v, whole):
        text, zero = "", False
        for place, unit in ((1000, "千"), (100, "百"), (10, "十"), (1, "")):
            digit = v // place % 10
            if digit == 0:
                zero = bool(text)
                continue
            if zero:
                text, zero = text + "零", False
            if not (whole and not text and digit == 1 and unit == "十"):
                text += DIGITS[digit]
            text += unit
        return text

    if yuan == 0:
        text = "零"
    elif yuan < 10000:
        text = group(yuan, True)
    else:
        text = group(yuan // 10000, True) + "万"
        rest = yuan % 10000
        if rest:
            text += ("零" if rest < 1000 else "") + group(rest, False)
    if jiao or cents:
        text += "点" + DIGITS[jiao] + (DIGITS[cents] if cents else "")
    return text


def full(amount):
    return "您有新的消息,%s货款到账,%s元,请注意查收！" % (d.DEMO_BRAND, numerals(amount))


def brief(amount):
    return "%s到账%s元" % (d.DEMO_BRAND, numerals(amount))


def espeak_speed(rate):
    return round(NORMAL + (FASTEST - NORMAL) * rate if rate >= 0 else NORMAL + (NORMAL - SLOWEST) * rate)


def measure(text, rate, scratch):
    path = os.path.join(scratch, "s.wav")
    subprocess.run(["espeak-ng", "-v", VOICE, "-s", str(espeak_speed(rate)), "-w", path, text], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with wave.open(path) as w:
        return int(round(1000.0 * w.getnframes() / w.getframerate()))


def durations(scratch):
    """{(rate, sentence): ms} for every sentence the run can say, and the pace per form."""
    table, pace = {}, {}
    for rate in RATES:
        for form, make in (("full", full), ("short", brief)):
            ms = chars = 0
            for amount in AMOUNTS:
                text = make(amount)
                table[(rate, text)] = measure(text, rate, scratch)
                ms, chars = ms + table[(rate, text)], chars + len(text)
            pace[(form, rate)] = (ms / len(AMOUNTS), ms / chars)
    return table, pace


def pct(values, q):
    s = sorted(values)
    return s[min(len(s) - 1, int(round(q * (len(s) - 1))))]


def spoken(record):
    """[(ms since the epoch, rate, sentence)] of every sentence handed to the engine."""
    out, rate = [], 0.0
    with open(record, encoding="utf-8", errors="replace") as f:
        for line in f:
            stamp, _, call = line.rstrip("\n").partition("\t")
            if call.startswith("rate "):
                rate = round(float(call[5:]), 2)
            elif call.startswith("say "):
                out.append((int(stamp), rate, call[4:]))
    return out


def run_once(args, table):
    paid = []  # (phase, ms since the epoch when the payment was made, amount)
    with d.Session("rush", fetch=args.fetch, broad=args.broad,
                   extra={"base": {"numerals": "chinese", "rate": "0"}}) as s:
        with open(os.path.join(s.folder, "durations.tsv"), "w", encoding="utf-8") as f:
            for (rate, text), ms in table.items():
                f.write("%s\t%d\t%s\n" % (rate, ms, text))
        s.app.start({"PIM_TTS_STAMP": "1", "PIM_TTS_DURATIONS": os.path.join(s.folder, "durations.tsv"),
                     "PIM_TTS_SPEAK_MS": "3000"})
        s.login()
        s.server.wait_polls(2)
        rng = random.Random(38)
        k = 0

        def pay(phase):
            nonlocal k
            amount = AMOUNTS[k % len(AMOUNTS)]
            k += 1
            t = int(time.time() * 1000)
            s.server.pay(amount)
            paid.append((phase, t, amount))

        d.log("lone payments:", args.lone)
        for _ in range(args.lone):
            # Each alone: the previous one has long been said; the offset to the poll varies.
            time.sleep(rng.uniform(0, args.fetch))
            pay("lone")
            time.sleep(args.lone_gap)
        d.log("one payment every 3 s for %d s" % args.rush_seconds)
        start = time.monotonic()
        for i in range(args.rush_seconds // 3):
            time.sleep(max(0.0, start + 3 * i - time.monotonic()))
            pay("rush")
        time.sleep(15)
        d.log("burst of 30 in one poll")
        s.server.freeze()
        try:
            for _ in range(30):
                pay("burst")
        finally:
            s.server.thaw()
        total = len(paid)
        d.wait_until(lambda: len(spoken(s.app.record)) >= total, 180, "every payment said")
        time.sleep(1)
        said = spoken(s.app.record)
    return paid, said


def figures(paid, said, table):
    result = {"ok": True, "problems": []}
    if len(said) != len(paid):
        result["ok"] = False
        result["problems"].append("%d sentences for %d payments" % (len(said), len(paid)))
    forms = {}
    lags = {}
    ends = {}
    for (phase, t, amount), (stamp, rate, text) in zip(paid, said):
        form = "full" if text == full(amount) else "short" if text == brief(amount) else None
        if form is None:
            result["ok"] = False
            result["problems"].append("payment of %s said as %r" % (amount, text))
            continue
        forms[(form, rate)] = forms.get((form, rate), 0) + 1
        lags.setdefault(phase, []).append((stamp - t) / 1000.0)
        ends.setdefault(phase, []).append((stamp + table.get((rate, text), 0) - t) / 1000.0)
    result["forms"], result["lags"], result["ends"] = forms, lags, ends
    burst = [(t, stamp, rate, text) for (phase, t, _), (stamp, rate, text) in zip(paid, said) if phase == "burst"]
    if burst:
        first_paid = burst[0][0]
        last = burst[-1]
        result["burst_all_said_s"] = (last[1] + table.get((last[2], last[3]), 0) - first_paid) / 1000.0
        result["burst_last_start_s"] = (last[1] - first_paid) / 1000.0
    return result


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--runs", type=int, default=1)
    p.add_argument("--lone", type=int, default=10)
    p.add_argument("--lone-gap", type=float, default=10.0)
    p.add_argument("--rush-seconds", type=int, default=600)
    p.add_argument("--fetch", type=int, default=None, help="base/fetch (default: the delivered conf.ini's)")
    p.add_argument("--broad", type=int, default=None, help="base/broad (default: the delivered conf.ini's)")
    args = p.parse_args()
    delivered = d.read_conf(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "conf"))
    args.fetch = args.fetch or int(delivered["base"]["fetch"])
    args.broad = args.broad or int(delivered["base"]["broad"])
    d.require_binaries()
    with tempfile.TemporaryDirectory() as scratch:
        table, pace = durations(scratch)
    print("espeak-ng -v %s pace (mean per sentence, per character):" % VOICE)
    for (form, rate), (mean, per_char) in sorted(pace.items()):
        print("  %-5s rate %.1f (-s %d): %5.2f s, %3.0f ms/char" % (form, rate, espeak_speed(rate), mean / 1000,
                                                                  per_char))
    print("intervals: fetch=%d s (%.2f polls/s per till), broad=%d s" % (args.fetch, 1.0 / args.fetch, args.broad))
    runs = []
    for n in range(args.runs):
        paid, said = run_once(args, table)
        f = figures(paid, said, table)
        runs.append(f)
        print("run %d: %d payments, %s" % (n + 1, len(paid), "each said once, in order, amount exact" if f["ok"]
                                           else "; ".join(f["problems"][:5])))
        for phase in ("lone", "rush", "burst"):
            if phase in f["lags"]:
                v, e = f["lags"][phase], f["ends"][phase]
                print("  %-5s n=%3d  first word: median %5.2f  p99 %5.2f  max %5.2f s;  last word: median %5.2f"
                      "  max %5.2f s" % (phase, len(v), statistics.median(v), pct(v, 0.99), max(v),
                                         statistics.median(e), max(e)))
        if "burst_all_said_s" in f:
            print("  burst of 30: last sentence starts %.1f s, ends %.1f s after the first was paid"
                  % (f["burst_last_start_s"], f["burst_all_said_s"]))
        print("  sentences per form: " + ", ".join("%s at rate %.1f: %d" % (form, rate, c)
                                                   for (form, rate), c in sorted(f["forms"].items())))
    if args.runs > 1:
        print("median of %d runs:" % args.runs)
        for phase in ("lone", "rush", "burst"):
            if all(phase in r["lags"] for r in runs):
                med = [statistics.median(r["lags"][phase]) for r in runs]
                mx = [max(r["lags"][phase]) for r in runs]
                p99 = [pct(r["lags"][phase], 0.99) for r in runs]
                print("  %-5s first word: median %5.2f  p99 %5.2f  max %5.2f s" % (
                    phase, statistics.median(med), statistics.median(p99), statistics.median(mx)))
        if all("burst_all_said_s" in r for r in runs):
            print("  burst of 30 said within %.1f s" % statistics.median(r["burst_all_said_s"] for r in runs))
    return 0 if all(r["ok"] for r in runs) else 1


if __name__ == "__main__":
    sys.exit(main())
