#!/usr/bin/env bash
# Listing a server's directory listing through the Linux module: a page of
# 10,000 nginx autoindex rows (sizes, dates, folders) against the same page
# with its sizes, dates and title blanked out, so no listing (same bytes,
# same links); and the requests each listing sends (the server's log), with
# the listed extension among GetSizeExtensions.
#   bench/run-folder-bench.sh [RUNS]     (default 7 runs, median reported)
# Goal: listing / plain within 1.5; per listing the page and at most one HEAD
# (a file asked for the server's clock: the rows' dates name no zone), no
# HEAD for sizes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${BUILD_DIR:-$root/build/native-release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_BENCH=ON -DVELMORA_TESTS=OFF >/dev/null
cmake --build "$build" --target velmora velmora-host-bench -- -j2 >"$build/folder-bench-build.log" ||
  { tail -n 40 "$build/folder-bench-build.log"; exit 1; }
work=$root/build/bench-folders
rm -rf "$work"
mkdir -p "$work/module"
cp "$build/plugin/velmora.wfx" "$work/module/"
export BENCH_EXE=$build/bench/velmora-host-bench BENCH_WORK=$work BENCH_RUNS=${1:-7}
tests/posix/run-native-test.sh /bin/bash "$root/bench/native/folder-inner.sh"
