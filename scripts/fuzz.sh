#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan, UBSan) and runs each for a
# bounded time on the seeds in fuzz/seeds. Not part of scripts/test.sh.
#   scripts/fuzz.sh [seconds-per-target]    (or FUZZ_SECONDS; default 60)
# BUILD_DIR overrides the build folder (default build/fuzz, the "fuzz"
# preset's). The grown corpus and any crashing input stay in that folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-${FUZZ_SECONDS:-60}}"
build="${BUILD_DIR:-$root/build/fuzz}"
targets=(link_scanner url_helpers local_file_name page_text content_disposition directory_listing bucket_listing
  auth_challenges)

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVELMORA_FUZZ=ON >/dev/null
cmake --build "$build" --target "${targets[@]/#/fuzz_}" -- -j2

status=0
for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"
  artifacts="$build/artifacts/$t/"
  mkdir -p "$corpus" "$artifacts"
  echo "== fuzz_$t for ${seconds}s"
  if ! "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
      -print_final_stats=1 -artifact_prefix="$artifacts" \
      "$corpus" "$root/fuzz/seeds/$t" 2>"$build/fuzz_$t.log"; then
    status=1
    echo "fuzz_$t FOUND A PROBLEM; see $build/fuzz_$t.log and $artifacts"
  fi
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb)|^#[0-9]+.*DONE|ERROR' \
    "$build/fuzz_$t.log" || true
done
exit $status
