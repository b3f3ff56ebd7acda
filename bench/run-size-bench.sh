#!/usr/bin/env bash
# Entry sizes by HEAD: a page of 200 links whose sizes are asked, on the
# loopback test server delaying every answer by 50 ms. Times the first
# listing with 8 size queries in flight (the default) against one at a time,
# and a second listing of the same page (sizes remembered), natively and
# under Wine; natively also over HTTP/2 (TLS, ALPN), where the batch
# multiplexes on one connection. Natively it counts the connections the
# server saw during each first listing (the page fetch's included).
#   bench/run-size-bench.sh [RUNS] [native|wine|both]   (default 3 runs, both)
# Goal: first listing at most 1.5 s over HTTP/1.1 (200 x 50 ms / 8 = 1.25 s
# is the floor), at most 0.25 s over HTTP/2 and within 1.2 x of curl asking
# the same HEADs 100 at once over HTTP/2; second listing at most 20 ms.
# Wine's WinHTTP has no HTTP/2: its figures are HTTP/1.1 ones.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
runs=${1:-3}
where=${2:-both}
links=200 delay=50
page=/sizes/$links/delay=$delay/bench.htm
scripts/setup.sh >/dev/null

# The figures of one platform: lines "<mode> first SECONDS again SECONDS
# connections N" on stdin, one a run; modes "h1-8" (HTTP/1.1, 8 in flight),
# "h1-1" (one at a time) and, natively, "h2-8" (HTTP/2, the same setting).
# N is the connections the server saw during the first listing (the page
# fetch's own included), or "-" where it is not counted.
report() {  # platform
  awk -v p="$1" -v links="$links" -v delay="$delay" '
    function median(a, n,   i, j, t) {
      for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
      return (n % 2) ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
    }
    { n[$1]++; f[$1, n[$1]] = $3; a[$1, n[$1]] = $5; c[$1, n[$1]] = $7 }
    function col(arr, m,   i, v) { for (i = 1; i <= n[m]; i++) v[i] = arr[m, i]; return median(v, n[m]) }
    END {
      floor = links * delay / 1000 / 8
      first = col(f, "h1-8"); again = col(a, "h1-8"); serial = col(f, "h1-1")
      printf "%s: %d size-queried links, every answer %d ms late; median of %d runs\n", p, links, delay, n["h1-8"]
      printf "  first listing, HTTP/1.1, 8 in flight: %.3f s = %.2f x the 8-in-flight floor (%.2f s; goal <= 1.20 x)", first, first / floor, floor
      if (c["h1-8", 1] != "-") printf "; connections %s", col(c, "h1-8")
      printf "\n"
      printf "  first listing, HTTP/1.1, one at a time: %.3f s; one at a time / 8 in flight = %.1f\n", serial, serial / first
      printf "  second listing of the page: %.1f ms (goal <= 20 ms); second / first = %.4f\n", again * 1000, again / first
      if (n["h2-8"] > 0) {
        first2 = col(f, "h2-8"); again2 = col(a, "h2-8")
        printf "  first listing, HTTP/2: %.3f s (goal <= 0.25 s) = %.2f x the 8-in-flight floor; HTTP/1.1 / HTTP/2 = %.1f; connections %s\n", first2, first2 / floor, first / first2, col(c, "h2-8")
        if (n["h2-floor"] > 0) {
          floor2 = col(f, "h2-floor")
          printf "  HTTP/2 floor, curl --parallel --parallel-max 100 --http2 -I of the %d links: %.3f s; first listing / floor = %.2f (goal <= 1.20)\n", links, floor2, first2 / floor2
        }
        printf "  second listing over HTTP/2: %.1f ms (goal <= 20 ms)\n", again2 * 1000
      }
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
  export BENCH_LINKS=$links BENCH_DELAY=$delay
  # HTTP/2 goes over TLS (ALPN): run as root, the runner trusts the test
  # authority in a private namespace.
  tests/posix/run-native-test.sh /bin/bash -c '
    set -euo pipefail
    connections() { grep -c "^CONNECT $1 " "$VELMORA_TEST_CONNECTION_LOG" 2>/dev/null || true; }
    for mode in h1-8 h1-1 h2-8; do
      inflight=${mode##*-}
      if [[ $mode == h2-* ]]; then
        [[ -n ${VELMORA_TEST_CA_TRUSTED:-} ]] || { echo "HTTP/2 left out: the test authority is not trusted (not root)" >&2; continue; }
        origin=https://localhost:$VELMORA_TEST_H2_PORT listener=h2
      else
        origin=http://127.0.0.1:$VELMORA_TEST_HTTP_PORT listener=http
      fi
      printf "GetSizeExtensions=.zip\r\nSizeQueriesInFlight=%s\r\n" "$inflight" >"$BENCH_WORK/module/velmora.ini"
      for ((r = 0; r < BENCH_RUNS; r++)); do
        before=$(connections "$listener")
        out=$("$BENCH_EXE" "$BENCH_WORK/module/velmora.wfx" relist "$origin$BENCH_PAGE")
        after=$(connections "$listener")
        first=$(echo "$out" | sed -n "s/.*listing entries=[0-9]* seconds=\([0-9.]*\).*/\1/p")
        again=$(echo "$out" | sed -n "s/^again entries=[0-9]* seconds=\([0-9.]*\).*/\1/p")
        echo "$mode first $first again $again connections $((after - before))"
        if [[ $mode == h2-* ]]; then
          # The floor of the same questions over HTTP/2: curl asking the
          # 200 HEADs at once (100 streams) on a connection of its own, right
          # after a page fetch, as the listing does.
          curl -s --http2 -o /dev/null "$origin$BENCH_PAGE"
          urls=()
          for ((i = 0; i < BENCH_LINKS; i++)); do urls+=("$origin/sized/$((1000 + i))/delay=$BENCH_DELAY/bench-$i.zip"); done
          start=$(date +%s.%N)
          curl -s --no-progress-meter --http2 --parallel --parallel-max 100 -I "${urls[@]}" >/dev/null
          echo "h2-floor first $(awk -v a="$start" -v b="$(date +%s.%N)" "BEGIN { printf \"%.3f\", b - a }") again 0 connections -"
        fi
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
        echo "$out" | awk -v m="h1-$inflight" "/ entries/ { e = 1; next } e && /time [0-9.]+ s/ { t[++n] = \$2; e = 0 } END { print m, \"first\", t[1], \"again\", t[2], \"connections -\" }"
      done
    done' | report wine
fi
