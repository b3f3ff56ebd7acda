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
# no request but the page's; the copy gives the same tree (diff -r); each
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

for tool in doublecmd Xvfb xdotool import convert python3 diff; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (scripts/setup.sh installs it)"; exit 77; }
done
nginx=$(command -v nginx || echo /usr/sbin/nginx)
[[ -x $nginx ]] || { echo "SKIP: nginx is not installed (scripts/setup.sh installs it)"; exit 77; }
[[ -f $module ]] || { echo "no module at $module" >&2; exit 1; }
if ldd "$module" | grep -q libasan; then
  echo "SKIP: $module is built with AddressSanitizer; give a release module to the host" >&2
  exit 77
fi

rm -rf "$out"
mkdir -p "$out/plugin" "$out/config" "$out/home" "$out/downloads" "$out/runtime" "$out/nginx/logs" "$out/tree/pub"
chmod 700 "$out/runtime"
cp "$module" "$out/plugin/velmora.wfx"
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
xvfb_pid=
dc_pid=
nginx_pid=
cleanup() {
  for pid in $dc_pid $xvfb_pid $nginx_pid; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in $dc_pid $xvfb_pid $nginx_pid; do
    wait "$pid" 2>/dev/null || true
  done
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# nginx in the foreground, one process, on a free loopback port.
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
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
nginx_up() { python3 -c 'import socket, sys; socket.create_connection(("127.0.0.1", int(sys.argv[1])), 1)' "$port" 2>/dev/null; }

poll() {  # SECONDS COMMAND...: polls COMMAND every 50 ms
  local seconds=$1
  shift
  local deadline
  deadline=$(($(date +%s%N) + seconds * 1000000000))
  while ! "$@"; do
    (($(date +%s%N) < deadline)) || return 1
    sleep 0.05
  done
}
poll 10 nginx_up || { echo "nginx did not start:"; cat "$out/nginx/error.log" "$out/nginx/stdout.log"; exit 1; }
base=http://127.0.0.1:$port/pub/
# The page folder in the host's form: "\" stands for "/" inside a URL.
pub_path='/http:\\127.0.0.1:'"$port"'\pub\'

cat >"$out/config/doublecmd.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<doublecmd DCVersion="1.0.10" ConfigVersion="13">
  <Tabs>
    <OpenedTabs>
      <Left>
        <ActiveTab>0</ActiveTab>
        <Tab><FileView Type="columns"><History><Entry Active="True">
          <FileSource Type="FileSystem"/><Paths><Path Filename="">$out/home/</Path></Paths>
        </Entry></History></FileView></Tab>
      </Left>
      <Right>
        <ActiveTab>0</ActiveTab>
        <Tab><FileView Type="columns"><History><Entry Active="True">
          <FileSource Type="FileSystem"/><Paths><Path Filename="">$out/downloads/</Path></Paths>
        </Entry></History></FileView></Tab>
      </Right>
    </OpenedTabs>
  </Tabs>
  <Plugins>
    <DsxPlugins/>
    <WcxPlugins/>
    <WdxPlugins/>
    <WfxPlugins>
      <WfxPlugin Enabled="True">
        <Name>Velmora</Name>
        <Path>$out/plugin/velmora.wfx</Path>
      </WfxPlugin>
    </WfxPlugins>
    <WlxPlugins/>
  </Plugins>
</doublecmd>
XML

exec 3>"$out/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >"$out/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
display_up() { [[ -s $out/display ]]; }
poll 10 display_up || { echo "Xvfb did not start:"; cat "$out/xvfb.log"; exit 1; }
DISPLAY=:$(tr -d "[:space:]" <"$out/display")
export DISPLAY

env HOME="$out/home" XDG_CONFIG_HOME="$out/home/.config" XDG_RUNTIME_DIR="$out/runtime" \
  VELMORA_TRACE_LOG="$trace" \
  doublecmd --config-dir="$out/config" >"$out/doublecmd.log" 2>&1 &
dc_pid=$!

# --- Helpers ----------------------------------------------------------------------
lines() { wc -l <"$1"; }
trace_since() { tail -n +$(($1 + 1)) "$trace"; }
trace_has() { trace_since "$1" | grep -qF -- "$2"; }
requests_since() { tail -n +$(($1 + 1)) "$access" | awk '{ print $6 " " $7 }' | tr -d '"'; }

window=
find_window() {
  local w width
  kill -0 "$dc_pid" 2>/dev/null || return 2
  for w in $(xdotool search --name "Double Commander" 2>/dev/null || true); do
    width=$(xdotool getwindowgeometry --shell "$w" | sed -n 's/^WIDTH=//p')
    ((width > 100)) && { window=$w; return 0; }
  done
  return 1
}
# The host's windows besides the main one (dialogs, message boxes, progress).
other_windows() {
  local w name
  for w in $(xdotool search --onlyvisible --name '' 2>/dev/null || true); do
    [[ $w == "$window" ]] && continue
    name=$(xdotool getwindowname "$w" 2>/dev/null) || continue
    [[ -n $name ]] && printf '%s %s\n' "$w" "$name"
  done
}
a_dialog() { [[ -n $(other_windows | grep -vE '^[0-9]+ ([0-9]+% )?(Copying|Wait\.\.\.)' || true) ]]; }

shot_count=0
shot() {  # a screenshot once the picture holds still
  local name frame seen=""
  shot_count=$((shot_count + 1))
  name=$(printf '%02d-%s' "$shot_count" "$1")
  for _ in $(seq 1 10); do
    import -window root -depth 8 "rgb:$out/frame.rgb" 2>/dev/null || break
    frame=$(md5sum <"$out/frame.rgb" | cut -c1-32)
    [[ " $seen " == *" $frame "* ]] && break
    seen="${seen#* } $frame"
  done
  convert -size 1280x800 -depth 8 "rgb:$out/frame.rgb" "png:$out/$name.png" 2>/dev/null ||
    say "note: screenshot $name failed"
  rm -f "$out/frame.rgb"
}
# The records of the first listing of PATH after line FROM, one a line:
# the name, its attributes and size ("data" attr=0x10 size=0).
listing() {
  trace_since "$1" | LISTED="$2" awk '
    BEGIN { first = "FsFindFirstW path=\"" ENVIRON["LISTED"] "\" found=" }
    !inside && index($0, first) == 1 { inside = 1; name = substr($0, length(first) + 1); next }
    inside && /^FsFindNextW found=/ { name = substr($0, length("FsFindNextW found=") + 1); next }
    inside && /^  record / { print name substr($0, length("  record") + 1); next }
    inside && /^FsFindClose/ { exit }'
}

poll 30 find_window || { echo "no doublecmd window appeared:"; tail -n 30 "$out/doublecmd.log"; exit 1; }
xdotool windowmove "$window" 0 0 windowsize "$window" 1280 800
sleep 0.5
xdotool windowfocus "$window"

# --- The plugin's root, then [Connect] ----------------------------------------
say "== root"
from=$(lines "$trace")
for _ in 1 2 3 4 5; do
  xdotool mousemove 20 59 click 1
  xdotool key Down Return
  poll 4 trace_has "$from" 'FsStatusInfoW dir="/" phase=1 op=1' && break
done
trace_has "$from" 'FsStatusInfoW dir="/" phase=1 op=1' || { fail "root: the plugin's root was not listed"; exit 1; }
ok "root: listed"

say "== listing"
from=$(lines "$trace")
xdotool key Escape
xdotool type --delay 20 -- "[Co"
xdotool key Return
poll 10 a_dialog || { fail "listing: [Connect] asked for no URL"; shot connect; exit 1; }
xdotool key ctrl+a
xdotool type --delay 5 -- "$base"
xdotool key Return
if poll 20 trace_has "$from" "FsStatusInfoW dir=\"$pub_path\" phase=1 op=1"; then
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
else
  fail "listing: $pub_path was not listed"
fi
listing_requests=$(requests_since 0)
[[ $listing_requests == "GET /pub/" ]] && ok "listing: one request, GET /pub/" ||
  fail "listing: requests were [$(paste -sd';' <<<"$listing_requests")]"
shot listing-sizes

say "== copy"
from=$(lines "$trace")
before=$(lines "$access")
xdotool key Escape
xdotool type --delay 20 -- "data"
xdotool key F5
if poll 10 a_dialog; then
  shot copy-dialog
  xdotool key Return
  copied() { trace_has "$from" 'phase=1 op=3' || trace_has "$from" 'phase=1 op=19'; }
  poll 120 copied || fail "copy: the host did not end the copy within 120 s"
  sleep 1
  shot copied
  if diff -r "$out/tree/pub/data" "$out/downloads/data" >"$out/diff.log" 2>&1; then
    ok "copy: downloads/data is the served tree (diff -r)"
  else
    fail "copy: the copy differs (diff.log: $(head -c 400 "$out/diff.log"))"
  fi
  asked=$(requests_since "$before")
  gets=$(grep -c '^GET /pub/data/' <<<"$asked" || true)
  listings=$(grep -c '^GET /pub/data/.*/$\|^GET /pub/data/$' <<<"$asked" || true)
  others=$(grep -v '^GET /pub/data/' <<<"$asked" || true)
  say "copy: $gets requests: $listings listings of $folders folders, $((gets - listings)) files of $files"
  ((listings == folders)) && ok "copy: each folder listed once" || fail "copy: $listings listings for $folders folders"
  ((gets - listings == files)) && ok "copy: each file fetched once" ||
    fail "copy: $((gets - listings)) file requests for $files files"
  [[ -z $others ]] && ok "copy: nothing outside the folder was asked" ||
    fail "copy: requests outside the folder: $(paste -sd';' <<<"$others")"
else
  fail "copy: F5 showed no copy dialog"
fi

((status == 0)) && say "PASSED" || say "FAILED"
exit "$status"
