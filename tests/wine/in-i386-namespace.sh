#!/bin/sh
# Runs CMD where 32-bit x86 programs execute under qemu's i386 user emulation:
#   in-i386-namespace.sh QEMU_I386 CMD [ARGS...]
# This machine kind refuses 32-bit code, so 32-bit Wine needs the emulator.
# The routing lives in a binfmt_misc of a private user namespace (Linux 6.7+
# gives each its own), so the machine's binfmt settings are never touched and
# 64-bit programs outside keep starting their 32-bit helpers natively.
# Mounts made before (the private CA bundle) are inherited.
set -eu
if [ $# -lt 2 ]; then
  echo "usage: $0 QEMU_I386 CMD [ARGS...]" >&2
  exit 2
fi
[ -x "$1" ] || { echo "in-i386-namespace: no emulator at $1" >&2; exit 1; }

# The rule: i386 ELF executables (magic and mask of a 32-bit little-endian
# ELF of machine 3) go to QEMU_I386; O hands it the open file, P keeps argv[0],
# F opens the emulator now, so it is found from any mount namespace.
exec unshare --user --map-root-user --mount --propagation private -- sh -c '
  qemu=$1
  shift
  mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc || {
    echo "in-i386-namespace: no private binfmt_misc (needs Linux 6.7 or newer)" >&2
    exit 125
  }
  magic="\x7f\x45\x4c\x46\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00"
  mask="\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff"
  printf "%s" ":qemu-i386:M::$magic:$mask:$qemu:OPF" > /proc/sys/fs/binfmt_misc/register || exit 125
  exec "$@"' sh "$@"
