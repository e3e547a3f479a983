#!/usr/bin/env bash
# Release serving on a cloud-mode server:
# - GET /download of a 200 MB file: MB/s against `cat` of the same file, and
#   the server's peak memory growth (goal: 16 MB at most);
# - GET /api/version beside fifty 100 MB archives (sparse files) with their
#   signature files, against a 1 KB static file, with wrk for DURATION each
#   (goal: at most twice the static file's time per request);
# - uploading a 100 MB signed archive: the server's peak memory growth (goal:
#   32 MB at most).
#
#   bench/releases.sh [BUILD_DIR] [DURATION]      (BUILD_DIR default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build/release}"
duration="${2:-10s}"
[ -x "$dir/tarvelo" ] || { echo "[releases] no $dir/tarvelo"; exit 1; }
[ -x "$dir/release-sign" ] || cmake --build "$dir" --target release-sign >/dev/null
work=$(mktemp -d /tmp/tarvelo-bench-releases-XXXXXX)
port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
unused=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
mkdir -p "$work/downloads"

DB_PATH="$work/dashboard.db" TARVELO_PORT="$port" TARVELO_LOG_DIR="$work" TARVELO_NO_BROWSER=1 \
  TARVELO_TALLY_PORTS="$unused-$unused" DISABLE_AUTO_SYNC=1 TARVELO_DOWNLOADS_DIR="$work/downloads" \
  "$dir/tarvelo" >"$work/server.txt" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 1 200); do
  curl -s -o /dev/null "http://127.0.0.1:$port/login" && break
  sleep 0.1
done
peak_kb() { awk '/VmHWM/ {print $2}' "/proc/$server/status"; }
now() { date +%s.%N; }
calc() { awk "BEGIN { print $1 }"; }

# Download against cat.
head -c $((200 * 1024 * 1024)) /dev/urandom >"$work/downloads/big.bin"
cat "$work/downloads/big.bin" >/dev/null
start=$(now); cat "$work/downloads/big.bin" >/dev/null; cat_s=$(calc "$(now) - $start")
before=$(peak_kb)
start=$(now); curl -s -o /dev/null "http://127.0.0.1:$port/download/big.bin"; dl_s=$(calc "$(now) - $start")
after=$(peak_kb)
printf '[releases] /download 200 MB: %.0f MB/s (cat %.0f MB/s); server peak memory +%d MB (goal <= 16)\n' \
  "$(calc "200 / $dl_s")" "$(calc "200 / $cat_s")" $(((after - before) / 1024))
rm "$work/downloads/big.bin"

# The version document beside fifty archives against a 1 KB static file.
head -c 1024 /dev/zero | tr '\0' 'x' >"$work/one-kb.txt"
for i in $(seq 1 50); do
  truncate -s 100M "$work/downloads/Tarvelo-update-v1.$i.0.zip"
  printf '{"version":"1.%d.0","sha256":"%064d","size":104857600,"signature":"%s"}\n' "$i" 0 \
    "$(head -c 64 /dev/zero | base64 -w0)" >"$work/downloads/Tarvelo-update-v1.$i.0.zip.sig"
done
echo "1.50.0" >"$work/downloads/SERVER_VERSION.txt"
cp "$work/one-kb.txt" static/bench-one-kb.txt
trap 'rm -f static/bench-one-kb.txt; kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; rm -rf "$work"' EXIT
latency() { wrk -t1 -c1 -d"$duration" --latency "$1" | awk '/Requests\/sec/ {print 1000000 / $2}'; }
version_us=$(latency "http://127.0.0.1:$port/api/version")
static_us=$(latency "http://127.0.0.1:$port/static/bench-one-kb.txt")
printf '[releases] /api/version beside fifty 100 MB archives: %.0f us per request; 1 KB static file %.0f us; ratio %.2f (goal <= 2)\n' \
  "$version_us" "$static_us" "$(calc "$version_us / $static_us")"
rm -f static/bench-one-kb.txt "$work"/downloads/*

# Uploading a signed 100 MB archive.
mkdir -p "$work/pack/_internal"
head -c $((100 * 1024 * 1024)) /dev/urandom >"$work/pack/tarvelo"
echo page >"$work/pack/_internal/page.html"
(cd "$work/pack" && zip -q -0 -r "$work/up.zip" tarvelo _internal)
"$dir/release-sign" keygen "$work/bench.key" "$work/bench.pub" >/dev/null
"$dir/release-sign" sign "$work/up.zip" 3.0.0 "$work/bench.key" >/dev/null
token=$(curl -s -o /dev/null -D - -d 'username=admin&password=quilp905' "http://127.0.0.1:$port/login" |
  sed -n 's/^[Ss]et-[Cc]ookie: session_token=\([^;]*\).*/\1/p')
before=$(peak_kb)
start=$(now)
status=$(curl -s -o /dev/null -w '%{http_code}' -b "session_token=$token" -F "archive=@$work/up.zip" \
  -F "signature=@$work/up.zip.sig" "http://127.0.0.1:$port/admin/releases/upload")
up_s=$(calc "$(now) - $start")
after=$(peak_kb)
printf '[releases] upload of 100 MB: status %s in %.1f s; server peak memory +%d MB (goal <= 32)\n' \
  "$status" "$up_s" $(((after - before) / 1024))
