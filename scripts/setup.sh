#!/usr/bin/env bash
# Installs everything the build, the tests, the benchmarks and the demo need,
# from Debian's package registry. Safe to run again: when everything is in
# place, apt is not touched at all.
#
# The 32-bit module runs under 32-bit Wine, which this machine kind can only
# execute through qemu's i386 user emulation. Its qemu-i386 comes from the
# backports suite and is unpacked into build/tools (never installed, never
# registered with the machine's binfmt_misc): tests/wine/run-wine-test.sh
# routes 32-bit programs to it in a private namespace.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  cmake ninja-build make pkg-config
  g++ clang libclang-rt-14-dev      # native core, sanitizers, libFuzzer
  googletest libgtest-dev           # GoogleTest: the package natively, its sources for MinGW
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
  binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
  libz-mingw-w64-dev zlib1g-dev     # zlib for both DLLs and the native core
  wine64                            # runs the 64-bit DLL and its tests
  wine32:i386                       # runs the 32-bit DLL and its tests (emulated)
  python3 openssl curl              # test server, test certificates, benchmarks
  nodejs                            # the WHATWG URL parser that link resolution is checked against
  python3-h2                        # the test server's HTTP/2 (hyper-h2, for /usr/bin/python3)
  time                              # /usr/bin/time for the HTTP/2 benchmark
  libgumbo-dev                      # comparison parser for the scanner benchmark
  util-linux                        # unshare: private CA bundle, private binfmt_misc
  python3-pil                       # draws the icon images
  libcurl4-openssl-dev libicu-dev   # the Linux module: HTTP and the order of names
  doublecmd-qt xvfb xauth           # the Linux module inside a real host, headless
  xdotool x11-apps imagemagick      # driving that host and a screenshot of its panel
  # Real web servers, each run on loopback with its own configuration, never
  # as a system service: the directory-listing fixtures
  # (tests/fixtures/listings/capture.sh) and the Double Commander tests of
  # server listings; nginx's fancyindex module for a fixture of its own.
  apache2 nginx lighttpd caddy libnginx-mod-http-fancyindex
  # and the servers that ask for a password (tests/server/auth-servers-lib.sh):
  # nginx and Apache again, Squid, and tinyproxy's program alone
  # (tinyproxy-bin: no system service comes with it).
  squid tinyproxy-bin
)

# qemu 10's user-mode emulator: Debian 12's own qemu 7.2 reserves the 32-bit
# address space page by page and spends about a minute starting each Wine
# process; the backported one starts it in well under a second.
qemu_package=qemu-user
qemu_dir=$root/build/tools/qemu-user
qemu_i386=$qemu_dir/usr/bin/qemu-i386
qemu_min_major=10

codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
backports=$codename-backports
apt_options=(-o DPkg::Lock::Timeout=600 -o Acquire::Retries=3)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

qemu_ready() {
  [[ -x $qemu_i386 ]] || return 1
  local major
  major=$("$qemu_i386" --version 2>/dev/null | sed -n 's/^qemu-i386 version \([0-9]*\)\..*/\1/p')
  [[ -n $major ]] && ((major >= qemu_min_major))
}

# The Debian mirror apt already uses (deb822 or one-line sources), so the
# backports suite comes from the same place as everything else.
debian_mirror() {
  local file
  for file in /etc/apt/sources.list.d/*.sources; do
    [[ -f $file ]] || continue
    awk -v suite="$codename" '
      /^[[:space:]]*$/ { if (uri && hit) { print uri " " key; exit } uri = ""; key = ""; hit = 0; next }
      /^URIs:/        { uri = $2 }
      /^Signed-By:/   { key = $2 }
      /^Suites:/      { for (i = 2; i <= NF; i++) if ($i == suite) hit = 1 }
      END             { if (uri && hit) print uri " " key }' "$file" | head -n 1
  done | head -n 1
  [[ -f /etc/apt/sources.list ]] &&
    awk -v suite="$codename" '$1 == "deb" && $3 == suite && $2 !~ /security/ { print $2; exit }' \
      /etc/apt/sources.list
}

add_i386_and_backports() {
  local changed=1
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    echo "setup: adding the i386 architecture"
    dpkg --add-architecture i386
    changed=0
  fi
  if ! grep -rqsw -- "$backports" /etc/apt/sources.list /etc/apt/sources.list.d/; then
    local uri key
    read -r uri key < <(debian_mirror | head -n 1) || true
    [[ -n ${uri:-} ]] || { echo "setup: found no Debian mirror in apt's sources" >&2; exit 1; }
    echo "setup: adding $backports from $uri"
    {
      echo "Types: deb"
      echo "URIs: $uri"
      echo "Suites: $backports"
      echo "Components: main"
      [[ -n ${key:-} ]] && echo "Signed-By: $key"
    } > /etc/apt/sources.list.d/velmora-backports.sources
    changed=0
  fi
  return $changed
}

export DEBIAN_FRONTEND=noninteractive
if ((${#missing[@]})) || ! qemu_ready; then
  updated=0
  add_i386_and_backports && { apt-get "${apt_options[@]}" update -qq; updated=1; }
  if ((${#missing[@]})); then
    echo "setup: installing ${missing[*]}"
    ((updated)) || apt-get "${apt_options[@]}" update -qq
    updated=1
    # The web servers' packages start their system services unless told not
    # to: a policy that forbids it, for this install only.
    policy=/usr/sbin/policy-rc.d
    own_policy=0
    if [[ ! -e $policy ]]; then
      printf '#!/bin/sh\nexit 101\n' > "$policy"
      chmod 755 "$policy"
      own_policy=1
    fi
    install_rc=0
    apt-get "${apt_options[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null ||
      install_rc=$?
    if ((own_policy)); then rm -f "$policy"; fi
    ((install_rc == 0)) || exit "$install_rc"
  fi
  if ! qemu_ready; then
    echo "setup: unpacking $qemu_package from $backports into $qemu_dir"
    download=$(mktemp -d)
    trap 'rm -rf "$download"' EXIT
    if ! (cd "$download" && apt-get "${apt_options[@]}" download -qq "$qemu_package/$backports" 2>/dev/null); then
      ((updated)) || apt-get "${apt_options[@]}" update -qq
      (cd "$download" && apt-get "${apt_options[@]}" download -qq "$qemu_package/$backports")
    fi
    rm -rf "$qemu_dir"
    mkdir -p "$qemu_dir"
    dpkg-deb -x "$download"/"$qemu_package"_*.deb "$qemu_dir"
    qemu_ready || { echo "setup: $qemu_i386 is not qemu $qemu_min_major or newer" >&2; exit 1; }
  fi
fi
# The S3-compatible server of the tests (tests/server/s3-server-lib.sh):
# s3rver from the npm registry, at the versions its lock file pins, into
# build/tools/s3rver (never installed globally), with the npm of the nodejs
# package above.
s3rver_dir=$root/build/tools/s3rver
s3rver_source=$root/tests/server/s3
if ! cmp -s "$s3rver_source/package-lock.json" "$s3rver_dir/package-lock.json" ||
  [[ ! -f $s3rver_dir/node_modules/s3rver/package.json ]]; then
  echo "setup: installing s3rver from npm into $s3rver_dir"
  rm -rf "$s3rver_dir"
  mkdir -p "$s3rver_dir"
  cp "$s3rver_source/package.json" "$s3rver_source/package-lock.json" "$s3rver_dir/"
  command -v npm >/dev/null || { echo "setup: no npm beside node to install s3rver with" >&2; exit 1; }
  (cd "$s3rver_dir" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
fi
echo "setup: all build and test packages are installed"
