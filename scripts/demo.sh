#!/usr/bin/env bash
# Set-up, build, then a scripted browse of the local sample site through the
# 64-bit plugin, driven by our host harness under Wine as a file manager
# would drive it: every listing, question, message and copy is printed.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
echo "== build (64-bit module and host harness)"
mkdir -p build
if ! { cmake --preset win64 && cmake --build --preset win64 -j "$(nproc)" --target velmora velmora-host; } \
    > build/demo-build.log 2>&1; then
  tail -n 40 build/demo-build.log
  exit 1
fi

demo=$PWD/build/demo
rm -rf "$demo"
mkdir -p "$demo/module" "$demo/out"
cp build/win64/plugin/velmora.wfx64 "$demo/module/"
cp scripts/demo/velmora_deutsch.lng "$demo/module/"

# Wine sees the Unix root as drive Z:.
winpath() { printf 'Z:%s' "${1//\//\\}"; }
export OUT
OUT=$(winpath "$demo/out")

tests/wine/run-wine-test.sh build/win64/tests/harness/velmora-host.exe \
  --module "$(winpath "$demo/module/velmora.wfx64")" \
  script "$(winpath "$PWD/scripts/demo/visit.txt")"

echo "== The local folder the copies went to"
ls -l "$demo/out"
