#!/usr/bin/env bash
# A folder of a real server's directory listing copied in Double Commander:
# Debian's nginx with autoindex on serves a generated tree on loopback; the
# host, under Xvfb and driven through xdotool, connects to its listing and
# copies the tree's top folder into the other panel with F5.
#   run-doublecmd-folder-test.sh MODULE [ARTIFACT_DIR]
# MODULE is a built velmora.wfx (not sanitized). In ARTIFACT_DIR (default:
# MODULE's folder/doublecmd-folder-test):
#   tree/pub/             what nginx serves: a few files and the folder data/
#                         (4 levels, 80 files of assorted sizes)
#   downloads/            the copy target (the right panel)
#   nginx/access.log      every request nginx received
#   trace.log             the module's call trace (VELMORA_TRACE_LOG)
#   NN-step.png           screenshots: the listing with the rows' sizes, the
#                         copy dialog, both panels after the copy
#   steps.log             the test's own account
# Checks: the listing shows the rows' exact sizes and data/ as a folder with
# no request but the page's and one HEAD of a file for the server's clock;
# the copy gives the same tree (diff -r); each
# folder is asked for once and each file once, with no HEAD and nothing
# outside the folder.
# Exit 0: passed; 1: failed; 77: skipped (no doublecmd, Xvfb, xdotool or nginx).
set -euo pipefail

