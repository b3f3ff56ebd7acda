# Runs inside run-native-test.sh: the test server is up on VELMORA_TEST_HTTP_PORT.
set -euo pipefail
base=http://127.0.0.1:$VELMORA_TEST_HTTP_PORT
module=$BENCH_WORK/module/velmora.wfx
source "$(dirname "${BASH_SOURCE[0]}")/../bench-lib.sh"
echo "runs: $BENCH_RUNS (median of each)"

for size in 104857600 1073741824; do
  plugin=() curl_t=() peak=()
  for ((r = 0; r < BENCH_RUNS; r++)); do
    out=$("$BENCH_EXE" "$module" download "$base/bytes/$size" "$BENCH_WORK/out.bin")
    plugin+=("$(echo "$out" | sed -n 's/.*seconds=\([0-9.]*\).*/\1/p')")
    idle=$(echo "$out" | sed -n 's/idle peak \([0-9]*\) MB/\1/p')
    peak+=("$(( $(echo "$out" | sed -n 's/.*peak \([0-9]*\) MB$/\1/p' | tail -1) - idle ))")
    rm -f "$BENCH_WORK"/module/*.htm "$BENCH_WORK"/*.htm "$BENCH_WORK"/out.bin "$BENCH_WORK"/bytes_*
    curl_t+=("$(curl -s -o "$BENCH_WORK/curl.bin" -w '%{time_total}' "$base/bytes/$size")")
    rm -f "$BENCH_WORK/curl.bin"
  done
  awk -v b="$size" -v p="$(median "${plugin[@]}")" -v c="$(median "${curl_t[@]}")" -v m="$(median "${peak[@]}")" 'BEGIN {
    mb = b / 1048576
    printf "download %.0f MiB: plugin %.1f MiB/s (%.3f s), curl %.1f MiB/s (%.3f s), plugin / curl %.2f; peak memory above idle %d MB\n", mb, mb / p, p, mb / c, c, c / p, m }'
done

# A 100 MiB download cut once by the server at half way: what crosses the
# network to complete it, against the file's size.
key=bench-cut-$$-$RANDOM
size=104857600
out=$("$BENCH_EXE" "$module" download "$base/fault/$size/cut=$((size / 2))&key=$key/cut.bin" "$BENCH_WORK/out.bin")
sent=$(curl -s "$base/fault-sent/$key")
got=$(stat -c %s "$BENCH_WORK/cut.bin" 2>/dev/null || echo 0)
rm -f "$BENCH_WORK/cut.bin"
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
