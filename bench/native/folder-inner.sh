# Runs inside run-native-test.sh: the test server is up on VELMORA_TEST_HTTP_PORT.
set -euo pipefail
base=http://127.0.0.1:$VELMORA_TEST_HTTP_PORT
module=$BENCH_WORK/module/velmora.wfx
log=$VELMORA_TEST_REQUEST_LOG
source "$(dirname "${BASH_SOURCE[0]}")/../bench-lib.sh"
rows=10000
echo "runs: $BENCH_RUNS (median of each); $rows rows"

listing_seconds() {  # URL: the listing's time of one run, in a fresh process
  "$BENCH_EXE" "$module" page "$1" | sed -n 's/.*listing entries=[0-9]* seconds=\([0-9.]*\).*/\1/p'
}
listing=() plain=()
for ((r = 0; r < BENCH_RUNS; r++)); do
  listing+=("$(listing_seconds "$base/autoindex/$rows/")")
  plain+=("$(listing_seconds "$base/autoindex-plain/$rows/")")
done
awk -v n="$rows" -v l="$(median "${listing[@]}")" -v p="$(median "${plain[@]}")" 'BEGIN {
  printf "nginx listing of %d rows: %.3f s (%.2f us per row); the same page without sizes and dates: %.3f s; listing / plain %.2f (goal <= 1.50)\n", n, l, l / n * 1e6, p, l / p }'

# Requests of one listing with the rows' extension among those sized.
printf 'GetSizeExtensions=.bin\r\n' >"$BENCH_WORK/module/velmora.ini"
before=$(wc -l <"$log")
out=$("$BENCH_EXE" "$module" page "$base/autoindex/$rows/")
entries=$(echo "$out" | sed -n 's/.*listing entries=\([0-9]*\).*/\1/p')
gets=$(tail -n +$((before + 1)) "$log" | grep -c '^GET ' || true)
heads=$(tail -n +$((before + 1)) "$log" | grep -c '^HEAD ' || true)
echo "requests of one listing of $entries entries, GetSizeExtensions=.bin: $gets GET, $heads HEAD (goal: 1 GET, at most 1 HEAD: the server's clock)"
rm -f "$BENCH_WORK/module/velmora.ini"
