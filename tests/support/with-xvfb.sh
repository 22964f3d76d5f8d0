#!/usr/bin/env bash
# Runs a command on a private Xvfb display; with --tray also starts a system-tray host there,
# with --screen WxH the screen has that size (1280x1024 by default).
# Usage: with-xvfb.sh [--tray] [--screen WxH] command [args...]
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
exec 3>"$tmp/display"
Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp >"$tmp/xvfb.log" 2>&1 &
xvfb=$!
exec 3>&-
for _ in $(seq 1 100); do
  [ -s "$tmp/display" ] && break
  sleep 0.1
done
if [ ! -s "$tmp/display" ]; then
  echo "with-xvfb: Xvfb did not start" >&2; cat "$tmp/xvfb.log" >&2
  kill "$xvfb" 2>/dev/null; rm -rf "$tmp"; exit 1
fi
export DISPLAY=":$(head -n1 "$tmp/display")"
unset QT_QPA_PLATFORM

trayer_pid=
if [ "$tray" = 1 ]; then
  trayer --edge top --align right --widthtype pixel --width 100 --height 24 >"$tmp/trayer.log" 2>&1 &
  trayer_pid=$!
  # The tray host owns the _NET_SYSTEM_TRAY selection once it is up.
  for _ in $(seq 1 50); do
    if xdotool search --class trayer >/dev/null 2>&1; then break; fi
    sleep 0.1
  done
  sleep 0.5
fi

"$@"
rc=$?
[ -n "$trayer_pid" ] && kill "$trayer_pid" 2>/dev/null
kill "$xvfb" 2>/dev/null
wait 2>/dev/null
rm -rf "$tmp"
exit $rc
