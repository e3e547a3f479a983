#!/usr/bin/env bash
# Load benchmark: wrk with 64 connections against the demo company's
# dashboard and against a static file of the same server (the ceiling of the
# HTTP layer), each for DURATION (default 60s). Prints requests per second,
# p50 and p99 for both and their ratio, and fails on any socket error,
# time-out or non-2xx answer.
#
#   bench/load.sh [BUILD_DIR] [DURATION]      (BUILD_DIR default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build/release}"
duration="${2:-60s}"
connections=64
threads=2

command -v wrk >/dev/null || { echo "[load] wrk is missing (scripts/install-deps installs it)"; exit 1; }
work=$(mktemp -d /tmp/tarvelo-load-XXXXXX)
port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
unused=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')

DB_PATH="$work/dashboard.db" TARVELO_PORT="$port" TARVELO_LOG_DIR="$work" TARVELO_NO_BROWSER=1 \
  TARVELO_TALLY_PORTS="$unused-$unused" "$dir/tarvelo" >"$work/server.txt" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 1 200); do
  curl -s -o /dev/null "http://127.0.0.1:$port/login" && break
  sleep 0.1
done

# A demo visit signs in and seeds the demo company.
headers=$(curl -s -o /dev/null -D - "http://127.0.0.1:$port/demo" | tr -d '\r')
cookie=$(echo "$headers" | sed -n 's/^Set-Cookie: \(session_token=[^;]*\).*/\1/p')
dashboard=$(echo "$headers" | sed -n 's/^Location: \(.*\)$/\1/p')
case "$dashboard" in /dashboard*) ;; *) echo "[load] the demo visit did not lead to the dashboard"; cat "$work/server.txt"; exit 1 ;; esac
[ -n "$cookie" ] || { echo "[load] the demo visit gave no session"; cat "$work/server.txt"; exit 1; }
static="/static/css/app.css"

# Runs wrk on one path; prints "rps p50 p99 failures" where failures counts
# socket errors, time-outs and non-2xx answers.
measure() {
  local path=$1 out
  out=$(wrk -t "$threads" -c "$connections" -d "$duration" --timeout 2s --latency -H "Cookie: $cookie" \
    "http://127.0.0.1:$port$path")
  echo "$out" >&2
  local rps p50 p99 errors non2xx
  rps=$(echo "$out" | awk '/^Requests\/sec/ {print $2}')
  p50=$(echo "$out" | awk '$1 == "50%" {print $2}')
  p99=$(echo "$out" | awk '$1 == "99%" {print $2}')
  errors=$(echo "$out" | awk '/Socket errors/ {gsub(",", ""); print $4 + $6 + $8 + $10}')
  non2xx=$(echo "$out" | awk '/Non-2xx/ {print $5}')
  echo "$rps $p50 $p99 $(( ${errors:-0} + ${non2xx:-0} ))"
}

echo "[load] $connections connections, $duration each, server on port $port"
read -r s_rps s_p50 s_p99 s_fail < <(measure "$static")
read -r d_rps d_p50 d_p99 d_fail < <(measure "$dashboard")
printf '[load] %-34s %10s req/s  p50 %-9s p99 %-9s failures %s\n' "static $static" "$s_rps" "$s_p50" "$s_p99" "$s_fail"
printf '[load] %-34s %10s req/s  p50 %-9s p99 %-9s failures %s\n' "dashboard $dashboard" "$d_rps" "$d_p50" "$d_p99" "$d_fail"
awk -v d="$d_rps" -v s="$s_rps" 'BEGIN { printf "[load] dashboard / static: %.3f\n", d / s }'
if [ "$s_fail" != 0 ] || [ "$d_fail" != 0 ]; then
  echo "[load] FAILED: errors, time-outs or non-2xx answers under load"
  exit 1
fi
