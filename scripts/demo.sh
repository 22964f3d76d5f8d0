#!/usr/bin/env bash
# The main job: builds the program and the local merchant service, starts the service with demo
# data in a working folder of its own (demo/, kept between runs), writes the program's conf.ini
# there and starts the program logged-in-ready (the demo account is remembered: press "登录").
# Stops the service when the program exits.
# Usage: scripts/demo.sh [--reset]     --reset starts over with a fresh demo folder
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
work="$root/demo"
port=${PIM_DEMO_PORT:-8765}
user=demo
password=demo123
passphrase='PimCollect#2026!DemoKey&Voice'

if [ "${1:-}" = "--reset" ]; then rm -rf "$work"; fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: this is a desktop program." >&2
  echo "Run it on a desktop session, or under a virtual X server: xvfb-run -a scripts/demo.sh" >&2
  exit 1
fi

"$root/scripts/deps.sh" run
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$root/build" -j "$(nproc)" --target pim-collect pim-merchantd

mkdir -p "$work/log"

# The remembered password is stored the way the program stores it: AES-128-ECB (PKCS7) under the
# key built from the passphrase, as lowercase hex.
key=$(python3 -c "
import sys
p = sys.argv[1]; k = ''; i = 0
for _ in range(16):
    k += p[i]; i = (i + 7) % len(p)
print(k.encode('ascii').hex())" "$passphrase")
hexpw=$(printf '%s' "$password" | openssl enc -aes-128-ecb -K "$key" -nosalt | xxd -p | tr -d '\n')

# The platform's own engine (speech-dispatcher on Linux) speaks Chinese best, but with no sound
# device at all it has been seen to block forever; flite then stands in silently.
engine=${PIM_DEMO_ENGINE:-}
if [ -z "$engine" ] && [ ! -e /dev/snd ] && [ ! -S "${XDG_RUNTIME_DIR:-/nonexistent}/pulse/native" ]; then
  engine=flite
fi

if [ ! -f "$work/conf.ini" ]; then
  cat >"$work/conf.ini" <<INI
[base]
engine=$engine
fetch=3
broad=3
open=0
close=23
volume=50
rate=10
pitch=10

[user]
remember=1
username=$user
password=$hexpw

[api]
domain=http://127.0.0.1:$port
login=/api/login
broad=/api/broad
query=/api/query
out=/api/out
timeout=15
INI
fi

"$root/build/server/pim-merchantd" --listen "127.0.0.1:$port" --db "$work/merchant.db" --demo \
  --demo-user "$user" --demo-password "$password" --pay-every 8 >"$work/merchantd.out" 2>"$work/merchantd.log" &
service=$!
trap 'kill $service 2>/dev/null; wait $service 2>/dev/null || true' EXIT

for _ in $(seq 1 100); do
  grep -q "listening on" "$work/merchantd.out" 2>/dev/null && break
  kill -0 $service 2>/dev/null || { echo "pim-merchantd did not start:" >&2; cat "$work/merchantd.log" >&2; exit 1; }
  sleep 0.1
done
echo "Merchant service on http://127.0.0.1:$port (demo account $user / $password); log: demo/merchantd.log"

cd "$work"
"$root/build/src/pim-collect"
