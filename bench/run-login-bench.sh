#!/usr/bin/env bash
# A folder of 200 files behind Debian's nginx Basic login, through the Linux
# module: the requests of its first listing and of copying every file, and
# how many of them the server answered 401 (a round trip spent on the
# question) before and after the module knows the login.
#   bench/run-login-bench.sh
# Goal: one 401 for the whole visit; none for the 200 copies.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${BUILD_DIR:-$root/build/native-release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_BENCH=ON -DVELMORA_TESTS=OFF >/dev/null
cmake --build "$build" --target velmora velmora-host-bench >"$build/login-bench-build.log" ||
  { tail -n 40 "$build/login-bench-build.log"; exit 1; }
work=$root/build/bench-login
rm -rf "$work"
mkdir -p "$work/module" "$work/out"
chmod a+x "$work"
cp "$build/plugin/velmora.wfx" "$work/module/"
export BENCH_EXE=$build/bench/velmora-host-bench BENCH_WORK=$work VELMORA_TEST_AUTH_SERVERS=1
tests/posix/run-native-test.sh /bin/bash "$root/bench/native/login-inner.sh"
