#!/usr/bin/env bash
# Checks the release zip as a user's file manager gets it:
#   check-package.sh              run scripts/package.sh, then check its zip
#   check-package.sh --zip FILE   check an existing zip without building
# Unpacks the zip into a temporary folder and checks: exactly the five files;
# pluginst.inf with its [plugininstall] keys; the English language file byte
# for byte; the README; for both modules the PE machine type, the export table
# and the imports (tests/exports/check-exports.sh) and the icon groups
# (tests/resources/check-icons.py).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

if [[ ${1:-} == --zip ]]; then
  zip=$(realpath "$2")
else
  zip=$("$root/scripts/package.sh" | tail -n1)
fi
version=$(sed -n 's/^project(velmora VERSION \([0-9][0-9.]*\).*/\1/p' "$root/CMakeLists.txt")

fail=0
problem() {
  echo "FAIL: $*" >&2
  fail=1
}

[[ -f $zip ]] || { echo "FAIL: no zip at $zip" >&2; exit 1; }
[[ $(basename "$zip") == "velmora-$version.zip" ]] ||
  problem "zip is named $(basename "$zip"), expected velmora-$version.zip"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Unpack with Python's zipfile, which also tests every entry's CRC, and list
# the names as stored (no folders, no leading paths).
names=$(python3 - "$zip" "$work" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    bad = z.testzip()
    if bad:
        sys.exit("corrupt entry " + bad)
    z.extractall(sys.argv[2])
    print("\n".join(sorted(z.namelist())))
PY
)
want_names=$(printf '%s\n' README.txt pluginst.inf velmora.wfx velmora.wfx64 velmora_english.lng | sort)
if [[ $names != "$want_names" ]]; then
  problem "zip contents differ"
  diff <(echo "$want_names") <(echo "$names") | sed 's/^/    /' >&2 || true
fi

# Text files for Windows: CR LF at the end of every line, no byte-order mark.
python3 - "$work" "$version" <<'PY' || fail=1
import os, re, sys
work, version = sys.argv[1:3]
problems = []

def read(name):
    path = os.path.join(work, name)
    if not os.path.exists(path):
        problems.append(name + " is missing")
        return None
    with open(path, "rb") as f:
        data = f.read()
    if data.startswith((b"\xef\xbb\xbf", b"\xff\xfe", b"\xfe\xff")):
        problems.append(name + " starts with a byte-order mark")
    if not data.endswith(b"\r\n") or data.count(b"\n") != data.count(b"\r\n") \
            or data.count(b"\r") != data.count(b"\r\n"):
        problems.append(name + " does not end every line with CR LF")
    return data

english = read("velmora_english.lng")
want = (b"[Connect]\r\nGet URL\r\n[Add to bookmark]\r\nLoading \r\nLoading complete\r\n"
        b"[%s] added to bookmark\r\nChoose Language\r\n")
if english is not None and english != want:
    problems.append("velmora_english.lng is %r, expected %r" % (english, want))

inf = read("pluginst.inf")
if inf is not None:
    lines = inf.decode("ascii", "replace").splitlines()
    if not lines or lines[0] != "[plugininstall]":
        problems.append("pluginst.inf does not begin with [plugininstall]: %r" % lines[:1])
    keys = {}
    for line in lines[1:]:
        name, sep, value = line.partition("=")
        if not sep or not name or name in keys:
            problems.append("pluginst.inf: odd line %r" % line)
        keys[name] = value
    for name, value in (("type", "wfx"), ("file", "velmora.wfx"), ("defaultdir", "velmora")):
        if keys.get(name) != value:
            problems.append("pluginst.inf: %s=%r, expected %r" % (name, keys.get(name), value))
    description = keys.get("description", "")
    if not re.search(r"velmora", description, re.I) or len(description) > 250:
        problems.append("pluginst.inf: description %r should name the plugin" % description)
    if set(keys) != {"description", "type", "file", "defaultdir"}:
        problems.append("pluginst.inf: keys %s" % sorted(keys))

readme = read("README.txt")
if readme is not None:
    text = readme.decode("ascii", "replace")
    for needed in ("[Connect]", "Choose Language", "[Add to bookmark]", "velmora.ini",
                   "LastURL", "LinksExtensions", "GetSizeExtensions", "Bookmark", "Language",
                   "pluginst.inf"):
        if needed not in text:
            problems.append("README.txt does not mention " + needed)

for p in problems:
    print("FAIL: " + p, file=sys.stderr)
sys.exit(1 if problems else 0)
PY

# The modules: machine type, exports, imports, icon groups.
check_exports=$root/tests/exports/check-exports.sh
[[ -x $check_exports ]] || problem "no export check at $check_exports"
check_module() { # FILE MACHINE OBJDUMP
  [[ -f $1 ]] || { problem "$(basename "$1") is missing"; return; }
  if [[ -x $check_exports ]]; then
    OBJDUMP=$3 "$check_exports" "$1" "$2" || problem "$(basename "$1"): export check failed"
  fi
  python3 "$root/tests/resources/check-icons.py" "$1" || problem "$(basename "$1"): icon check failed"
}
check_module "$work/velmora.wfx" i386 i686-w64-mingw32-objdump
check_module "$work/velmora.wfx64" x86-64 x86_64-w64-mingw32-objdump

if ((fail)); then
  echo "FAIL: $zip" >&2
  exit 1
fi
echo "ok: $zip"
