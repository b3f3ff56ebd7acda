#!/usr/bin/env bash
# Set-up, then every build and every test, all by the presets in
# CMakePresets.json (`cmake --workflow --preset <name>` does one of them
# alone):
#   native  the core's unit tests (ASan/UBSan), the scenario table and the
#           transports natively, fuzz seeds, Double Commander under Xvfb,
#           the release package;
#   win64   velmora.wfx64 under Wine;
#   win32   velmora.wfx under 32-bit Wine emulated by qemu
#           (tests/wine/wine32-mode.sh);
#   tsan    the plugin object in-process and the Linux module's threads
#           stress under ThreadSanitizer.
# All three are built before any test runs; every test preset runs even
# when an earlier one failed, and the run fails if any did.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

presets=(native win64 win32 tsan)
mkdir -p build
for preset in "${presets[@]}"; do
  echo "== build: $preset"
  if ! { cmake --preset "$preset" && cmake --build --preset "$preset"; } \
      > "build/$preset-build.log" 2>&1; then
    tail -n 60 "build/$preset-build.log"
    echo "build of $preset failed (whole log: build/$preset-build.log)"
    exit 1
  fi
done

# What ran, per test program: ctest shows a whole program (under Wine, or
# beside the test server) as one test, so its runner counts its cases into
# build/<preset>/test-counts/; the per-case tests' skips come from ctest.
print_counts() {
  local preset=$1 log=$2 counts=build/$1/test-counts skipped
  echo "== cases of $preset"
  if compgen -G "$counts/*.txt" >/dev/null; then
    cat "$counts"/*.txt
  fi
  skipped=$(grep -c '(Skipped)$' "$log" || true)
  echo "per-case tests: $skipped skipped"
  grep '(Skipped)$' "$log" | sed 's/^[[:space:]]*/  skipped: /' || true
}

export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}
failed=()
for preset in "${presets[@]}"; do
  echo "== test: $preset"
  rm -rf "build/$preset/test-counts"
  ctest --preset "$preset" 2>&1 | tee "build/$preset-test.log" || failed+=("$preset")
done
for preset in "${presets[@]}"; do
  print_counts "$preset" "build/$preset-test.log"
done
if ((${#failed[@]})); then
  echo "== tests failed in: ${failed[*]}"
  exit 1
fi
echo "== all tests of ${presets[*]} passed"
