#!/usr/bin/env bash
# Builds the optimised native tree and prints the directory-listing figures.
#   bench/run-dirlisting-bench.sh [runs]
# BUILD_DIR overrides the build folder (default build/native-release).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build/native-release}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_BENCH=ON \
  -DVELMORA_TESTS=OFF >/dev/null
cmake --build "$build" --target velmora_dirlisting_bench -- -j2 >"$build/dirlisting-bench-build.log" ||
  { cat "$build/dirlisting-bench-build.log"; exit 1; }
"$build/bench/velmora_dirlisting_bench" "$@"
