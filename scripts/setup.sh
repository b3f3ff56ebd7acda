#!/usr/bin/env bash
# Installs everything the build, the tests, the benchmarks and the demo need,
# from Debian's package registry. Safe to run again: installed packages are
# skipped without touching apt.
set -euo pipefail

packages=(
  cmake ninja-build make pkg-config
  g++ clang libclang-rt-14-dev      # native core, sanitizers, libFuzzer
  googletest libgtest-dev           # GoogleTest sources for all three targets
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
  binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
  libz-mingw-w64-dev zlib1g-dev     # zlib for both DLLs and the native core
  wine64                            # runs the 64-bit DLL and its tests
  python3 openssl curl              # test server, test certificates, benchmarks
  libgumbo-dev                      # comparison parser for the scanner benchmark
  util-linux                        # unshare, for the private CA bundle of HTTPS tests
  python3-pil                       # draws the icon images
  libcurl4-openssl-dev libicu-dev   # the Linux module: HTTP and the order of names
  doublecmd-qt xvfb xauth           # the Linux module inside a real host, headless
  xdotool x11-apps imagemagick      # driving that host and a screenshot of its panel
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
echo "setup: all build and test packages are installed"
