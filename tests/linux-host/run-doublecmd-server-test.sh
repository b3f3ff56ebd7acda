#!/usr/bin/env bash
# A folder of a real server's directory listing copied in Double Commander,
# with the names real trees hold: "+", an apostrophe, UTF-8, spaces, files
# with no extension (Apache sends them with no Content-Type). SERVER is
#   caddy    Caddy's file_server browse (links every file as ./name)
#   apache   Apache's mod_autoindex with Debian's autoindex.conf
# run on loopback in the foreground with its own configuration. The host,
# under Xvfb and driven through xdotool, connects to the server's top
# listing, enters pub/ (the panel shows its rows), goes back and copies pub
# into the other panel with F5.
#   run-doublecmd-server-test.sh SERVER MODULE [ARTIFACT_DIR]
# MODULE is a built velmora.wfx (not sanitized). In ARTIFACT_DIR (default:
# MODULE's folder/doublecmd-SERVER-test):
#   tree/                 what the server serves: pub/ and a file beside it
#   downloads/            the copy target (the right panel)
#   SERVER/access.log     every request the server received
#   trace.log             the module's call trace (VELMORA_TRACE_LOG)
#   NN-step.png           screenshots: the top listing, pub's rows, the copy
#                         dialog, both panels after the copy
#   steps.log             the test's own account
# Checks: pub's listing holds every name of the folder, decoded, folders as
# folders; the copy gives the same tree (diff -r); each file is fetched once,
# each folder listed at most once, nothing outside pub/ is asked; then, apart,
# every copied file carries its source's modification time (to the second).
# Exit 0: passed; 1: failed; 77: skipped (no doublecmd, Xvfb, xdotool or
# the server).
set -euo pipefail

if (($# < 2)); then
  echo "usage: $0 caddy|apache MODULE [ARTIFACT_DIR]" >&2
  exit 2
fi
server=$1
case $server in
  caddy) server_program=caddy ;;
  apache) server_program=apache2 ;;
  *) echo "unknown server $server: caddy or apache" >&2; exit 2 ;;
esac
module=$(realpath "$2")
out=${3:-$(dirname "$module")/doublecmd-$server-test}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# shellcheck source=doublecmd-lib.sh
source "$here/doublecmd-lib.sh"
require_host "$module" diff
server_path=$(command -v "$server_program" || echo "/usr/sbin/$server_program")
[[ -x $server_path ]] || { echo "SKIP: $server_program is not installed (scripts/setup.sh installs it)"; exit 77; }

prepare_artifacts "$module" "$server" "tree/pub"
trace=$out/trace.log
access=$out/$server/access.log
: >"$trace"
exec 4>"$out/steps.log"

status=0
say() { echo "$*"; echo "$*" >&4; }
ok() { say "ok:   $*"; }
fail() { say "FAIL: $*"; status=1; }

# --- The tree -------------------------------------------------------------------
# Each file its own content and its own date, in UTC with seconds: a copy
# dated by the listing's minutes or by the copy itself shows.
pub=$out/tree/pub
while IFS='|' read -r name date; do
  mkdir -p "$(dirname "$pub/$name")"
  printf 'velmora: %s\n' "$name" >"$pub/$name"
  head -c $((${#name} * 997)) /dev/zero | tr '\0' "${name:0:1}" >>"$pub/$name"
  TZ=UTC touch -d "$date" "$pub/$name"
done <<'TREE'
R&D + more.txt|2016-02-03 04:05:06
gtk+-3.0.tar.xz|2017-03-04 05:06:07
O'Brien.pdf|2018-04-05 06:07:08
Отчёт за май.pdf|2019-05-06 07:08:09
my notes.txt|2020-06-07 08:09:10
LICENSE|2011-07-08 09:10:11
Makefile|2012-08-09 10:11:12
README|2013-09-10 11:12:13
docs/a+b guide.txt|2014-10-11 12:13:14
docs/naïve café.md|2015-11-12 13:14:15
docs/deep/LICENSE|2010-12-13 14:15:16
docs/deep/Bob's data.bin|2009-01-14 15:16:17
src/Makefile|2008-02-15 16:17:18
src/main.c|2007-03-16 17:18:19
TREE
printf 'beside pub: must not be fetched\n' >"$out/tree/outside.txt"
chmod -R a+rX "$out/tree"
files=$(find "$pub" -type f | wc -l)
folders=$(find "$pub" -type d | wc -l)
say "tree: $files files in $folders folders under pub"

# --- Processes ----------------------------------------------------------------
server_pid=
cleanup() { stop_processes "$dc_pid" "$xvfb_pid" "$server_pid"; }
trap cleanup EXIT
trap 'exit 130' INT TERM

port=$(free_port)
case $server in
  caddy)
    # No admin endpoint, no HTTPS; its state and autosaved configuration stay
    # in the artifact folder.
    cat >"$out/caddy/Caddyfile" <<CONF
{
	admin off
	auto_https off
}
http://127.0.0.1:$port {
	bind 127.0.0.1
	root * $out/tree
	file_server browse
	log {
		output file $access
		format json
	}
}
CONF
    : >"$access"
    env HOME="$out/caddy" XDG_DATA_HOME="$out/caddy/data" XDG_CONFIG_HOME="$out/caddy/config" \
      "$server_path" run --config "$out/caddy/Caddyfile" --adapter caddyfile >"$out/caddy/stdout.log" 2>&1 &
    server_pid=$!
    # Its access log, one JSON object a request.
    requests_of_log() {
      python3 -c 'import json, sys
for line in sys.stdin:
    entry = json.loads(line)
    if entry.get("msg") == "handled request":
        print(entry["request"]["method"], entry["request"]["uri"])'
    }
    ;;
  apache)
    # Debian's autoindex.conf as Debian ships it; times in UTC. Apache drops
    # to www-data for its workers, which read the tree. Its own session:
    # Apache ends by signalling its whole process group.
    mods=/usr/lib/apache2/modules
    cat >"$out/apache/apache.conf" <<CONF
