#!/usr/bin/env bash
# The server's resident memory with a whole firm loaded: starts the program
# on a firm store that bench_firm kept (BENCH_FIRM_DB), signs in as the
# benchmark's administrator, visits every company page of every company
# once, then prints the server's resident memory now and at its peak.
#
#   BENCH_FIRM_DB=/path/firm.db bench/firm_memory.sh [path/to/tarvelo]
#
# The store is copied first, so the kept one stays as bench_firm left it.
# Aim: under 300 MB.
set -euo pipefail

program=${1:-build/release/tarvelo}
store=${BENCH_FIRM_DB:?set BENCH_FIRM_DB to a store bench_firm kept}
port=${BENCH_PORT:-8097}
work=$(mktemp -d)
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; rm -rf "$work"' EXIT

cp "$store" "$work/firm.db"
DB_PATH="$work/firm.db" TARVELO_PORT=$port TARVELO_TALLY_PORTS=1-1 TARVELO_NO_BROWSER=1 \
  TARVELO_LOG_DIR="$work" "$program" >"$work/out.log" 2>&1 &
server=$!
for _ in $(seq 1 100); do
  curl -s -o /dev/null "http://127.0.0.1:$port/login" && break
  sleep 0.2
done
base="http://127.0.0.1:$port"
curl -s -c "$work/jar" -o /dev/null -d "username=bench&password=bench-password" "$base/login"

memory() { grep -E "^(VmRSS|VmHWM)" "/proc/$server/status" | tr -s ' ' | tr '\n' ' '; }
echo "after start: $(memory)"

ids=$(sqlite3 "$work/firm.db" "SELECT id FROM companies WHERE is_active = 1 ORDER BY id")
pages=0
started=$(date +%s)
for id in $ids; do
  c="company_id=$id"
  for path in "/dashboard?$c" "/dashboard?$c&from_date=2025-10-01&to_date=2025-12-31" "/reports/pl?$c" \
      "/reports/bs?$c" "/reports/bs?$c&to_date=2025-12-31" "/reports/outstanding?$c" "/reports/expenses?$c" \
      "/reports/cashbank?$c" "/reports/ratios?$c" "/reports/cma?$c" "/reports/ledgers?$c" \
      "/api/trends?$c" "/ask?$c&q=sales%20this%20year" "/reports/gst?$c" "/reports/gst-prefiling?$c&month=6&year=2025" \
      "/reports/gst-audit?$c&month=6&year=2025" "/reports/gst-health?$c" "/reports/invoice-intelligence?$c" \
      "/risk-report?$c" "/inventory?$c" "/inventory/directory?$c" "/party-directory?$c" \
      "/api/export/pl?$c" "/api/export/party_directory?$c&format=csv"; do
    status=$(curl -s -b "$work/jar" -o /dev/null -w "%{http_code}" "$base$path")
    [ "$status" = 200 ] || echo "status $status: $path"
    pages=$((pages + 1))
  done
done
curl -s -b "$work/jar" -o /dev/null "$base/clients"
echo "after $pages pages of $(echo "$ids" | wc -w) companies in $(( $(date +%s) - started )) s: $(memory) (aim: under 300 MB)"
