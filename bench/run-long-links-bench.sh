#!/usr/bin/env bash
# Listing a page of 20,000 links of 2 KB that share all but their end,
# through the Linux module, with their sizes asked (one HEAD each) and
# without; every name lands in one listing's table, so asking the sizes
# costs the requests, not a search of the long links per entry.
#   bench/run-long-links-bench.sh [RUNS]     (default 3 runs, median reported)
# BENCH_MODULE=path times another build of velmora.wfx (an older one, to
# compare). Goal: with sizes / without within 2.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${BUILD_DIR:-$root/build/native-release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_BENCH=ON -DVELMORA_TESTS=OFF >/dev/null
cmake --build "$build" --target velmora velmora-host-bench -- -j2 >"$build/long-links-bench-build.log" ||
  { tail -n 40 "$build/long-links-bench-build.log"; exit 1; }
work=$root/build/bench-long-links
rm -rf "$work"
mkdir -p "$work/module"
cp "${BENCH_MODULE:-$build/plugin/velmora.wfx}" "$work/module/velmora.wfx"
export BENCH_EXE=$build/bench/velmora-host-bench BENCH_WORK=$work BENCH_RUNS=${1:-3}
tests/posix/run-native-test.sh /bin/bash "$root/bench/native/long-links-inner.sh"
