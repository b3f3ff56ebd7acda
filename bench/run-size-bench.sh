#!/usr/bin/env bash
# Entry sizes by HEAD: a page of 200 links whose sizes are asked, on the
# loopback test server delaying every answer by 50 ms. Times the first
# listing with 8 size queries in flight (the default) against one at a time,
# and a second listing of the same page (sizes remembered), natively and
# under Wine:
#   bench/run-size-bench.sh [RUNS] [native|wine|both]   (default 3 runs, both)
# Goal: first listing at most 1.5 s (200 x 50 ms / 8 = 1.25 s is the floor),
# second listing at most 20 ms.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
runs=${1:-3}
where=${2:-both}
links=200 delay=50
page=/sizes/$links/delay=$delay/bench.htm
scripts/setup.sh >/dev/null

# The figures of one platform: lines "first SECONDS again SECONDS" on stdin,
# one a run, for 8 in flight then 1.
report() {  # platform
  awk -v p="$1" -v runs="$runs" -v links="$links" -v delay="$delay" '
    function median(a, n,   i, j, t) {
      for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
      return (n % 2) ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
    }
    NR <= runs { f8[NR] = $2; a8[NR] = $4; next }
    { f1[NR - runs] = $2 }
    END {
      floor = links * delay / 1000 / 8
      first = median(f8, runs); again = median(a8, runs); serial = median(f1, runs)
      printf "%s: %d size-queried links, every answer %d ms late; median of %d runs\n", p, links, delay, runs
      printf "  first listing, 8 in flight: %.3f s = %.2f x the 8-in-flight floor (%.2f s; goal <= 1.20 x)\n", first, first / floor, floor
      printf "  first listing, one at a time: %.3f s; one at a time / 8 in flight = %.1f\n", serial, serial / first
      printf "  second listing of the page: %.1f ms (goal <= 20 ms); second / first = %.4f\n", again * 1000, again / first
    }'
}

if [[ $where == native || $where == both ]]; then
  build=${BUILD_DIR:-$root/build/native-release}
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_BENCH=ON -DVELMORA_TESTS=OFF >/dev/null
  cmake --build "$build" --target velmora velmora-host-bench -- -j2 >"$build/size-bench-build.log" ||
    { tail -n 40 "$build/size-bench-build.log"; exit 1; }
  work=$root/build/bench-sizes-native
  rm -rf "$work" && mkdir -p "$work/module"
  cp "$build/plugin/velmora.wfx" "$work/module/"
  export BENCH_EXE=$build/bench/velmora-host-bench BENCH_WORK=$work BENCH_RUNS=$runs BENCH_PAGE=$page
  tests/posix/run-native-test.sh /bin/bash -c '
    set -euo pipefail
    for inflight in 8 1; do
      printf "GetSizeExtensions=.zip\r\nSizeQueriesInFlight=%s\r\n" "$inflight" >"$BENCH_WORK/module/velmora.ini"
      for ((r = 0; r < BENCH_RUNS; r++)); do
        out=$("$BENCH_EXE" "$BENCH_WORK/module/velmora.wfx" relist "http://127.0.0.1:$VELMORA_TEST_HTTP_PORT$BENCH_PAGE")
        first=$(echo "$out" | sed -n "s/.*listing entries=[0-9]* seconds=\([0-9.]*\).*/\1/p")
        again=$(echo "$out" | sed -n "s/^again entries=[0-9]* seconds=\([0-9.]*\).*/\1/p")
        echo "first $first again $again"
      done
    done' | report native
fi

if [[ $where == wine || $where == both ]]; then
  source "$root/bench/wine/common.sh"
  export BENCH_RUNS=$runs BENCH_PAGE=$page
  tests/wine/run-wine-test.sh --command "$bench_dir" bash -c '
    set -euo pipefail
    source bench/wine/common-inner.sh
    url=http://127.0.0.1:$VELMORA_TEST_HTTP_PORT$BENCH_PAGE
    for inflight in 8 1; do
      printf "GetSizeExtensions=.zip\r\nSizeQueriesInFlight=%s\r\n" "$inflight" >"$bench_dir/module/velmora.ini"
      for ((r = 0; r < BENCH_RUNS; r++)); do
        out=$(harness --time answer "$url" exec "\\[Connect]" count "\\$url" count "\\$url")
        echo "$out" | awk "/ entries/ { e = 1; next } e && /time [0-9.]+ s/ { t[++n] = \$2; e = 0 } END { print \"first\", t[1], \"again\", t[2] }"
      done
    done' | report wine
fi