if (($# < 1)); then
  echo "usage: $0 MODULE [ARTIFACT_DIR]" >&2
  exit 2
fi
module=$(realpath "$1")
out=${2:-$(dirname "$module")/doublecmd-folder-test}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# shellcheck source=doublecmd-lib.sh
source "$here/doublecmd-lib.sh"
require_host "$module" diff
nginx=$(command -v nginx || echo /usr/sbin/nginx)
[[ -x $nginx ]] || { echo "SKIP: nginx is not installed (scripts/setup.sh installs it)"; exit 77; }

prepare_artifacts "$module" "nginx/logs" "tree/pub"
trace=$out/trace.log
access=$out/nginx/access.log
: >"$trace"
: >"$access"
exec 4>"$out/steps.log"

status=0
say() { echo "$*"; echo "$*" >&4; }
ok() { say "ok:   $*"; }
fail() { say "FAIL: $*"; status=1; }

# --- The tree -------------------------------------------------------------------
# data/ holds files and two folders at each of its first three levels, and
# files only at the fourth: 1 + 2 + 4 + 8 folders, 80 files in all, of sizes
# from 0 bytes to 300 KB; pub/ itself holds two files beside it.
python3 - "$out/tree/pub" <<'PY'
import os, random, sys
top = sys.argv[1]
rng = random.Random(20240521)
def fill(folder, level):
    os.makedirs(folder, exist_ok=True)
    for i in range(5 if level < 3 else 6):
        size = rng.choice([0, 1, 1023, 4096, rng.randrange(1, 300000)])
        with open(os.path.join(folder, "file-%d-%d.bin" % (level, i)), "wb") as f:
            f.write(rng.randbytes(size))
    if level < 3:
        for i in range(2):
            fill(os.path.join(folder, "part%d" % i), level + 1)
fill(os.path.join(top, "data"), 0)
with open(os.path.join(top, "readme.txt"), "wb") as f:
    f.write(b"a tree to copy\n" * 100)
with open(os.path.join(top, "big.iso"), "wb") as f:
    f.write(rng.randbytes(1234567))
# One date for every file, on a whole minute (listings show minutes):
# 2021-03-04 05:06 UTC.
for folder, _, names in os.walk(top):
    for name in names:
        os.utime(os.path.join(folder, name), (1614834360, 1614834360))
PY
files=$(find "$out/tree/pub/data" -type f | wc -l)
folders=$(find "$out/tree/pub/data" -type d | wc -l)
say "tree: $files files in $folders folders under pub/data"

# --- Processes ----------------------------------------------------------------
nginx_pid=
cleanup() { stop_processes "$dc_pid" "$xvfb_pid" "$nginx_pid"; }
trap cleanup EXIT
trap 'exit 130' INT TERM

# nginx in the foreground, one process, on a free loopback port.
port=$(free_port)
cat >"$out/nginx/nginx.conf" <<CONF
daemon off;
master_process off;
pid $out/nginx/nginx.pid;
error_log $out/nginx/error.log;
events { worker_connections 64; }
http {
  access_log $access;
  client_body_temp_path $out/nginx/body;
  proxy_temp_path $out/nginx/proxy;
  fastcgi_temp_path $out/nginx/fastcgi;
  uwsgi_temp_path $out/nginx/uwsgi;
  scgi_temp_path $out/nginx/scgi;
  server {
    listen 127.0.0.1:$port;
    root $out/tree;
    location / { autoindex on; }
  }
}
CONF
"$nginx" -p "$out/nginx" -c "$out/nginx/nginx.conf" >"$out/nginx/stdout.log" 2>&1 &
nginx_pid=$!
poll 10 port_open "$port" || { echo "nginx did not start:"; cat "$out/nginx/error.log" "$out/nginx/stdout.log"; exit 1; }
base=http://127.0.0.1:$port/pub/
# The page folder in the host's form: "\" stands for "/" inside a URL.
pub_path='/http:\\127.0.0.1:'"$port"'\pub\'

write_doublecmd_config
start_xvfb
start_doublecmd

# --- Helpers ----------------------------------------------------------------------
requests_since() { tail -n +$(($1 + 1)) "$access" | awk '{ print $6 " " $7 }' | tr -d '"'; }

place_window sleep 0.5

# --- The plugin's root, then [Connect] ----------------------------------------
say "== root"
from=$(lines "$trace")
open_plugin_root "$from" || { fail "root: the plugin's root was not listed"; exit 1; }
ok "root: listed"

say "== listing"
from=$(lines "$trace")
if connect_to "$from" "$base" "$pub_path"; then
  names=$(listing "$from" "$pub_path")
  say "listing: $(tr '\n' ' ' <<<"$names")"
  # The trace writes each record as its name, attributes and size.
  # The files' date, 2021-03-04 05:06 UTC, in 100 ns units since 1601.
  written=$(((1614834360 + 11644473600) * 10000000))
  for file in readme.txt big.iso; do
    size=$(stat -c %s "$out/tree/pub/$file")
    grep -qE "^\"$file\".* size=$size written=$written$" <<<"$names" &&
      ok "listing: $file shows its size, $size, and its date" || fail "listing: $file does not show size $size and its date"
  done
  grep -qE '^"data".* attr=0x10' <<<"$names" && ok "listing: data is a folder" ||
    fail "listing: data is not listed as a folder"
  grep -qF '"../"' <<<"$names" && fail "listing: the row up is an entry" || ok "listing: no row up"
fi
# The page, and one HEAD of one of its files for the server's clock (its
# dates name no zone).
listing_requests=$(requests_since 0)
if [[ $(head -n 1 <<<"$listing_requests") == "GET /pub/" && $(wc -l <<<"$listing_requests") == 2 ]] &&
  grep -qxE 'HEAD /pub/(readme\.txt|big\.iso)' <<<"$(tail -n 1 <<<"$listing_requests")"; then
  ok "listing: two requests, GET /pub/ and one HEAD of a file for the server's clock"
else
  fail "listing: requests were [$(paste -sd';' <<<"$listing_requests")]"
fi
shot listing-sizes

say "== copy"
before=$(lines "$access")
if copy_with_f5 data 120; then
  sleep 1  # lets the panel show the copy before the screenshot
  shot copied
  check_copy_tree "$out/tree/pub/data" "$out/downloads/data"
  say "copy: $folders folders and $files files to ask for"
  check_copy_requests "$out/tree" /pub/data/ < <(requests_since "$before")
fi

((status == 0)) && say "PASSED" || say "FAILED"
exit "$status"
