# Runs inside run-wine-test.sh --command: the test server is up, its port in
# VELMORA_TEST_HTTP_PORT, the Wine loader in VELMORA_WINE_LOADER.
set -euo pipefail
source "$(dirname "$0")/common-inner.sh"
runs=$1
base=http://127.0.0.1:$VELMORA_TEST_HTTP_PORT

download() {  # size label
  local size=$1 label=$2 url=$base/bytes/$1
  local plugin=() loop=() curl_t=() idle=() peak=()
  for ((r = 0; r < runs; r++)); do
    out=$(harness --time memory copy "\\x\\$url" "$(winpath "$bench_dir/out/file")" memory)
    plugin+=("$(field_after "$out" 'FsGetFileW' time)")
    idle+=("$(echo "$out" | grep -m1 'working set' | sed 's/.*working set \([0-9]*\) MB, peak \([0-9]*\).*/\1/')")
    peak+=("$(echo "$out" | grep 'working set' | tail -1 | sed 's/.*peak \([0-9]*\) MB.*/\1/')")
    rm -f "$bench_dir"/out/*
    sync  # the next run must not pay for this one's writeback
    loop+=("$("$VELMORA_WINE_LOADER" "$loop_exe" "$url" "$(winpath "$bench_dir/out/loop")" | sed 's/.*seconds=//')")
    rm -f "$bench_dir"/out/*
    sync  # the next run must not pay for this one's writeback
    curl_t+=("$(curl -s -o "$bench_dir/out/curl" -w '%{time_total}' "$url")")
    rm -f "$bench_dir"/out/*
    sync  # the next run must not pay for this one's writeback
  done
  report "$label" "$size" "$(median "${plugin[@]}")" "$(median "${loop[@]}")" "$(median "${curl_t[@]}")"
  printf '  harness memory: idle %s MB, peak %s MB (medians), peak above idle %s MB\n' \
    "$(median "${idle[@]}")" "$(median "${peak[@]}")" "$(( $(median "${peak[@]}") - $(median "${idle[@]}") ))"
}

page() {  # links label
  local url=$base/links/$1.htm plugin=() loop=() curl_t=() size
  size=$(curl -s -o /dev/null -w '%{size_download}' "$url")
  for ((r = 0; r < runs; r++)); do
    out=$(harness --time answer "$url" exec '\[Connect]')
    plugin+=("$(field_after "$out" 'FsExecuteFileW' time)")
    loop+=("$("$VELMORA_WINE_LOADER" "$loop_exe" "$url" "$(winpath "$bench_dir/out/loop")" | sed 's/.*seconds=//')")
    curl_t+=("$(curl -s -o /dev/null -w '%{time_total}' "$url")")
    rm -f "$bench_dir"/out/*
    sync  # the next run must not pay for this one's writeback
  done
  report "$2" "$size" "$(median "${plugin[@]}")" "$(median "${loop[@]}")" "$(median "${curl_t[@]}")"
}

cut_once() {  # a 100 MiB download cut once at half way: bytes sent to complete it
  local size=104857600 key=bench-cut-$$-$RANDOM sent got
  harness copy "\\x\\$base/fault/$size/cut=$((size / 2))&key=$key/cut.bin" "$(winpath "$bench_dir/out/file")" >/dev/null
  sent=$(curl -s "$base/fault-sent/$key")
  got=$(stat -c %s "$bench_dir/out/file" 2>/dev/null || echo 0)
  rm -f "$bench_dir"/out/*
  awk -v s="$sent" -v n="$size" -v g="$got" 'BEGIN {
    printf "download 100 MiB cut once at 50%%: %d bytes sent for a file of %d bytes (written %d), sent / size %.3f\n", s, n, g, s / n }'
}

echo "runs: $runs (median of each)"
download 104857600 "download 100 MiB"
download 1073741824 "download 1 GiB"
cut_once
page 420000 "page of 20 MB through GetPage"
