#!/usr/bin/env bash
# A site behind a password in Double Commander: Debian's nginx asks Basic
# on loopback (tests/server/auth-servers-lib.sh); the host, under Xvfb and
# driven through xdotool, connects, and its own user-name and password
# dialogs are filled by key presses, as a user does.
#   run-doublecmd-login-test.sh MODULE [ARTIFACT_DIR]
# MODULE is a built velmora.wfx (not sanitized). In ARTIFACT_DIR (default:
# MODULE's folder/doublecmd-login-test): trace.log, the servers' logs,
# NN-step.png screenshots of each dialog, steps.log.
# Checks: the host asks for the user name and the password (its own
# dialogs), the folder then lists, an F5 copy arrives whole and goes with
# the login from its first request (nginx's log), and the password is
# nowhere in velmora.ini or the trace.
# Exit 0: passed; 1: failed; 77: skipped (no doublecmd, Xvfb, xdotool or nginx).
set -euo pipefail

if (($# < 1)); then
  echo "usage: $0 MODULE [ARTIFACT_DIR]" >&2
  exit 2
fi
module=$(realpath "$1")
out=${2:-$(dirname "$module")/doublecmd-login-test}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_root=$(cd "$here/../.." && pwd)

# shellcheck source=doublecmd-lib.sh
source "$here/doublecmd-lib.sh"
require_host "$module" cmp
[[ -x $(command -v nginx || echo /usr/sbin/nginx) ]] || { echo "SKIP: nginx is not installed"; exit 77; }

prepare_artifacts "$module" "server" "auth"
chmod a+x "$out"  # the servers run as users of their own
trace=$out/trace.log
: >"$trace"
exec 4>"$out/steps.log"

status=0
say() { echo "$*"; echo "$*" >&4; }
ok() { say "ok:   $*"; }
fail() { say "FAIL: $*"; status=1; }

# shellcheck source=../server/test-server-lib.sh
source "$source_root/tests/server/test-server-lib.sh"
# shellcheck source=../server/auth-servers-lib.sh
source "$source_root/tests/server/auth-servers-lib.sh"
cleanup() {
  stop_processes "$dc_pid" "$xvfb_pid"
  stop_auth_servers
  stop_test_server
}
trap cleanup EXIT
trap 'exit 130' INT TERM

start_test_server "$out/server"
start_auth_servers "$out/auth"
[[ -n ${VELMORA_TEST_BASIC_PORT:-} ]] || { echo "SKIP: ${VELMORA_TEST_BASIC_MISSING:-no Basic site}"; exit 77; }
port=$VELMORA_TEST_BASIC_PORT
site_url=http://127.0.0.1:$port/pub/
folder='/http:\\127.0.0.1:'"$port"'\pub\'
tree=$VELMORA_TEST_AUTH_TREE

write_doublecmd_config
start_xvfb
start_doublecmd
place_window wait_window_placed

# The title of the first dialog the host shows (its message boxes and questions).
dialog_title() { message_boxes | head -n 1 | cut -d' ' -f2-; }
# Types TEXT into the host's open dialog and confirms it.
answer_dialog() {
  local id
  id=$(message_boxes | head -n 1 | cut -d' ' -f1)
  xdotool windowfocus "$id" 2>/dev/null || true
  xdotool key ctrl+a
  xdotool type --delay 5 -- "$1"
  xdotool key Return
  poll 10 window_gone "$id" || fail "the dialog $id did not close"
}

say "== connect"
from=$(lines "$trace")
open_plugin_root "$from" || { fail "the plugin's root was not listed"; exit 1; }
quick_search "[Co"
xdotool key Return
poll 10 a_message_box || { fail "[Connect] asked for no URL"; exit 1; }
answer_dialog "$site_url"

say "== the host's own login dialogs"
if poll 20 a_message_box; then
  shot user-name-dialog
  say "   the first question: $(dialog_title)"
  answer_dialog "$VELMORA_TEST_BASIC_USER"
  if poll 20 a_message_box; then
    shot password-dialog
    say "   the second question: $(dialog_title)"
    answer_dialog "$VELMORA_TEST_BASIC_PASSWORD"
  else
    fail "the host asked for no password"
  fi
else
  fail "the host asked for no user name"
fi
# The plugin offers to keep the password in the host's store: not this time.
if poll 10 a_lasting_message_box; then
  shot keep-question
  say "   then: $(dialog_title)"
  id=$(message_boxes | head -n 1 | cut -d' ' -f1)
  xdotool windowfocus "$id" 2>/dev/null || true
  xdotool key Escape
  poll 10 window_gone "$id" || fail "the question did not close"
fi
if poll 30 trace_has "$from" "FsStatusInfoW dir=\"$folder\" phase=1 op=1"; then
  names=$(listing "$from" "$folder" | sed 's/" attr=.*$/"/' | tr '\n' ' ')
  [[ $names == *'"hello.txt"'* && $names == *'"data.bin"'* && $names == *'"my notes.txt"'* ]] &&
    ok "the folder lists behind the password: $names" || fail "the folder lists [$names]"
else
  fail "the folder was not listed"
fi
shot folder

say "== F5"
copy_with_f5 "data" 30 || true
poll 10 test -f "$out/downloads/data.bin" || true
if [[ -f $out/downloads/data.bin ]] && cmp -s "$out/downloads/data.bin" "$tree/pub/data.bin"; then
  ok "data.bin arrived whole"
else
  fail "data.bin is missing or differs"
fi
copies=$(grep -c '^GET /pub/data.bin ' "$VELMORA_TEST_BASIC_LOG" || true)
first=$(grep '^GET /pub/data.bin ' "$VELMORA_TEST_BASIC_LOG" | head -n 1)
[[ $copies == 1 && $first == *" 200 Basic $VELMORA_TEST_BASIC_USER" ]] &&
  ok "the copy went with the login from its first request ($first)" ||
  fail "the copy's requests: $copies, the first: $first"
shot copied

say "== the password stays a secret"
grep -qF -- "$VELMORA_TEST_BASIC_PASSWORD" "$out/plugin/velmora.ini" 2>/dev/null &&
  fail "velmora.ini holds the password" || ok "velmora.ini holds no password"
grep -qF -- "$VELMORA_TEST_BASIC_PASSWORD" "$trace" && fail "the trace holds the password" ||
  ok "the trace holds no password"
if a_lasting_message_box; then
  close_message_boxes login
  fail "a message was left open ($closed_titles)"
fi

((status == 0)) && say "PASSED" || say "FAILED"
exit "$status"
