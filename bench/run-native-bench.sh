#!/usr/bin/env bash
# The transfer and listing benchmarks on the native Linux module (libcurl,
# ICU), next to curl on the same loopback server:
#   bench/run-native-bench.sh [RUNS]     (default 3 runs, median reported)
# Downloads are flushed to disk before their rename: they are set beside
# plain curl -o, curl -o followed by an fsync of the file (goal: the plugin
# at least 1.2 x as fast) and dd conv=fsync writing as many bytes (goal:
# within 1.3 x of it); the 1 GiB download also goes over HTTP/2 (goal: at
# least 0.9 x curl --http2 from the same server). The same 1 GiB comes
# from Debian's nginx over TLS, HTTP/1.1 and HTTP/2 (goal: the plugin, and
# also on plain HTTP, within 1.15 x the longer of curl -o and dd
# conv=fsync; its memory flat).
# The link-scanner figures are bench/run-scan-bench.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/setup.sh >/dev/null
build=${BUILD_DIR:-$root/build/native-release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_BENCH=ON -DVELMORA_TESTS=OFF >/dev/null
cmake --build "$build" --target velmora velmora-host-bench -- -j2 >"$build/native-bench-build.log" ||
  { tail -n 40 "$build/native-bench-build.log"; exit 1; }
work=$root/build/bench-native
rm -rf "$work"
mkdir -p "$work/module"
cp "$build/plugin/velmora.wfx" "$work/module/"
export BENCH_EXE=$build/bench/velmora-host-bench BENCH_WORK=$work BENCH_RUNS=${1:-3}
tests/posix/run-native-test.sh /bin/bash "$root/bench/native/native-inner.sh"
