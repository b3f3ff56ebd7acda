#!/usr/bin/env bash
# How long a Cancel takes to be answered under Wine while a download waits
# for bytes that do not come: the WinHTTP transport (bench/windows/
# cancel_in_stall.cpp) fetches 20000 bytes of a file, then the server sends
# nothing for two minutes (past the shipped stall limit of 60 s); Cancel is
# pressed at several moments of the stall, each in a run of its own.
#   bench/run-cancel-bench.sh [PRESS_MS...]   (default 300 1000 1700 2500)
source "$(dirname "$0")/wine/common.sh"
if ! cmake --build --preset win64 -j "$(nproc)" --target cancel-in-stall >> build/bench-build.log 2>&1; then
  tail -n 40 build/bench-build.log
  exit 1
fi
presses=("$@")
((${#presses[@]})) || presses=(300 1000 1700 2500)
tests/wine/run-wine-test.sh --command "$bench_dir" bash bench/wine/cancel-inner.sh \
  "$root/build/win64/bench/windows/cancel-in-stall.exe" "${presses[@]}"
