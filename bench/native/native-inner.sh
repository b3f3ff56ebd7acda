# Runs inside run-native-test.sh: the test server is up on VELMORA_TEST_HTTP_PORT.
set -euo pipefail
base=http://127.0.0.1:$VELMORA_TEST_HTTP_PORT
module=$BENCH_WORK/module/velmora.wfx
source "$(dirname "${BASH_SOURCE[0]}")/../bench-lib.sh"
echo "runs: $BENCH_RUNS (median of each)"

# Seconds a command takes (wall clock).
seconds_of() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}
curl_then_fsync() {  # url file [curl options]: the same durability as the plugin's download
  curl -s "${@:3}" -o "$2" "$1" && sync "$2"
}

# Downloads are durable (flushed before their rename): beside plain curl -o,
# curl followed by an fsync of the file does the same work one step after
# the other, and dd conv=fsync writing as many bytes is what the disk allows.
for size in 104857600 1073741824; do
  plugin=() curl_t=() synced=() dd_t=() peak=()
  for ((r = 0; r < BENCH_RUNS; r++)); do
    out=$("$BENCH_EXE" "$module" download "$base/bytes/$size" "$BENCH_WORK/out.bin")
    plugin+=("$(echo "$out" | sed -n 's/.*seconds=\([0-9.]*\).*/\1/p')")
    idle=$(echo "$out" | sed -n 's/idle peak \([0-9]*\) MB/\1/p')
    peak+=("$(( $(echo "$out" | sed -n 's/.*peak \([0-9]*\) MB$/\1/p' | tail -1) - idle ))")
    rm -f "$BENCH_WORK"/module/*.htm "$BENCH_WORK"/*.htm "$BENCH_WORK"/out.bin "$BENCH_WORK"/bytes_*
    curl_t+=("$(curl -s -o "$BENCH_WORK/curl.bin" -w '%{time_total}' "$base/bytes/$size")")
    rm -f "$BENCH_WORK/curl.bin"
    synced+=("$(seconds_of curl_then_fsync "$base/bytes/$size" "$BENCH_WORK/curl.bin")")
    rm -f "$BENCH_WORK/curl.bin"
    dd_t+=("$(seconds_of dd if=/dev/zero of="$BENCH_WORK/dd.bin" bs=1M count=$((size / 1048576)) conv=fsync)")
    rm -f "$BENCH_WORK/dd.bin"
  done
  awk -v b="$size" -v p="$(median "${plugin[@]}")" -v c="$(median "${curl_t[@]}")" -v s="$(median "${synced[@]}")" \
      -v d="$(median "${dd_t[@]}")" -v m="$(median "${peak[@]}")" 'BEGIN {
    mb = b / 1048576
    printf "download %.0f MiB: plugin %.1f MiB/s (%.3f s, flushed), curl -o %.1f MiB/s (%.3f s), plugin / curl %.2f; peak memory above idle %d MB\n", mb, mb / p, p, mb / c, c, c / p, m
    printf "  durable: curl -o then fsync %.3f s, curl+fsync / plugin %.2f (goal >= 1.2); dd conv=fsync %.3f s, plugin / dd %.2f (goal <= 1.3)\n", s, s / p, d, p / d
    printf "  plugin / the longer of curl -o and dd conv=fsync %.2f (goal <= 1.15)\n", p / (c > d ? c : d) }'
done

# The same download over HTTP/2 (TLS, ALPN) from the test server's h2
# listener, against curl --http2 from the same server.
if [[ -n ${VELMORA_TEST_CA_TRUSTED:-} ]]; then
  size=1073741824 h2=https://localhost:$VELMORA_TEST_H2_PORT
  plugin=() curl_t=() synced=()
  for ((r = 0; r < BENCH_RUNS; r++)); do
    out=$("$BENCH_EXE" "$module" download "$h2/bytes/$size" "$BENCH_WORK/out.bin")
    plugin+=("$(echo "$out" | sed -n 's/.*seconds=\([0-9.]*\).*/\1/p')")
    rm -f "$BENCH_WORK"/module/*.htm "$BENCH_WORK"/*.htm "$BENCH_WORK"/out.bin "$BENCH_WORK"/bytes_*
    curl_t+=("$(curl -s --http2 -o "$BENCH_WORK/curl.bin" -w '%{time_total}' "$h2/bytes/$size")")
    rm -f "$BENCH_WORK/curl.bin"
    synced+=("$(seconds_of curl_then_fsync "$h2/bytes/$size" "$BENCH_WORK/curl.bin" --http2)")
    rm -f "$BENCH_WORK/curl.bin"
  done
  awk -v b="$size" -v p="$(median "${plugin[@]}")" -v c="$(median "${curl_t[@]}")" -v s="$(median "${synced[@]}")" 'BEGIN {
    mb = b / 1048576
    printf "download %.0f MiB over HTTP/2: plugin %.1f MiB/s (%.3f s, flushed), curl --http2 -o %.1f MiB/s (%.3f s), plugin / curl %.2f (goal >= 0.9); curl --http2 -o then fsync %.3f s, plugin / that %.2f\n", mb, mb / p, p, mb / c, c, c / p, s, s / p }'
else
  echo "download over HTTP/2 left out: the test authority is not trusted (not root)"
fi

# The same 1 GiB through Debian's nginx over TLS, HTTP/1.1 and HTTP/2, each
# against curl -o of the same protocol and dd conv=fsync writing as many
# bytes: the plugin within 1.15 x the longer of the two, its memory flat.
if [[ -n ${VELMORA_TEST_CA_TRUSTED:-} ]]; then
  source "$(dirname "${BASH_SOURCE[0]}")/nginx-tls.sh"
  trap stop_nginx_tls EXIT
  start_nginx_tls
  size=1073741824
  truncate -s "$size" "$BENCH_WORK/nginx/www/big.bin"
  for protocol in http1.1 http2; do
    port=$NGINX_H1_PORT
    [[ $protocol == http2 ]] && port=$NGINX_H2_PORT
    url=https://localhost:$port/big.bin
    plugin=() curl_t=() dd_t=() peak=()
    for ((r = 0; r < BENCH_RUNS; r++)); do
      out=$("$BENCH_EXE" "$module" download "$url" "$BENCH_WORK/out.bin")
      plugin+=("$(echo "$out" | sed -n 's/.*seconds=\([0-9.]*\).*/\1/p')")
      idle=$(echo "$out" | sed -n 's/idle peak \([0-9]*\) MB/\1/p')
      peak+=("$(( $(echo "$out" | sed -n 's/.*peak \([0-9]*\) MB$/\1/p' | tail -1) - idle ))")
      rm -f "$BENCH_WORK"/module/*.htm "$BENCH_WORK"/*.htm "$BENCH_WORK"/out.bin "$BENCH_WORK"/big*.bin
      curl_t+=("$(curl -s --"$protocol" -o "$BENCH_WORK/curl.bin" -w '%{time_total}' "$url")")
      rm -f "$BENCH_WORK/curl.bin"
      dd_t+=("$(seconds_of dd if=/dev/zero of="$BENCH_WORK/dd.bin" bs=1M count=$((size / 1048576)) conv=fsync)")
      rm -f "$BENCH_WORK/dd.bin"
    done
    awk -v b="$size" -v proto="$protocol" -v p="$(median "${plugin[@]}")" -v c="$(median "${curl_t[@]}")" \
        -v d="$(median "${dd_t[@]}")" -v m="$(median "${peak[@]}")" 'BEGIN {
      mb = b / 1048576
      printf "download %.0f MiB from nginx over TLS, %s: plugin %.3f s (flushed), curl -o %.3f s, dd conv=fsync %.3f s; plugin / the longer of those %.2f (goal <= 1.15); peak memory above idle %d MB\n", mb, proto, p, c, d, p / (c > d ? c : d), m }'
  done
  stop_nginx_tls
else
  echo "downloads from nginx over TLS left out: the test authority is not trusted (not root)"
fi

# A 100 MiB download cut once by the server at half way: what crosses the
# network to complete it, against the file's size.
key=bench-cut-$$-$RANDOM
size=104857600
out=$("$BENCH_EXE" "$module" download "$base/fault/$size/cut=$((size / 2))&key=$key/cut.bin" "$BENCH_WORK/out.bin")
sent=$(curl -s "$base/fault-sent/$key")
got=$(stat -c %s "$BENCH_WORK/out.bin" 2>/dev/null || echo 0)
rm -f "$BENCH_WORK/out.bin"
awk -v s="$sent" -v n="$size" -v g="$got" 'BEGIN {
  printf "download 100 MiB cut once at 50%%: %d bytes sent for a file of %d bytes (written %d), sent / size %.3f\n", s, n, g, s / n }'

declare -A listed
for links in 50000 100000; do
  fetch=() list=()
  for ((r = 0; r < BENCH_RUNS; r++)); do
    out=$("$BENCH_EXE" "$module" page "$base/links/$links.htm")
    fetch+=("$(echo "$out" | sed -n 's/^fetch result -2 seconds=\([0-9.]*\).*/\1/p')")
    list+=("$(echo "$out" | sed -n 's/.*listing entries=[0-9]* seconds=\([0-9.]*\).*/\1/p')")
  done
  f=$(median "${fetch[@]}") l=$(median "${list[@]}")
  listed[$links]=$l
  report_listing "$links" "$f" "$l"
done
report_growth "${listed[50000]}" "${listed[100000]}"
