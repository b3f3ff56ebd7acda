#!/usr/bin/env bash
# Listing a fetched page under Wine: FsFindFirstW plus every FsFindNextW for
# pages of 50,000 and 100,000 distinct links, against the time the page's
# fetch took from the loopback server.
#   bench/run-listing-bench.sh [RUNS]     (default 3 runs, median reported)
source "$(dirname "$0")/wine/common.sh"
runs=${1:-3}
tests/wine/run-wine-test.sh --command "$bench_dir" bash bench/wine/listing-inner.sh "$runs"
