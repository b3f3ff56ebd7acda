# Shared by the Wine benchmarks: builds the 64-bit module, the host harness
# and the bare WinHTTP loop, and prepares a module folder. Sourced.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$root"
scripts/setup.sh >/dev/null
mkdir -p build
if ! { cmake --preset win64 && cmake --build --preset win64 -j "$(nproc)" \
         --target velmora velmora-host winhttp-read-loop; } > build/bench-build.log 2>&1; then
  tail -n 40 build/bench-build.log
  exit 1
fi
bench_dir=$root/build/bench-wine
rm -rf "$bench_dir/module" "$bench_dir/out"
mkdir -p "$bench_dir/module" "$bench_dir/out"
cp build/win64/plugin/velmora.wfx64 "$bench_dir/module/"
host_exe=$root/build/win64/tests/harness/velmora-host.exe
loop_exe=$root/build/win64/bench/windows/winhttp-read-loop.exe
winpath() { printf 'Z:%s' "${1//\//\\}"; }
export bench_dir host_exe loop_exe
