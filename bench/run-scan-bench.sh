#!/usr/bin/env bash
# Builds the optimised native tree and prints the link-scanner figures.
#   bench/run-scan-bench.sh [runs]
# BUILD_DIR overrides the build folder (default build/native-release).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build/native-release}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_BENCH=ON \
  -DVELMORA_TESTS=OFF >/dev/null
cmake --build "$build" --target velmora_scan_bench -- -j2 >"$build/scan-bench-build.log" || { cat "$build/scan-bench-build.log"; exit 1; }
"$build/bench/velmora_scan_bench" "${1:-7}"
