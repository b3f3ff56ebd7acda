#!/usr/bin/env bash
# A huge page of tiny links through the native Linux module: a 256 MiB page
# (a thousand different links, repeated) and the same page gzip-packed, each
# fetched at [Connect] and listed. Prints the time and the peak memory above
# the host's idle, the median of RUNS runs.
#   bench/run-page-memory-bench.sh [RUNS] [OTHER_MODULE]
# With OTHER_MODULE (an older velmora.wfx), the same for it, and the ratios.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/setup.sh >/dev/null
build=${BUILD_DIR:-$root/build/native-release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_BENCH=ON -DVELMORA_TESTS=OFF >/dev/null
cmake --build "$build" --target velmora velmora-host-bench -- -j2 >"$build/page-memory-build.log" ||
  { tail -n 40 "$build/page-memory-build.log"; exit 1; }
work=$root/build/bench-page-memory
rm -rf "$work"
mkdir -p "$work/module" "$work/other"
cp "$build/plugin/velmora.wfx" "$work/module/"
[[ -n ${2:-} ]] && cp "$2" "$work/other/velmora.wfx"
cat >"$work/inner.sh" <<'INNER'
set -euo pipefail
source "$BENCH_ROOT/bench/bench-lib.sh"
base=http://127.0.0.1:$VELMORA_TEST_HTTP_PORT
size=$((256 << 20))
measure() {  # MODULE URL -> "seconds peak-above-idle-MB entries"
  local out times=() peaks=() entries=
  for ((r = 0; r < BENCH_RUNS; r++)); do
    out=$("$BENCH_EXE" "$1" page "$2")
    times+=("$(echo "$out" | sed -n 's/^fetch result .* seconds=\([0-9.]*\) listing .* seconds=\([0-9.]*\) peak.*/\1 \2/p' |
               awk '{ print $1 + $2 }')")
    idle=$(echo "$out" | sed -n 's/idle peak \([0-9]*\) MB/\1/p')
    peaks+=("$(( $(echo "$out" | sed -n 's/.*peak \([0-9]*\) MB$/\1/p' | tail -1) - idle ))")
    entries=$(echo "$out" | sed -n 's/.*listing entries=\([0-9]*\).*/\1/p')
    rm -f "$BENCH_WORK"/module/*.ini "$BENCH_WORK"/other/*.ini
  done
  echo "$(median "${times[@]}") $(median "${peaks[@]}") $entries"
}
for form in plain gzip; do
  url=$base/tiny/$size.htm
  [[ $form == gzip ]] && url+="?gzip"
  read -r t m e < <(measure "$BENCH_WORK/module/velmora.wfx" "$url")
  printf "256 MiB page of tiny links, %s: fetched and listed in %.2f s, peak %d MB above idle, %d entries\n" \
    "$form" "$t" "$m" "$e"
  if [[ -f $BENCH_WORK/other/velmora.wfx ]]; then
    read -r ot om oe < <(measure "$BENCH_WORK/other/velmora.wfx" "$url")
    awk -v t="$t" -v m="$m" -v ot="$ot" -v om="$om" -v oe="$oe" -v f="$form" 'BEGIN {
      printf "  the other module, %s: %.2f s, peak %d MB above idle, %d entries; memory this / other %.2f, time this / other %.2f\n",
             f, ot, om, oe, m / om, t / ot }'
  fi
done
INNER
# The fetch reports as a page: the bench's recorder answers every report.
export BENCH_EXE=$build/bench/velmora-host-bench BENCH_WORK=$work BENCH_RUNS=${1:-3} BENCH_ROOT=$root
tests/posix/run-native-test.sh /bin/bash "$work/inner.sh"
