#!/usr/bin/env bash
# Set-up, build, then a scripted browse of the local sample site through the
# 64-bit plugin, driven by our host harness under Wine as a file manager
# would drive it: every listing, question, message and copy is printed.
#   scripts/demo.sh          velmora.wfx64 under 64-bit Wine
#   scripts/demo.sh --32     velmora.wfx, the 32-bit module, under 32-bit Wine
#                            (emulated by qemu; slower to start)
set -euo pipefail
cd "$(dirname "$0")/.."

preset=win64 module=velmora.wfx64
case ${1:-} in
  --32) preset=win32 module=velmora.wfx ;;
  "") ;;
  *) echo "usage: $0 [--32]" >&2; exit 2 ;;
esac

scripts/setup.sh
echo "== build ($module and its host harness)"
mkdir -p build
if ! { cmake --preset "$preset" && cmake --build --preset "$preset" -j "$(nproc)" --target velmora velmora-host; } \
    > "build/demo-$preset-build.log" 2>&1; then
  tail -n 40 "build/demo-$preset-build.log"
  exit 1
fi

demo=$PWD/build/demo
rm -rf "$demo"
mkdir -p "$demo/module" "$demo/out"
cp "build/$preset/plugin/$module" "$demo/module/"
cp scripts/demo/velmora_deutsch.lng "$demo/module/"

# Wine sees the Unix root as drive Z:.
winpath() { printf 'Z:%s' "${1//\//\\}"; }
export OUT
OUT=$(winpath "$demo/out")

tests/wine/run-wine-test.sh "build/$preset/tests/harness/velmora-host.exe" \
  --module "$(winpath "$demo/module/$module")" \
  script "$(winpath "$PWD/scripts/demo/visit.txt")"

echo "== The local folder the copies went to"
ls -l "$demo/out"
