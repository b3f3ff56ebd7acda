#!/usr/bin/env bash
# HTTP/2 against HTTP/1.1 on the loopback test server, measured with curl
# alone (no velmora code involved): what the server side of the tests can do.
#   - one download of /bytes/<1 GiB> with --http2, then --http1.1, from the
#     h2 listener (the same TLS port, ALPN picks the protocol): time, MB/s,
#     and the server's peak memory afterwards;
#   - 300 HEAD requests to /sized/ files answered 50 ms late, 100 and then
#     300 in flight (--parallel --parallel-max N), over HTTP/2 and over
#     HTTP/1.1: time and connections used. curl runs at most 100 streams on
#     one HTTP/2 connection (libcurl's CURLMOPT_MAX_CONCURRENT_STREAMS
#     default, which the tool does not change): with 300 in flight it opens
#     more connections.
#   bench/run-h2-bench.sh [RUNS] [MiB]     (default 3 runs, 1024 MiB; medians)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-3}
mib=${2:-1024}
heads=300 delay=50
source "$root/tests/server/test-server-lib.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-h2-bench.XXXXXX")
cleanup() {
  stop_test_server
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
start_test_server "$work"
port=$VELMORA_TEST_H2_PORT
ca=$VELMORA_TEST_CA_CERT

median() {
  printf '%s\n' "$@" | sort -g |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Seconds of one curl run (wall clock, /usr/bin/time); curl's own output
# goes to $work/out.
timed_curl() {
  /usr/bin/time -f %e -o "$work/time" curl -sS --no-progress-meter --cacert "$ca" "$@" >"$work/out"
  cat "$work/time"
}

connections_since() {  # log lines before
  tail -n +"$(($1 + 1))" "$VELMORA_TEST_CONNECTION_LOG" | grep -c "^CONNECT h2 " || true
}

log_lines() {
  if [[ -f $VELMORA_TEST_CONNECTION_LOG ]]; then wc -l <"$VELMORA_TEST_CONNECTION_LOG"; else echo 0; fi
}

bytes=$((mib * 1024 * 1024))
echo "download of $mib MiB from /bytes/, median of $runs runs"
for protocol in --http2 --http1.1; do
  times=()
  for ((r = 0; r < runs; r++)); do
    times+=("$(timed_curl "$protocol" -o /dev/null -w '%{http_version} %{size_download}\n' \
      "https://localhost:$port/bytes/$bytes")")
    read -r version size <"$work/out"
    [[ $size == "$bytes" ]] || { echo "$protocol: got $size bytes of $bytes" >&2; exit 1; }
  done
  t=$(median "${times[@]}")
  awk -v p="$protocol" -v v="$version" -v t="$t" -v b="$bytes" \
    'BEGIN { printf "  %-9s HTTP/%s: %.2f s, %.0f MB/s\n", p, v, t, b / t / 1e6 }'
done
echo "  test server's peak memory: $(awk '/^VmHWM/ { print $2, $3 }' "/proc/$test_server_pid/status")"

echo "$heads HEAD requests, every answer $delay ms late; median of $runs runs"
urls=()
for ((i = 0; i < heads; i++)); do
  urls+=(-o /dev/null "https://localhost:$port/sized/$((1000 + i))/delay=$delay/h$i.zip")
done
for inflight in 100 "$heads"; do
  for protocol in --http2 --http1.1; do
    times=() connections=()
    for ((r = 0; r < runs; r++)); do
      before=$(log_lines)
      times+=("$(timed_curl "$protocol" --parallel --parallel-max "$inflight" -I -w '%{http_code}\n' "${urls[@]}")")
      ok=$(grep -c '^200$' "$work/out" || true)
      [[ $ok == "$heads" ]] || { echo "$protocol: $ok of $heads answers were 200" >&2; exit 1; }
      connections+=("$(connections_since "$before")")
    done
    t=$(median "${times[@]}")
    awk -v p="$protocol" -v i="$inflight" -v t="$t" -v c="$(median "${connections[@]}")" -v d="$delay" \
      -v n="$heads" 'BEGIN { printf "  %-9s %3d in flight: %.3f s (floor %.2f s), %d connection(s)\n", p, i, t,
                             int((n + i - 1) / i) * d / 1000, c }'
  done
done
