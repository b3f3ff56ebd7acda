# Runs inside run-native-test.sh: the test server is up on VELMORA_TEST_HTTP_PORT.
set -euo pipefail
base=http://127.0.0.1:$VELMORA_TEST_HTTP_PORT
module=$BENCH_WORK/module/velmora.wfx
log=$VELMORA_TEST_REQUEST_LOG
source "$(dirname "${BASH_SOURCE[0]}")/../bench-lib.sh"
links=20000 length=2000
page=$base/long-links/$links/$length.htm
echo "runs: $BENCH_RUNS (median of each); $links links of $length bytes sharing their start"

listing_seconds() {  # the listing's time of one run, in a fresh process (no sizes kept)
  /usr/bin/time -f 'peak_kb=%M' -o "$BENCH_WORK/time.txt" "$BENCH_EXE" "$module" page "$page" |
    sed -n 's/.*listing entries=[0-9]* seconds=\([0-9.]*\).*/\1/p'
}
peak_mb() { sed -n 's/peak_kb=\([0-9]*\)/\1/p' "$BENCH_WORK/time.txt" | awk '{ printf "%.0f", $1 / 1024 }'; }
sized=() plain=() sized_peak=0 plain_peak=0
for ((r = 0; r < BENCH_RUNS; r++)); do
  printf 'GetSizeExtensions=.zip\r\n' >"$BENCH_WORK/module/velmora.ini"
  before=$(if [[ -f $log ]]; then wc -l <"$log"; else echo 0; fi)  # made by the first request
  sized+=("$(listing_seconds)")
  sized_peak=$(peak_mb)
  heads=$(tail -n +$((before + 1)) "$log" | grep -c '^HEAD ' || true)
  rm -f "$BENCH_WORK/module/velmora.ini"
  plain+=("$(listing_seconds)")
  plain_peak=$(peak_mb)
done
awk -v n="$links" -v s="$(median "${sized[@]}")" -v p="$(median "${plain[@]}")" -v h="$heads" \
    -v sm="$sized_peak" -v pm="$plain_peak" 'BEGIN {
  printf "with sizes: %.3f s (%d HEAD, peak %d MB); without: %.3f s (peak %d MB); with / without %.2f (goal <= 2.00)\n",
         s, h, sm, p, pm, s / p }'
