#!/usr/bin/env bash
# Load run of pim-merchantd on loopback: SESSIONS logged-in sessions poll the payment feed for
# DURATION seconds through CONNECTIONS keep-alive connections (wrk), then the same load hits the
# trivial /api/ping of the same server as the floor. Then one normal client polls the feed on its
# own keep-alive connection (every 20 ms), first alone and then while hostile clients run for
# HOSTILE_S seconds (1,000 slow trickling connections, 8 x 400 MB bodies, 8 x 10 MB of headers,
# 64 concurrent logins with a full password hash), with the service's resident memory sampled.
# Builds nothing.
# Usage: bench/merchantd_load.sh BUILD_DIR [DURATION_S=10] [CONNECTIONS=64] [SESSIONS=1000] [HOSTILE_S=20]
set -euo pipefail
build=${1:?usage: $0 BUILD_DIR [DURATION_S] [CONNECTIONS] [SESSIONS] [HOSTILE_S]}
duration=${2:-10}
connections=${3:-64}
sessions=${4:-1000}
hostile=${5:-20}
here=$(cd "$(dirname "$0")" && pwd)
server=$build/server/pim-merchantd
sessions_tool=$build/bench/merchantd_sessions
target_tool=$build/tests/server/pim_login_target
for f in "$server" "$sessions_tool" "$target_tool"; do
  [ -x "$f" ] || { echo "missing $f (build pim-merchantd and merchantd_sessions first)" >&2; exit 1; }
done
command -v wrk >/dev/null || { echo "wrk is not installed" >&2; exit 1; }

work=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ]; then kill -TERM "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

db=$work/bench.db
# A cheap password hash: the run measures polling, not 1000 slow logins.
"$server" add-account --db "$db" --user bench --password bench-pw --iterations 1000 >/dev/null
for _ in $(seq 1 20); do "$server" pay --db "$db" --user bench --amount 88.00 >/dev/null; done

"$server" --listen 127.0.0.1:0 --db "$db" >"$work/out" 2>"$work/requests.log" &
pid=$!
port=
for _ in $(seq 1 100); do
  port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/out")
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "pim-merchantd did not start" >&2; cat "$work/requests.log" >&2; exit 1; }

"$sessions_tool" "$port" bench bench-pw "$sessions" "$work/tokens" | tee "$work/sessions"
newest=$(sed -n 's/.*serviceId \([0-9]*\)$/\1/p' "$work/sessions")
# Each poll reports the three newest payments: a reply with a body, not just an empty list.
export PIM_BENCH_TOKENS=$work/tokens PIM_BENCH_CURSOR=$((newest - 3))

run() { # label, wrk args...
  local label=$1; shift
  wrk -t2 -c"$connections" -d"${duration}s" --latency "$@" >"$work/$label.txt"
  local rps p50 p99
  rps=$(awk '/^Requests\/sec:/ {print $2}' "$work/$label.txt")
  p50=$(awk '$1 == "50%" {print $2}' "$work/$label.txt")
  p99=$(awk '$1 == "99%" {print $2}' "$work/$label.txt")
  printf '%-6s %10s req/s   p50 %8s   p99 %8s   %s\n' "$label" "$rps" "$p50" "$p99" \
    "$(grep -h -E 'failed replies|Non-2xx|Socket errors' "$work/$label.txt" | tr '\n' ' ')"
  echo "$rps" >"$work/$label.rps"
}

echo "pim-merchantd load: $sessions sessions, $connections connections, ${duration}s each, loopback port $port"
run feed -s "$here/merchantd_feed.lua" "http://127.0.0.1:$port"
run ping "http://127.0.0.1:$port/api/ping"
awk -v f="$(cat "$work/feed.rps")" -v p="$(cat "$work/ping.rps")" \
  'BEGIN { printf "feed / floor: %.0f%%\n", 100 * f / p }'
echo "request log lines: $(wc -l <"$work/requests.log")"
kill -TERM "$pid"; wait "$pid" 2>/dev/null || true; pid=

echo
echo "one normal client polling every 20 ms, alone and beside hostile clients (${hostile}s each, fresh service):"
for mode in --no-hostile ""; do
  python3 "$here/merchantd_hostile.py" --server "$server" --target-tool "$target_tool" --duration "$hostile" $mode
done