#!/usr/bin/env bash
# Set-up, build both DLLs and the native core, then run every test in one
# ctest run: native unit tests (ASan/UBSan), the export and resource checks
# of both modules, the 64-bit module's tests under Wine, and the 32-bit
# module's tests under 32-bit Wine emulated by qemu (tests/wine/wine32-mode.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

jobs=$(nproc)
for preset in native win32 win64; do
  echo "== build: $preset"
  mkdir -p build
  if ! { cmake --preset "$preset" && cmake --build --preset "$preset" -j "$jobs"; } \
      > "build/$preset-build.log" 2>&1; then
    tail -n 60 "build/$preset-build.log"
    echo "build of $preset failed (whole log: build/$preset-build.log)"
    exit 1
  fi
done

# One test tree over the three builds, so the run ends in one summary.
cat > build/CTestTestfile.cmake <<'CTEST'
subdirs("native")
subdirs("win32")
subdirs("win64")
CTEST
[ -f tests/release/check-package.sh ] &&
  echo 'add_test(release_package "bash" "'"$PWD"'/tests/release/check-package.sh")' >> build/CTestTestfile.cmake

echo "== test"
exec ctest --test-dir build --output-on-failure -j "$jobs" --timeout 900