ServerRoot $out/apache
ServerName 127.0.0.1
Listen 127.0.0.1:$port
PidFile $out/apache/apache.pid
ErrorLog $out/apache/error.log
DefaultRuntimeDir $out/apache
Mutex file:$out/apache default
User www-data
Group www-data
LoadModule mpm_prefork_module $mods/mod_mpm_prefork.so
LoadModule authz_core_module $mods/mod_authz_core.so
LoadModule dir_module $mods/mod_dir.so
LoadModule mime_module $mods/mod_mime.so
LoadModule alias_module $mods/mod_alias.so
LoadModule autoindex_module $mods/mod_autoindex.so
TypesConfig /etc/mime.types
Include /etc/apache2/mods-available/alias.conf
Include /etc/apache2/mods-available/autoindex.conf
LogFormat "%r" request_line
CustomLog $access request_line
DocumentRoot $out/tree
<Directory $out/tree>
  Options +Indexes
  Require all granted
</Directory>
CONF
    : >"$access"
    TZ=UTC setsid "$server_path" -f "$out/apache/apache.conf" -DFOREGROUND >"$out/apache/stdout.log" 2>&1 &
    server_pid=$!
    # Its access log, the request line as sent.
    requests_of_log() { awk '{ print $1 " " $2 }'; }
    ;;
esac
poll 10 port_open "$port" || { echo "$server did not start:"; tail -n 20 "$out/$server"/*.log; exit 1; }
base=http://127.0.0.1:$port/
# The page folder in the host's form: "\" stands for "/" inside a URL.
top_path='/http:\\127.0.0.1:'"$port"'\'

requests_since() { tail -n +$(($1 + 1)) "$access" | requests_of_log; }

write_doublecmd_config
start_xvfb
start_doublecmd
place_window sleep 0.5

# --- The plugin's root, then [Connect] ----------------------------------------
say "== root"
from=$(lines "$trace")
open_plugin_root "$from" || { fail "root: the plugin's root was not listed"; exit 1; }
ok "root: listed"

say "== top listing"
from=$(lines "$trace")
connect_to "$from" "$base" "$top_path" || { shot top; exit 1; }
names=$(listing "$from" "$top_path")
say "listing: $(tr '\n' ' ' <<<"$names")"
grep -qE '^"pub" attr=0x10 ' <<<"$names" && ok "top: pub is a folder" || fail "top: pub is not listed as a folder"
grep -qE '^"outside.txt" ' <<<"$names" && ok "top: outside.txt is listed" || fail "top: outside.txt is not listed"
shot top

# --- pub's rows on screen --------------------------------------------------------
# The names a listing record carries, one a line, sorted bytewise.
names_of() { sed -n 's/^"\(.*\)" attr=.*$/\1/p' | LC_ALL=C sort; }
say "== pub"
from=$(lines "$trace")
quick_search pub
xdotool key Return
pub_listed() { trace_since "$from" | grep -qE '^FsStatusInfoW dir=".*pub" phase=1 op=1$'; }
if poll 20 pub_listed; then
  pub_path=$(trace_since "$from" | sed -nE 's/^FsStatusInfoW dir="(.*pub)" phase=1 op=1$/\1/p' | head -n 1)
  rows=$(listing "$from" "$pub_path")
  say "pub ($pub_path): $(tr '\n' ' ' <<<"$rows")"
  expected=$(cd "$pub" && find . -mindepth 1 -maxdepth 1 -printf '%P\n' | LC_ALL=C sort)
  shown=$(names_of <<<"$rows")
  if [[ $shown == "$expected" ]]; then
    ok "pub: the panel lists the folder's $(wc -l <<<"$expected") names, decoded, and nothing else"
  else
    fail "pub: listed [$(paste -sd'|' <<<"$shown")], the folder holds [$(paste -sd'|' <<<"$expected")]"
  fi
  for folder in docs src; do
    grep -qE "^\"$folder\" attr=0x10 " <<<"$rows" && ok "pub: $folder is a folder" ||
      fail "pub: $folder is not listed as a folder"
  done
  sleep 0.5  # lets the panel paint its rows before the screenshot
  shot pub-rows
else
  fail "pub: entering pub listed nothing"
  shot pub
fi

# Back to the top listing, where pub is an entry to copy.
from=$(lines "$trace")
xdotool key BackSpace
poll 20 trace_has "$from" "FsStatusInfoW dir=\"$top_path\" phase=1 op=1" ||
  fail "back: the top listing was not shown again"

# --- The copy -------------------------------------------------------------------
say "== copy"
before=$(lines "$access")
if copy_with_f5 pub 120; then
  # The server logs each request after its answer: bounded wait for the
  # last ones (the count to expect: every file, and the folders).
  logged_all() { (($(requests_since "$before" | wc -l) >= files + folders - 1)); }
  poll 5 logged_all || true
  sleep 1  # lets the panel show the copy before the screenshot
  shot copied
  check_copy_tree "$pub" "$out/downloads/pub"
  check_copy_requests "$out/tree" /pub/ --listed-before /pub/ < <(requests_since "$before")

  # Apart, so that a copy that is right but undated says so plainly.
  say "== dates"
  check_copy_dates "$pub" "$out/downloads/pub"
fi

((status == 0)) && say "PASSED" || say "FAILED"
exit "$status"
