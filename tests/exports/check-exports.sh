#!/usr/bin/env bash
# Checks a built plugin module from the outside, as a loader sees it:
#   check-exports.sh MODULE MACHINE
# MACHINE is i386 or x86-64. Checks the PE machine type, that the export table
# holds exactly the eighteen interface names (undecorated: no "@"), and that
# every imported DLL is one that Windows ships (the C and C++ runtimes are
# linked in statically).
set -euo pipefail

if (($# != 2)); then
  echo "usage: $0 MODULE i386|x86-64" >&2
  exit 2
fi
module=$1
machine=$2
objdump=${OBJDUMP:-objdump}

fail=0
problem() {
  echo "FAIL: $*" >&2
  fail=1
}

[[ -f $module ]] || { echo "FAIL: no module at $module" >&2; exit 1; }
dump=$("$objdump" -p "$module")

# --- Machine type --------------------------------------------------------------
case $machine in
  i386) want_format="pei-i386" want_machine="014c" ;;
  x86-64) want_format="pei-x86-64" want_machine="8664" ;;
  *) echo "unknown machine $machine" >&2; exit 2 ;;
esac
format=$(sed -n 's/.*file format \(.*\)$/\1/p' <<<"$dump" | head -n1)
[[ $format == "$want_format" ]] || problem "file format is '$format', expected '$want_format'"
# The COFF header's machine field, independent of how objdump names formats.
header_machine=$(od -An -tx2 -j"$(($(od -An -tu4 -j60 -N4 "$module") + 4))" -N2 "$module" | tr -d ' ')
[[ $header_machine == "$want_machine" ]] || problem "machine field is 0x$header_machine, expected 0x$want_machine"
sed -n '/^Characteristics/,/^$/p' <<<"$dump" | grep -qE '^[[:space:]]+DLL$' ||
  problem "the module is not marked as a DLL"

# --- Exports ----------------------------------------------------------------
expected=(
  FsDeleteFile FsDeleteFileW FsExecuteFile FsExecuteFileW FsExtractCustomIcon
  FsExtractCustomIconW FsFindClose FsFindFirst FsFindFirstW FsFindNext FsFindNextW
  FsGetBackgroundFlags FsGetDefRootName FsGetFile FsGetFileW FsInit FsInitW FsSetCryptCallbackW FsStatusInfo
  FsStatusInfoW
)
# The name pointer table lines look like "	[   0] +base[   1] 0000 FsDeleteFile".
exports=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" |
  sed -n 's/^[[:space:]]*\[ *[0-9]*\] \(.*\)$/\1/p' | awk '{print $NF}' | sort)
want=$(printf '%s\n' "${expected[@]}" | sort)
if [[ $exports != "$want" ]]; then
  problem "export names differ from the interface"
  diff <(echo "$want") <(echo "$exports") | sed 's/^/    /' >&2 || true
fi
if grep -q '@' <<<"$exports"; then
  problem "decorated export names: $(grep '@' <<<"$exports" | tr '\n' ' ')"
fi

# --- Imports ----------------------------------------------------------------
imports=$(sed -n 's/^[[:space:]]*DLL Name: \(.*\)$/\1/p' <<<"$dump" | tr -d '\r')
allowed_re='^(kernel32|user32|shell32|winhttp|advapi32|msvcrt|ole32|oleaut32|gdi32|shlwapi|ws2_32|crypt32|bcrypt|ntdll|version|secur32|api-ms-win-[a-z0-9-]+)\.dll$'
[[ -n $imports ]] || problem "no imports found"
while IFS= read -r dll; do
  [[ -z $dll ]] && continue
  lower=${dll,,}
  [[ $lower =~ $allowed_re ]] || problem "imports $dll, which is not a Windows system DLL"
done <<<"$imports"

if ((fail)); then
  exit 1
fi
echo "ok: $module ($format), ${#expected[@]} exports, imports: $(tr '\n' ' ' <<<"$imports")"
