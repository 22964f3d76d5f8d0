#!/usr/bin/env bash
# The main job: builds the program and the local merchant service, starts the service with demo
# data in a working folder of its own (demo/; the service's database is kept between runs), writes
# the program's conf.ini there and starts the program logged-in-ready (the demo account is
# remembered: press "登录"). Stops the service when the program exits.
# Usage: scripts/demo.sh [--reset]     --reset starts over with a fresh demo folder
#        PIM_DEMO_TLS=1 scripts/demo.sh  serves HTTPS with a demo CA made at the first such run
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
work="$root/demo"
port=${PIM_DEMO_PORT:-8765}
user=demo
password=demo123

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

# speech-dispatcher (with espeak-ng's Mandarin voice) speaks Chinese, but with no sound device at
# all it has been seen to block forever; flite (English only) then stands in silently.
sound_device() {
  local run=${XDG_RUNTIME_DIR:-/run/user/$(id -u)} pcm
  for pcm in /dev/snd/pcm*; do [ -e "$pcm" ] && { echo "sound device $pcm"; return 0; }; done
  [ -S "$run/pulse/native" ] && { echo "PulseAudio socket $run/pulse/native"; return 0; }
  [ -S "$run/pipewire-0" ] && { echo "PipeWire socket $run/pipewire-0"; return 0; }
  pgrep -x pulseaudio >/dev/null 2>&1 && { echo "a running pulseaudio"; return 0; }
  pgrep -x pipewire >/dev/null 2>&1 && { echo "a running pipewire"; return 0; }
  return 1
}
if [ -n "${PIM_DEMO_ENGINE:-}" ]; then
  engine=$PIM_DEMO_ENGINE why="PIM_DEMO_ENGINE asks for it"
elif found=$(sound_device); then
  engine=speechd why="$found"
else
  engine=flite why="no sound device (/dev/snd/pcm*, PulseAudio or PipeWire), where speech-dispatcher can hang"
fi
echo "Speech engine: ${engine:-default} ($why)"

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

# conf.ini is written afresh on every run, so that PIM_DEMO_ENGINE and PIM_DEMO_PORT always take
# effect; the service writes it with the project's own cipher (the demo account remembered).
# Only the account data in merchant.db persists between runs.
"$root/build/server/pim-merchantd" write-conf --conf "$work/conf.ini" --domain "$scheme://127.0.0.1:$port" \
  --user "$user" --password "$password" ${engine:+--engine "$engine"} \
  --open 0 --close 23 --fetch 3 --broad 3 >/dev/null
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
