#!/usr/bin/env bash
# The main job: builds the program and the local merchant service, starts the service with demo
# data in a working folder of its own (demo/, kept between runs), writes the program's conf.ini
# there and starts the program logged-in-ready (the demo account is remembered: press "登录").
# Stops the service when the program exits.
# Usage: scripts/demo.sh [--reset]     --reset starts over with a fresh demo folder
#        PIM_DEMO_TLS=1 scripts/demo.sh  serves HTTPS with a demo CA made at the first such run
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

# HTTPS: a CA of the demo folder's own signs the service's certificate; the program trusts it
# through api/cafile.
scheme=http
tls_args=()
if [ "${PIM_DEMO_TLS:-0}" = 1 ]; then
  tls="$work/tls"
  if [ ! -f "$tls/server.pem" ]; then
    mkdir -p "$tls"
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 3650 -subj "/CN=Pim demo CA" \
      -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
      -keyout "$tls/ca.key" -out "$tls/ca.pem" 2>/dev/null
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=localhost" \
      -keyout "$tls/server.key" -out "$tls/server.csr" 2>/dev/null
    printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nextendedKeyUsage=serverAuth\n' >"$tls/ext.cnf"
    openssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.pem" -CAkey "$tls/ca.key" -CAcreateserial \
      -days 825 -extfile "$tls/ext.cnf" -out "$tls/server.pem" 2>/dev/null
  fi
  scheme=https
  tls_args=(--cert "$tls/server.pem" --key "$tls/server.key")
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
domain=$scheme://127.0.0.1:$port
login=/api/login
broad=/api/broad
query=/api/query
out=/api/out
timeout=15
INI
fi
# The scheme follows PIM_DEMO_TLS on every run, also in a conf.ini made before.
sed -i -e "s|^domain=.*|domain=$scheme://127.0.0.1:$port|" -e '/^cafile=/d' "$work/conf.ini"
if [ "$scheme" = https ]; then sed -i "/^domain=/a cafile=$tls/ca.pem" "$work/conf.ini"; fi

"$root/build/server/pim-merchantd" --listen "127.0.0.1:$port" --db "$work/merchant.db" --demo \
  --demo-user "$user" --demo-password "$password" --pay-every 8 "${tls_args[@]}" >"$work/merchantd.out" 2>"$work/merchantd.log" &
service=$!
trap 'kill $service 2>/dev/null; wait $service 2>/dev/null || true' EXIT

for _ in $(seq 1 100); do
  grep -q "listening on" "$work/merchantd.out" 2>/dev/null && break
  kill -0 $service 2>/dev/null || { echo "pim-merchantd did not start:" >&2; cat "$work/merchantd.log" >&2; exit 1; }
  sleep 0.1
done
echo "Merchant service on $scheme://127.0.0.1:$port (demo account $user / $password); log: demo/merchantd.log"

cd "$work"
"$root/build/src/pim-collect"
