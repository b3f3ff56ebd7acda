# The 32-bit mode of run-wine-test.sh (sourced): 32-bit Wine under qemu's
# i386 user emulation (tests/wine/in-i386-namespace.sh).
#   is_32_bit_exe EXE        true for an i386 PE file
#   find_wine32              the 32-bit loader (as VELMORA_WINE_LOADER) and the
#                            emulator (qemu_i386); needs $root
#   prepare_wine32_prefix    WINEPREFIX from the shared WoW64 prefix, and one
#                            wineserver kept for the whole run; needs $loader
#                            (the 64-bit loader) and $wineserver
#
# Making a WoW64 prefix takes about a minute here (its 32-bit step runs
# emulated), so it is made once per build tree, under a lock, and every run
# gets its own copy: hard links to the prefix's files, with the files Wine
# rewrites (the registry) copied for real. Wine replaces those by renaming,
# so a run never changes the shared prefix.

is_32_bit_exe() {
  python3 - "$1" <<'PY'
import struct, sys
with open(sys.argv[1], "rb") as f:
    head = f.read(4096)
offset = struct.unpack_from("<I", head, 0x3C)[0]
sys.exit(0 if head[offset:offset + 4] == b"PE\0\0" and
         struct.unpack_from("<H", head, offset + 4)[0] == 0x14C else 1)
PY
}

find_wine32() {
  local wine32=${VELMORA_WINE32:-/usr/lib/wine/wine}
  [[ -x $wine32 ]] || { echo "run-wine-test: no 32-bit Wine loader (scripts/setup.sh installs wine32:i386)" >&2; exit 1; }
  qemu_i386=${VELMORA_QEMU_I386:-$root/build/tools/qemu-user/usr/bin/qemu-i386}
  [[ -x $qemu_i386 ]] || { echo "run-wine-test: no qemu-i386 at $qemu_i386 (run scripts/setup.sh)" >&2; exit 1; }
  export VELMORA_WINE_LOADER=$wine32
}

# The shared prefix, made with the 64-bit loader: natively, except the 32-bit
# half of its set-up, which the namespace routes to the emulator. Copied to
# TARGET under the same lock, so no copy sees a prefix being remade.
copy_wine32_template() {
  local template=$1 stamp=$2 target=$3
  local lock=$template.lock
  mkdir -p "$(dirname "$template")"
  (
    flock 8
    [[ -f $template/.velmora-stamp && $(cat "$template/.velmora-stamp") == "$stamp" ]] ||
      make_wine32_template "$template" "$stamp" || exit 1
    cp -al "$template" "$target"
  ) 8>"$lock"
}

make_wine32_template() {
  local template=$1 stamp=$2
  (
    echo "run-wine-test: making the shared 32-bit Wine prefix (about a minute)" >&2
    WINEPREFIX=$template "$wineserver" -k 2>/dev/null || true
    rm -rf "$template"
    WINEPREFIX=$template "$root/tests/wine/in-i386-namespace.sh" "$qemu_i386" \
      "$loader" wineboot --init >"$template.log" 2>&1 || { cat "$template.log" >&2; exit 1; }
    WINEPREFIX=$template "$wineserver" -w
    [[ -f $template/drive_c/windows/syswow64/kernel32.dll ]] ||
      { echo "run-wine-test: the 32-bit half of $template is missing" >&2; cat "$template.log" >&2; exit 1; }
    printf '%s' "$stamp" >"$template/.velmora-stamp"
  )
}

prepare_wine32_prefix() {
  local template=${VELMORA_WINE32_TEMPLATE:-$root/build/tools/wine32-prefix}
  local stamp
  stamp="$("$loader" --version) $(stat -c %Y "$VELMORA_WINE_LOADER" "$qemu_i386" | tr '\n' ' ')"
  if [[ ! -d $WINEPREFIX ]]; then
    copy_wine32_template "$template" "$stamp" "$WINEPREFIX"
    rm -f "$WINEPREFIX/.velmora-stamp"
    local file
    while IFS= read -r -d '' file; do
      cp --remove-destination "$file" "$file.copy" && mv -f "$file.copy" "$file"
    done < <(find "$WINEPREFIX" -maxdepth 1 -type f -print0)
  fi
  # One wineserver for every Wine process of the run; cleanup stops it.
  "$wineserver" -p
}
