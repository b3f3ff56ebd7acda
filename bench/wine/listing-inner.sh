# Runs inside run-wine-test.sh --command (see transfer-inner.sh).
set -euo pipefail
source "$(dirname "$0")/common-inner.sh"
runs=$1
base=http://127.0.0.1:$VELMORA_TEST_HTTP_PORT
declare -A listed
echo "runs: $runs (median of each)"
for links in 50000 100000; do
  url=$base/links/$links.htm
  fetch=() list=()
  for ((r = 0; r < runs; r++)); do
    out=$(harness --time answer "$url" exec '\[Connect]' count "\\$url")
    fetch+=("$(field_after "$out" FsExecuteFileW)")
    list+=("$(field_after "$out" ' entries')")
    echo "$out" | grep -q "$((links + 2)) entries" || { echo "unexpected listing:"; echo "$out"; exit 1; }
  done
  f=$(median "${fetch[@]}") l=$(median "${list[@]}")
  listed[$links]=$l
  report_listing "$links" "$f" "$l"
done
report_growth "${listed[50000]}" "${listed[100000]}"
