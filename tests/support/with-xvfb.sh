#!/usr/bin/env bash
# Runs a command on a private Xvfb display; with --tray also starts a system-tray host there.
# Usage: with-xvfb.sh [--tray] [--screen WxH] command [args...]
# The command starts only once the display answers a client. When it fails, the Xvfb (and tray
# host) log is printed and kept in $PIM_XVFB_LOGS (default: the system's temporary folder).
set -u
tray=0
screen=1280x1024
while :; do
  case "${1:-}" in
    --tray) tray=1; shift ;;
    --screen) screen=$2; shift 2 ;;
    *) break ;;
  esac
done

tmp=$(mktemp -d)
xvfb=
trayer_pid=
cleanup() {
  [ -n "$trayer_pid" ] && kill "$trayer_pid" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$tmp"
}
keep_logs() {
  local dir=${PIM_XVFB_LOGS:-${TMPDIR:-/tmp}}
  local name
  name="$dir/with-xvfb-$(date +%Y%m%d-%H%M%S)-$$"
  for f in "$tmp"/*.log; do
    [ -s "$f" ] || continue
    echo "--- with-xvfb: $(basename "$f") (kept as $name-$(basename "$f")) ---" >&2
    tail -n 40 "$f" >&2
    cp "$f" "$name-$(basename "$f")" 2>/dev/null
  done
}
trap cleanup EXIT
trap 'exit 143' TERM INT

# -noreset: the server does not reset when its last client leaves (the probe below is one). A
# test's program was once refused right after the probe had been served; a reset at that moment
# is the one cause found that would explain it (not reproduced in 80 tries).
exec 3>"$tmp/display"
Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp -noreset >"$tmp/xvfb.log" 2>&1 &
xvfb=$!
exec 3>&-
for _ in $(seq 1 100); do
  [ -s "$tmp/display" ] && break
  sleep 0.1
done
if [ ! -s "$tmp/display" ]; then
  echo "with-xvfb: Xvfb did not start" >&2; keep_logs; exit 1
fi
export DISPLAY=":$(head -n1 "$tmp/display")"
unset QT_QPA_PLATFORM
# No test depends on the machine's GL driver: the program turns Qt's GL integration off itself,
# and the test processes do the same here.
export QT_XCB_GL_INTEGRATION=none

# The display number is written before the server takes clients; on a loaded machine a client
# started at once has been refused. Wait until one is served.
ready=0
for _ in $(seq 1 200); do
  if xdpyinfo >/dev/null 2>&1; then ready=1; break; fi
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.05
done
if [ "$ready" != 1 ]; then
  echo "with-xvfb: display $DISPLAY does not answer" >&2; keep_logs; exit 1
fi

if [ "$tray" = 1 ]; then
  trayer --edge top --align right --widthtype pixel --width 100 --height 24 >"$tmp/trayer.log" 2>&1 &
  trayer_pid=$!
  # The tray host owns the _NET_SYSTEM_TRAY selection once it is up.
  for _ in $(seq 1 100); do
    if xdotool search --class trayer >/dev/null 2>&1; then break; fi
    sleep 0.1
  done
  sleep 0.5
fi

"$@"
rc=$?
if [ "$rc" -ne 0 ]; then
  # Tell a failure of the display from one of the test.
  if kill -0 "$xvfb" 2>/dev/null; then
    xdpyinfo >/dev/null 2>&1 && state="answers" || state="is running but does not answer"
    echo "with-xvfb: the X server on $DISPLAY (pid $xvfb) $state" >&2
  else
    wait "$xvfb"
    echo "with-xvfb: the X server on $DISPLAY (pid $xvfb) has ended, status $?" >&2
    xvfb=
  fi
  keep_logs
fi
exit $rc
