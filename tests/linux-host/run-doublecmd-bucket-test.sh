#!/usr/bin/env bash
# A folder of a storage bucket copied in Double Commander: s3rver (npm,
# tests/server/s3-server-lib.sh) serves the bucket velmora-data on
# loopback; the host, under Xvfb and driven through xdotool, connects to
# the bucket's address and copies its folder "odd names" (keys with
# spaces, "+", "%" and UTF-8, and a folder of 78 more) into the other panel
# with F5.
#   run-doublecmd-bucket-test.sh MODULE [ARTIFACT_DIR]
# MODULE is a built velmora.wfx (not sanitized). In ARTIFACT_DIR (default:
# MODULE's folder/doublecmd-bucket-test):
#   s3/tree/              the bucket's keys as files; s3/requests.log every
#                         request the server received
#   downloads/            the copy target (the right panel)
#   trace.log, NN-step.png, steps.log   as the other host tests
# Checks: the bucket lists its files with their exact sizes and its
# prefixes as folders; the copy gives the same tree (diff -r) dated as the
# server dates the keys; each of the folder's keys is fetched once by its
# escaped object URL, each of its two folders listed by its prefix, and
# nothing outside the folder is asked.
# Exit 0: passed; 1: failed; 77: skipped (no doublecmd, Xvfb, xdotool or s3rver).
set -euo pipefail

