#!/usr/bin/env bash
# Builds velmora.wfx (i686) and velmora.wfx64 (x86_64) in release mode and
# packs dist/velmora-<version>.zip: both modules, the English language file,
# the user README and pluginst.inf, the description the file manager's
# plugin installer reads when the zip is opened in it.
#   scripts/package.sh            build (presets win32-release, win64-release) and pack
# Prints the path of the zip as its last line. VELMORA_JOBS sets the build's
# parallel jobs (default 2).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

version=$(sed -n 's/^project(velmora VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)
[[ -n $version ]] || { echo "package: no project() VERSION in CMakeLists.txt" >&2; exit 1; }
jobs=${VELMORA_JOBS:-2}

mkdir -p build
for preset in win32-release win64-release; do
  echo "package: building $preset" >&2
  log=build/$preset-package.log
  if ! { cmake --preset "$preset" && cmake --build --preset "$preset" --target velmora -j "$jobs"; } \
      >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "package: build of $preset failed (whole log: $log)" >&2
    exit 1
  fi
done

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

# Release copies without symbols; the export table and the resources stay.
i686-w64-mingw32-strip --strip-unneeded -o "$stage/velmora.wfx" build/win32-release/plugin/velmora.wfx
x86_64-w64-mingw32-strip --strip-unneeded -o "$stage/velmora.wfx64" build/win64-release/plugin/velmora.wfx64

mkdir -p dist
zip=dist/velmora-$version.zip
python3 - "$stage" "$root/$zip" "$root/plugin/README-user.txt" "$version" <<'PY'
import os, subprocess, sys, time, zipfile

stage, zip_path, readme, version = sys.argv[1:5]

def crlf(lines):
    """Text as Windows tools expect it: every line ends in CR LF, no BOM."""
    return "".join(line + "\r\n" for line in lines).encode("ascii")

# The seven built-in interface texts, in their order; a translation keeps
# this order, one text per line.
english = crlf([
    "[Connect]",
    "Get URL",
    "[Add to bookmark]",
    "Loading ",
    "Loading complete",
    "[%s] added to bookmark",
    "Choose Language",
])

# The plugin installer's description: type, module and default folder.
pluginst = crlf([
    "[plugininstall]",
    "description=Velmora %s: browse the World Wide Web as a read-only folder tree" % version,
    "type=wfx",
    "file=velmora.wfx",
    "defaultdir=velmora",
])

with open(readme, encoding="ascii") as f:
    readme_text = crlf(f.read().splitlines())

# Stamp every entry with the last commit's time, so that the same sources
# give the same zip.
try:
    stamp = int(os.environ.get("SOURCE_DATE_EPOCH") or subprocess.check_output(
        ["git", "log", "-1", "--format=%ct"], text=True).strip())
except (subprocess.CalledProcessError, OSError, ValueError):
    stamp = int(time.time())
date_time = time.gmtime(max(stamp, 315532800))[:6]  # zip dates start in 1980

def add(z, name, data):
    info = zipfile.ZipInfo(name, date_time)
    info.compress_type = zipfile.ZIP_DEFLATED
    info.external_attr = 0o644 << 16
    z.writestr(info, data)

tmp = zip_path + ".part"
with zipfile.ZipFile(tmp, "w") as z:
    add(z, "pluginst.inf", pluginst)
    for name in ("velmora.wfx", "velmora.wfx64"):
        with open(os.path.join(stage, name), "rb") as f:
            add(z, name, f.read())
    add(z, "velmora_english.lng", english)
    add(z, "README.txt", readme_text)
os.replace(tmp, zip_path)
PY
echo "package: $(du -h "$zip" | cut -f1) $zip" >&2
echo "$root/$zip"
