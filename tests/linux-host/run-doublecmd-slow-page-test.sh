#!/usr/bin/env bash
# A slow page in Double Commander: the host runs a plugin's commands and
# listings on its window's thread and shows no progress for them, so a page
# that takes long must not hold the window. Under Xvfb, driven through
# xdotool, against the test server, whose /slow-page/ answers are held at a
# gate until the test opens it:
#   run-doublecmd-slow-page-test.sh MODULE [ARTIFACT_DIR]
# MODULE is a built velmora.wfx (not sanitized). In ARTIFACT_DIR (default:
# MODULE's folder/doublecmd-slow-page-test): trace.log (the module's call
# trace, with the thread of each call), server/requests.log, NN-step.png
# screenshots, steps.log (the test's account, with the seconds the host's
# window was held).
# The visit: [Connect] to the sample site's slow.htm, Enter on a link whose
# page the server holds: the window answers while the page is still held (a
# menu opens), the folder shows the loading entry and the stop entry; the
# gate opens, and Ctrl+R lists the page, fetched once. Then Enter on a second
# held page and Enter on "[Stop loading]": the folder shows an unread page
# and the server finds the plugin gone. Every order comes from the gate and
# the trace, never from the clock; every wait is bounded.
# Exit 0: passed; 1: failed; 77: skipped (no doublecmd, Xvfb or xdotool).
set -euo pipefail

