#!/usr/bin/env bash
# Landing-page load: wrk with 64 connections against /landing of a store
# holding 100,000 waitlist signups, and against a static file of the same
# size served by the same server (the ceiling of the HTTP layer), each for
# DURATION (default 30s). Prints requests per second of both and their ratio
# (aim: at least 0.25), and fails on any socket error, time-out or non-2xx.
#
#   bench/landing_load.sh [BUILD_DIR] [DURATION]   (BUILD_DIR default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build/release}"
duration="${2:-30s}"
connections=64
threads=2

command -v wrk >/dev/null || { echo "[landing-load] wrk is missing (scripts/install-deps installs it)"; exit 1; }
work=$(mktemp -d /tmp/tarvelo-landing-load-XXXXXX)
free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
port=$(free_port)
unused=$(free_port)

# A home of our own: the checkout's templates, and a static folder that also
# holds a copy of the landing page (the same-size static file).
mkdir -p "$work/home/static"
ln -s "$PWD/templates" "$work/home/templates"
cp -r static/. "$work/home/static/"

start_server() {
  TARVELO_HOME="$work/home" DB_PATH="$work/dashboard.db" TARVELO_PORT="$port" TARVELO_LOG_DIR="$work" \
    TARVELO_NO_BROWSER=1 DISABLE_AUTO_SYNC=1 TARVELO_TALLY_PORTS="$unused-$unused" \
    "$dir/tarvelo" >>"$work/server.txt" 2>&1 &
  server=$!
  for _ in $(seq 1 200); do
    curl -s -o /dev/null "http://127.0.0.1:$port/landing" && return 0
    sleep 0.1
  done
  echo "[landing-load] the server did not start"; cat "$work/server.txt"; exit 1
}
server=""
trap '[ -n "$server" ] && kill "$server" 2>/dev/null; wait 2>/dev/null || true; rm -rf "$work"' EXIT

start_server
sqlite3 "$work/dashboard.db" <<'SQL'
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000)
INSERT INTO waitlist (name, email, phone, firm_name, num_clients, would_pay, message, consent, created_at)
SELECT 'Person ' || i, 'person' || i || '@example.in', '9876543210', 'Firm ' || i, '11-50', 'Maybe', '', 1,
       strftime('%Y-%m-%dT%H:%M:%f', 'now', '-' || i || ' minutes') FROM n;
SQL
curl -s "http://127.0.0.1:$port/landing" >"$work/home/static/landing-copy.html"
grep -q '<strong>100000</strong>' "$work/home/static/landing-copy.html" || {
  echo "[landing-load] the landing page does not show 100000 signups"; exit 1; }
size=$(wc -c <"$work/home/static/landing-copy.html")

measure() {
  local path=$1 out
  out=$(wrk -t "$threads" -c "$connections" -d "$duration" --timeout 2s "http://127.0.0.1:$port$path")
  echo "$out" >&2
  local rps errors non2xx
  rps=$(echo "$out" | awk '/^Requests\/sec/ {print $2}')
  errors=$(echo "$out" | awk '/Socket errors/ {gsub(",", ""); print $4 + $6 + $8 + $10}')
  non2xx=$(echo "$out" | awk '/Non-2xx/ {print $5}')
  echo "$rps $(( ${errors:-0} + ${non2xx:-0} ))"
}

echo "[landing-load] $connections connections, $duration each, page of $size bytes, server on port $port"
read -r s_rps s_fail < <(measure "/static/landing-copy.html")
read -r l_rps l_fail < <(measure "/landing")
printf '[landing-load] %-28s %10s req/s  failures %s\n' "static copy" "$s_rps" "$s_fail"
printf '[landing-load] %-28s %10s req/s  failures %s\n' "/landing (100,000 signups)" "$l_rps" "$l_fail"
awk -v l="$l_rps" -v s="$s_rps" 'BEGIN { printf "[landing-load] landing / static: %.3f (aim >= 0.25)\n", l / s }'
if [ "$s_fail" != 0 ] || [ "$l_fail" != 0 ]; then
  echo "[landing-load] FAILED: errors, time-outs or non-2xx answers under load"
  exit 1
fi
