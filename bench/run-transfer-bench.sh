#!/usr/bin/env bash
# Download throughput under Wine: the plugin (through the host harness),
# a bare WinHTTP read loop of ours (the platform's ceiling) and curl, on the
# same loopback server in the same run; the harness's memory while it
# downloads; and a large page fetched through GetPage.
#   bench/run-transfer-bench.sh [RUNS]     (default 3 runs, median reported)
source "$(dirname "$0")/wine/common.sh"
runs=${1:-3}
tests/wine/run-wine-test.sh --command "$bench_dir" bash bench/wine/transfer-inner.sh "$runs"
