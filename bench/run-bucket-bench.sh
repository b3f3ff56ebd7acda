#!/usr/bin/env bash
# Listing a storage bucket through the Linux module: a folder of 10,000 keys
# on s3rver (npm, the tests' S3-compatible server; ten pages of 1,000)
# against the same 10,000 files in one nginx autoindex listing, each from
# [Connect] to the last record (the fetch, every page of the bucket
# included, and the listing); and the requests a bucket's listings send,
# from the server's own log.
#   bench/run-bucket-bench.sh [RUNS]     (default 5 runs, median reported)
# Needs scripts/setup.sh (nginx, node, s3rver in build/tools/s3rver).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
source bench/bench-lib.sh
runs=${1:-5}
keys=10000
build=${BUILD_DIR:-$root/build/native-release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_BENCH=ON -DVELMORA_TESTS=OFF >/dev/null
cmake --build "$build" --target velmora velmora-host-bench -- -j4 >"$build/bucket-bench-build.log" ||
  { tail -n 40 "$build/bucket-bench-build.log"; exit 1; }
modules=${VELMORA_S3RVER_DIR:-$root/build/tools/s3rver}
[[ -f $modules/node_modules/s3rver/package.json ]] || { echo "no s3rver in $modules: run scripts/setup.sh" >&2; exit 1; }
nginx=$(command -v nginx || echo /usr/sbin/nginx)

work=$root/build/bench-bucket
rm -rf "$work"
mkdir -p "$work/module" "$work/tree/files" "$work/nginx" "$work/s3/data"
cp "$build/plugin/velmora.wfx" "$work/module/"
python3 - "$work/tree/files" "$keys" <<'PY'
import os, sys
for i in range(1, int(sys.argv[2]) + 1):
    with open(os.path.join(sys.argv[1], "file-%05d.bin" % i), "wb") as f:
        f.write(b"x" * (i % 997))
PY
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
nginx_pid= s3_pid=
cleanup() {
  [[ -n $nginx_pid ]] && kill "$nginx_pid" 2>/dev/null || true
  [[ -n $s3_pid ]] && kill "$s3_pid" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap cleanup EXIT

nginx_port=$(free_port)
cat >"$work/nginx/nginx.conf" <<CONF
daemon off;
master_process off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events {}
http {
  access_log off;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  server { listen 127.0.0.1:$nginx_port; root $work/tree; location / { autoindex on; } }
}
CONF
"$nginx" -p "$work/nginx" -c "$work/nginx/nginx.conf" >"$work/nginx/stdout.log" 2>&1 &
nginx_pid=$!
node --openssl-legacy-provider tests/server/s3/s3server.js --modules "$modules" --data "$work/s3/data" \
  --ports-file "$work/s3/port.json" --request-log "$work/s3/requests.log" --bucket "bench=$work/tree" \
  >"$work/s3/server.log" 2>&1 &
s3_pid=$!
for ((i = 0; i < 1200; i++)); do
  [[ -s $work/s3/port.json ]] && break
  kill -0 "$s3_pid" 2>/dev/null || { cat "$work/s3/server.log"; exit 1; }
  sleep 0.1
done
s3_port=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["port"])' "$work/s3/port.json")
log=$work/s3/requests.log
bench=$build/bench/velmora-host-bench
module=$work/module/velmora.wfx

# From [Connect] to the last record, in a fresh process: fetch + listing.
listed_seconds() {
  "$bench" "$module" page "$1" |
    awk '{ for (i = 1; i <= NF; i++) if ($i ~ /^seconds=/) { split($i, s, "="); t += s[2] } } END { printf "%.4f", t }'
}
entries_of() { "$bench" "$module" page "$1" | sed -n 's/.*listing entries=\([0-9]*\).*/\1/p'; }
requests_of() {  # URL: how many requests one listing of it sends
  local before
  before=$(wc -l <"$log")
  "$bench" "$module" page "$1" >/dev/null
  tail -n +$((before + 1)) "$log" | wc -l
}

folder_url="http://127.0.0.1:$s3_port/bench/?delimiter=%2F&prefix=files%2F"
nginx_url="http://127.0.0.1:$nginx_port/files/"
echo "runs: $runs (median of each); $keys keys"
echo "entries listed: bucket folder $(entries_of "$folder_url"), nginx listing $(entries_of "$nginx_url")"
bucket=() listing=()
for ((r = 0; r < runs; r++)); do
  bucket+=("$(listed_seconds "$folder_url")")
  listing+=("$(listed_seconds "$nginx_url")")
done
awk -v n="$keys" -v b="$(median "${bucket[@]}")" -v l="$(median "${listing[@]}")" 'BEGIN {
  printf "a bucket folder of %d keys (s3rver): %.3f s (%.1f us per key); the same files in one nginx listing: %.3f s; bucket / nginx %.2f\n", n, b, b / n * 1e6, l, b / l }'

echo "requests per listing (the server's log):"
echo "  the folder of $keys keys by its listing address: $(requests_of "$folder_url") (pages of 1,000)"
echo "  the bucket's address, http://127.0.0.1:$s3_port/bench: $(requests_of "http://127.0.0.1:$s3_port/bench") (the address as typed, then its top by folders)"
echo "  the same with list-type=2: $(requests_of "http://127.0.0.1:$s3_port/bench/?list-type=2&delimiter=%2F&prefix=files%2F") for the folder"

# The server's own part: the same ten pages fetched by curl alone, each
# from the previous page's NextMarker.
server_alone() {
  python3 - "$s3_port" <<'PY'
import re, sys, time, urllib.parse, urllib.request
port = sys.argv[1]
start = time.monotonic()
marker, pages = "", 0
while True:
    url = "http://127.0.0.1:%s/bench/?delimiter=%%2F&prefix=files%%2F" % port
    if marker:
        url += "&marker=" + urllib.parse.quote(marker, safe="")
    xml = urllib.request.urlopen(url).read().decode()
    pages += 1
    found = re.search(r"<NextMarker>([^<]*)</NextMarker>", xml)
    if "<IsTruncated>true</IsTruncated>" not in xml or not found:
        break
    marker = found.group(1)
print("%.4f %d" % (time.monotonic() - start, pages))
PY
}
alone=()
for ((r = 0; r < runs; r++)); do alone+=("$(server_alone | cut -d' ' -f1)"); done
awk -v a="$(median "${alone[@]}")" -v b="$(median "${bucket[@]}")" 'BEGIN {
  printf "the server alone (the ten pages by a plain client): %.3f s; the module past the server: %.3f s (%.0f%% of its listing)\n", a, b - a, (b - a) / b * 100 }'