if (($# < 1)); then
  echo "usage: $0 MODULE [ARTIFACT_DIR]" >&2
  exit 2
fi
module=$(realpath "$1")
out=${2:-$(dirname "$module")/doublecmd-slow-page-test}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_root=$(cd "$here/../.." && pwd)

# shellcheck source=doublecmd-lib.sh
source "$here/doublecmd-lib.sh"
require_host "$module" curl

prepare_artifacts "$module" "server"
trace=$out/trace.log
requests=$out/server/requests.log
: >"$trace"
exec 4>"$out/steps.log"

status=0
started=$(date +%s.%N)
say() { echo "$*"; echo "$*" >&4; }
ok() { say "ok:   $*"; }
fail() { say "FAIL: $*"; status=1; }
elapsed() { python3 -c 'import sys, time; print("%.1f" % (time.time() - float(sys.argv[1])))' "$1"; }

# shellcheck source=../server/test-server-lib.sh
source "$source_root/tests/server/test-server-lib.sh"
cleanup() {
  # A held answer never outlives the test.
  for gate in dc-slow dc-stop; do curl -fsS --max-time 5 "$server/gate-open/$gate" >/dev/null 2>&1 || true; done
  stop_processes "$dc_pid" "$xvfb_pid"
  stop_test_server
}
trap cleanup EXIT
trap 'exit 130' INT TERM

start_test_server "$out/server"
: >>"$requests"
port=$VELMORA_TEST_HTTP_PORT
server=http://127.0.0.1:$port
# Paths in the host's form: "\" stands for "/" inside a URL.
slow_list='/http:\\127.0.0.1:'"$port"'\site\slow.htm'
held_page='/http:\\127.0.0.1:'"$port"'\slow-page\dc-slow\index.htm'
stopped_page='/http:\\127.0.0.1:'"$port"'\slow-page\dc-stop\index.htm'

write_doublecmd_config
start_xvfb
start_doublecmd
place_window wait_window_placed

# The names of the first listing of PATH after line FROM, one a line.
names_listed() {
  trace_since "$1" | LISTED="$2" awk '
    BEGIN { first = "FsFindFirstW path=\"" ENVIRON["LISTED"] "\" found=" }
    !inside && index($0, first) == 1 { inside = 1; print substr($0, length(first) + 1); next }
    inside && /^FsFindNextW found=\(none\)/ { next }
    inside && /^FsFindNextW found=/ { print substr($0, length("FsFindNextW found=") + 1); next }
    inside && /^FsFindClose/ { exit }'
}
listed_ended() { trace_has "$1" "FsStatusInfoW dir=\"$2\" phase=1 op=1"; }
requests_of() { grep -cxF -- "$1" "$requests" || true; }
# Where the server's answer of gate KEY stands ("running", "gone 1234", ...).
answer_end() { curl -fsS --max-time 30 "$server/answer-end/$1" || echo "unknown"; }
# The host's visible windows, one id a line; does one show now that was not
# among BEFORE (a menu that opened)?
visible_windows() { xdotool search --onlyvisible --maxdepth 1 --class '' 2>/dev/null | sort; }
a_new_window() { [[ -n $(comm -13 <(printf '%s\n' "$1") <(visible_windows)) ]]; }

# --- The visit ------------------------------------------------------------------
say "== root and the page of links"
from=$(lines "$trace")
open_plugin_root "$from" || { fail "the plugin's root was not listed"; exit 1; }
connect_to "$from" "$server/site/slow.htm" "$slow_list" || exit 1
links=$(names_listed "$from" "$slow_list" | tr '\n' ' ')
say "   the page lists: $links"
shot links

say "== Enter on a page the server holds"
from=$(lines "$trace")
quick_search '\slow-page\dc-s'
entered=$(date +%s.%N)
xdotool key Return
if poll 30 listed_ended "$from" "$held_page"; then
  held_for=$(elapsed "$entered")
  say "   the host's window was held ${held_for}s (Enter to the end of the folder's listing)"
  names=$(names_listed "$from" "$held_page")
  grep -q '^"\[Loading' <<<"$names" && grep -qxF '"[Stop loading]"' <<<"$names" &&
    ok "the folder shows the loading entry and the stop entry while the page is held ($(tr '\n' ' ' <<<"$names"))" ||
    fail "the folder of the held page lists [$(tr '\n' ' ' <<<"$names")]"
  # The window takes a key while the server still holds the page: its
  # menu opens and closes.
  before=$(visible_windows)
  xdotool key alt+f
  if poll 10 a_new_window "$before"; then
    shot window-answers
    ok "the window answers while the page is held (its File menu opened)"
  else
    shot window-held
    fail "the window did not open its menu while the page was held"
  fi
  xdotool key Escape Escape
  trace_with_threads_since "$from" | grep -E '^(FsExecuteFileW|FsFindFirstW)' | sed 's/^/   trace: /' >&4
  trace_with_threads_since "$from" | grep -E '^(FsExecuteFileW|FsFindFirstW)' | grep -qv ' thread=main$' &&
    say "note: some of the host's commands and listings came on another thread than its main one" ||
    ok "the host's command and listings came on its main thread (trace: thread=main)"
else
  fail "the held page's folder was not listed within 30 s of Enter"
  shot window-held
fi
[[ $(requests_of "GET /slow-page/dc-slow/index.htm") == 1 ]] &&
  ok "the page was asked for once" || fail "the page was asked for $(requests_of "GET /slow-page/dc-slow/index.htm") times"

say "== the page comes in; Ctrl+R lists it"
curl -fsS --max-time 30 "$server/gate-open/dc-slow" >/dev/null || fail "the server did not open gate dc-slow"
end=$(answer_end dc-slow)
[[ $end == whole* ]] && ok "the server sent the whole page ($end)" || fail "the page's answer ended: $end"
listed_in=false
for _ in $(seq 1 20); do
  from=$(lines "$trace")
  xdotool key ctrl+r
  poll 20 listed_ended "$from" "$held_page" || break
  if names_listed "$from" "$held_page" | grep -qxF '"about.htm"'; then
    listed_in=true
    break
  fi
done
if $listed_in; then
  ok "Ctrl+R lists the page: $(names_listed "$from" "$held_page" | tr '\n' ' ')"
else
  fail "Ctrl+R never listed the page (last: $(names_listed "$from" "$held_page" | tr '\n' ' '))"
fi
[[ $(requests_of "GET /slow-page/dc-slow/index.htm") == 1 ]] &&
  ok "the page was fetched once in all" ||
  fail "the page was asked for $(requests_of "GET /slow-page/dc-slow/index.htm") times"
shot page-in

say "== a second held page, stopped"
from=$(lines "$trace")
xdotool key alt+Left
poll 20 listed_ended "$from" "$slow_list" || fail "Alt+Left did not list the page of links"
from=$(lines "$trace")
quick_search '\slow-page\dc-st'
xdotool key Return
if poll 30 listed_ended "$from" "$stopped_page"; then
  shot stop-entry
  from=$(lines "$trace")
  quick_search '[Stop'
  xdotool key Return
  if poll 30 listed_ended "$from" "$stopped_page"; then
    names=$(names_listed "$from" "$stopped_page" | tr '\n' ' ')
    [[ $names == '"[Save page]" "[Add to bookmark]" ' || $names == '"[Add to bookmark]" "[Save page]" ' ]] &&
      ok "after the stop the folder shows an unread page: $names" || fail "after the stop the folder lists [$names]"
  else
    fail "opening [Stop loading] did not list the folder again"
  fi
  end=$(answer_end dc-stop)
  [[ $end == gone* ]] && ok "the plugin hung up on the stopped page ($end)" || fail "the stopped page's answer: $end"
  shot stopped
else
  fail "the second held page's folder was not listed within 30 s of Enter"
fi
if a_lasting_message_box; then
  close_message_boxes slow-page
  fail "a message was shown ($closed_titles)"
fi

say "the visit took $(elapsed "$started")s; trace: $trace; screenshots: $out/*.png"
((status == 0)) && say "PASSED" || say "FAILED"
exit "$status"
