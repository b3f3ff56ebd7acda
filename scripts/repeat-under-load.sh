#!/usr/bin/env bash
# Runs one test preset several times in a row while another process keeps a
# CPU busy, to show that its tests do not depend on a quiet machine.
#   scripts/repeat-under-load.sh PRESET RUNS [CTEST ARGS...]
# Builds nothing: build the preset first (scripts/test.sh does). Prints one
# line per run (passed or failed, seconds) and a summary; exit 1 if any run
# failed. Each run's whole log stays in build/PRESET-repeat-N.log.
set -euo pipefail
cd "$(dirname "$0")/.."
if (($# < 2)); then
  echo "usage: $0 PRESET RUNS [CTEST ARGS...]" >&2
  exit 2
fi
preset=$1 runs=$2
shift 2

# The load: one busy loop at normal priority, competing for a core the
# whole time.
bash -c 'while :; do :; done' &
load=$!
trap 'kill "$load" 2>/dev/null || true' EXIT

failed=0
for ((run = 1; run <= runs; run++)); do
  log=build/$preset-repeat-$run.log
  start=$(date +%s)
  if ctest --preset "$preset" "$@" >"$log" 2>&1; then
    echo "run $run of $runs: passed in $(($(date +%s) - start)) s"
  else
    failed=$((failed + 1))
    echo "run $run of $runs: FAILED in $(($(date +%s) - start)) s (see $log)"
    grep -E '^\s*[0-9]+ - |FAILED  \]' "$log" | head -n 20 || true
  fi
done
echo "$preset under load: $((runs - failed)) of $runs runs passed"
((failed == 0))