if (($# < 1)); then
  echo "usage: $0 MODULE [ARTIFACT_DIR]" >&2
  exit 2
fi
module=$(realpath "$1")
out=${2:-$(dirname "$module")/doublecmd-bucket-test}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

source_root=$(cd "$here/../.." && pwd)

for tool in doublecmd Xvfb xdotool import convert python3 diff; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (scripts/setup.sh installs it)"; exit 77; }
done
[[ -f $module ]] || { echo "no module at $module" >&2; exit 1; }
if ldd "$module" | grep -q libasan; then
  echo "SKIP: $module is built with AddressSanitizer; give a release module to the host" >&2
  exit 77
fi

rm -rf "$out"
mkdir -p "$out/plugin" "$out/config" "$out/home" "$out/downloads" "$out/runtime"
chmod 700 "$out/runtime"
cp "$module" "$out/plugin/velmora.wfx"
trace=$out/trace.log
: >"$trace"
exec 4>"$out/steps.log"

# shellcheck source=../server/s3-server-lib.sh
source "$source_root/tests/server/s3-server-lib.sh"
# shellcheck source=doublecmd-lib.sh
source "$here/doublecmd-lib.sh"

status=0
say() { echo "$*"; echo "$*" >&4; }
ok() { say "ok:   $*"; }
fail() { say "FAIL: $*"; status=1; }

cleanup() { stop_processes "$dc_pid" "$xvfb_pid"; stop_s3_server; }
trap cleanup EXIT
trap 'exit 130' INT TERM

start_s3_server "$out/s3"
[[ -n ${VELMORA_TEST_S3_PORT:-} ]] || { echo "SKIP: $VELMORA_TEST_S3_MISSING"; exit 77; }
port=$VELMORA_TEST_S3_PORT
log=$VELMORA_TEST_S3_LOG
tree=$VELMORA_TEST_S3_TREE
base=http://127.0.0.1:$port/velmora-data/
# The page folder in the host's form: "\" stands for "/" inside a URL.
bucket_path='/http:\\127.0.0.1:'"$port"'\velmora-data\'

write_doublecmd_config
start_xvfb
start_doublecmd
place_window sleep 0.5

requests_since() { tail -n +$(($1 + 1)) "$log" | awk '{ print $1 " " $2 }'; }

say "== root"
from=$(lines "$trace")
open_plugin_root "$from" || { fail "root: the plugin's root was not listed"; exit 1; }
ok "root: listed"

say "== listing"
before=$(lines "$log")
from=$(lines "$trace")
if connect_to "$from" "$base" "$bucket_path"; then
  names=$(listing "$from" "$bucket_path")
  say "listing: $(tr '\n' ' ' <<<"$names")"
  for file in readme.txt 'a+b.txt' '100% sure.txt'; do
    size=$(stat -c %s "$tree/$file")
    grep -qF "\"$file\" attr=0x0 size=$size " <<<"$names" &&
      ok "listing: $file shows its size, $size" || fail "listing: $file does not show size $size"
  done
  for folder in 'odd names' many nested '100%+more'; do
    grep -qF "\"$folder\" attr=0x10" <<<"$names" && ok "listing: $folder is a folder" ||
      fail "listing: $folder is not listed as a folder"
  done
fi
listing_requests=$(requests_since "$before")
[[ $listing_requests == "GET /velmora-data/"$'\n'"GET /velmora-data/?delimiter=%2F&prefix=" ]] &&
  ok "listing: the address, then its top by folders" ||
  fail "listing: requests were [$(paste -sd';' <<<"$listing_requests")]"
shot listing

say "== copy"
before=$(lines "$log")
if copy_with_f5 odd 120; then
  sleep 1  # lets the panel show the copy before the screenshot
  shot copied
  check_copy_tree "$tree/odd names" "$out/downloads/odd names"
  # The server dates each key by its upload: the copies carry the listing's
  # dates, which the server's own answer tells.
  python3 - "$port" "$out/downloads/odd names" <<'PY' && ok "dates: each copy carries its key's LastModified" || fail "dates: a copy's date is not its key's"
import calendar, os, re, sys, time, urllib.parse, urllib.request
port, copy = sys.argv[1], sys.argv[2]
wrong = 0
for prefix in ("odd names/", "odd names/deep/"):
    url = "http://127.0.0.1:%s/velmora-data/?delimiter=%%2F&prefix=%s" % (port, urllib.parse.quote(prefix, safe=""))
    xml = urllib.request.urlopen(url).read().decode("utf-8")
    for key, date in re.findall(r"<Key>([^<]*)</Key><LastModified>([^<]*)</LastModified>", xml):
        key = key.replace("&amp;", "&")
        want = calendar.timegm(time.strptime(date[:19], "%Y-%m-%dT%H:%M:%S"))
        got = int(os.stat(os.path.join(copy, key[len("odd names/"):])).st_mtime)
        if got != want:
            print("  %s: %d, the key's %d" % (key, got, want))
            wrong += 1
sys.exit(1 if wrong else 0)
PY
  copy_requests=$(requests_since "$before")
  printf '%s\n' "$copy_requests" >"$out/copy-requests.log"
  # Every key of the folder once, by its escaped object URL; the two
  # folders by their prefixes; nothing else.
  python3 - "$tree" "$out/copy-requests.log" <<'PY' && ok "requests: each key once, each folder by its prefix, nothing outside" || fail "requests: see copy-requests.log"
import collections, os, sys, urllib.parse
tree, log = sys.argv[1], sys.argv[2]
keys = []
for here, _, names in os.walk(os.path.join(tree, "odd names")):
    for name in names:
        keys.append(os.path.relpath(os.path.join(here, name), tree).replace(os.sep, "/"))
want = collections.Counter("GET /velmora-data/" + urllib.parse.quote(k, safe="/-_.~") for k in keys)
folders = 0
seen = collections.Counter()
bad = []
for line in open(log, encoding="utf-8").read().split("\n"):
    if not line:
        continue
    if line.startswith("GET /velmora-data/?delimiter=%2F&prefix=odd%20names%2F"):
        folders += 1
    elif line in want:
        seen[line] += 1
    else:
        bad.append(line)
ok = not bad and seen == want and folders >= 2
for line in bad[:5]:
    print("  outside the folder or not a key: " + line)
missing = [k for k in want if seen[k] != 1]
for line in missing[:5]:
    print("  fetched %d times: %s" % (seen[line], line))
print("  %d keys fetched of %d, %d listing requests" % (sum(seen.values()), len(want), folders))
sys.exit(0 if ok else 1)
PY
fi

((status == 0)) && say "PASSED" || say "FAILED"
exit "$status"
