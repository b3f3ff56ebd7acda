#!/usr/bin/env bash
# The Linux module inside a real host: a user's visit in Double Commander
# under Xvfb, driven with the keyboard through xdotool.
#   run-doublecmd-test.sh MODULE [ARTIFACT_DIR]
# MODULE is a built velmora.wfx (not sanitized: the host is a plain program).
# Builds nothing. In ARTIFACT_DIR (default: MODULE's folder/doublecmd-test):
#   plugin/               a copy of the module and a German language file (its
#                         settings and English language files land here)
#   config/doublecmd.xml  a private configuration that registers only velmora;
#                         the left panel starts in home/, the right one in
#                         downloads/
#   downloads/            the copy target
#   server/requests.log   every request the loopback test server received
#   trace.log             the module's call trace (VELMORA_TRACE_LOG)
#   NN-step.png           a screenshot after each step (and of every message
#                         box the host showed, before it was closed)
#   steps.log             the test's own account: steps, checks, timings
#   doublecmd.log         the host's output
# The visit: open the plugin's root, [Connect] with a typed URL of the test
# server's sample site, enter a page link, go back with the host's history
# (Alt+Left), copy a link with a folder part to the other panel, refresh the
# page (Ctrl+R), save the page with its own entry, add a bookmark and find it
# in the root, switch the language to German and back, then open a link
# whose answer is a file (Enter copies it out, F3 shows it in the viewer).
# After each step the test checks the trace (what the host called, what the
# listings held), the request log (each navigation asks for its page exactly
# once; listings of pages already fetched ask for nothing) and the files on
# disk (cmp against what the server sent). Every wait polls the trace, the
# request log or the window list, with a bounded timeout.
# Exit 0: passed; 1: failed; 77: skipped (no doublecmd, Xvfb or xdotool).
set -euo pipefail

if (($# < 1)); then
  echo "usage: $0 MODULE [ARTIFACT_DIR]" >&2
  exit 2
fi
module=$(realpath "$1")
out=${2:-$(dirname "$module")/doublecmd-test}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_root=$(cd "$here/../.." && pwd)

# shellcheck source=doublecmd-lib.sh
source "$here/doublecmd-lib.sh"
require_host "$module" cmp

prepare_artifacts "$module" "server"
cp "$source_root/scripts/demo/velmora_deutsch.lng" "$out/plugin/"
trace=$out/trace.log
requests=$out/server/requests.log
site=$source_root/tests/site
: >"$trace"
exec 4>"$out/steps.log"

# --- Reporting ----------------------------------------------------------------
status=0
started=$(date +%s.%N)
say() { echo "$*"; echo "$*" >&4; }
ok() { say "ok:   $*"; }
fail() { say "FAIL: $*"; status=1; }
elapsed() { python3 -c 'import sys, time; print("%.1f" % (time.time() - float(sys.argv[1])))' "$1"; }

# --- Processes ----------------------------------------------------------------
# shellcheck source=../server/test-server-lib.sh
source "$source_root/tests/server/test-server-lib.sh"
cleanup() {
  stop_processes "$dc_pid" "$xvfb_pid"
  stop_test_server
}
trap cleanup EXIT
trap 'exit 130' INT TERM

start_test_server "$out/server"
: >>"$requests"
port=$VELMORA_TEST_HTTP_PORT
base=http://127.0.0.1:$port/site
# Paths in the host's form: "\" stands for "/" inside a URL.
host_site='/http:\\127.0.0.1:'"$port"'\site'
index_path=$host_site'\index.htm'
guide_path=$host_site'\docs\guide.html'

# Every kind of icon shown (ShowMode 3): the visit notes at its end whether
# the host asked the plugin for any.
write_doublecmd_config '  <Icons>
    <ShowMode>3</ShowMode>
  </Icons>'
start_xvfb
start_doublecmd

# --- Waiting --------------------------------------------------------------------
# Does the trace after line FROM hold TEXT at least TIMES times?
trace_holds() { (($(trace_since "$1" | grep -cF -- "$2") >= ${3:-1})); }

# Waits until the trace after line FROM holds TEXT (TIMES times). A message
# box on the way is a failure of STEP: shown, closed, and waited past.
wait_trace() {
  local step=$1 from=$2 text=$3 times=${4:-1} seconds=20 deadline
  deadline=$(($(date +%s) + seconds))
  while (($(date +%s) < deadline)); do
    trace_holds "$from" "$text" "$times" && return 0
    if ! kill -0 "$dc_pid" 2>/dev/null; then
      fail "$step: the host ended (see doublecmd.log)"
      exit 1
    fi
    if a_lasting_message_box; then
      close_message_boxes "$step"
      fail "$step: the host showed a message ($closed_titles; see the screenshot)"
    fi
    sleep 0.05
  done
  fail "$step: not $times trace line(s) with '$text' within ${seconds}s"
  return 1
}

# --- Reading the trace ----------------------------------------------------------
# The names of the first listing of PATH after line FROM, one a line.
listing() {
  trace_since "$1" | LISTED="$2" awk '
    BEGIN { first = "FsFindFirstW path=\"" ENVIRON["LISTED"] "\" found=" }
    !inside && index($0, first) == 1 { inside = 1; print substr($0, length(first) + 1); next }
    inside && /^FsFindNextW found=/ { print substr($0, length("FsFindNextW found=") + 1); next }
    inside && /^FsFindClose/ { exit }'
}
# Does the first listing of PATH after FROM hold each NAME?
listing_holds() {
  local from=$1 path=$2 names
  shift 2
  names=$(listing "$from" "$path")
  for name in "$@"; do
    grep -qxF -- "\"$name\"" <<<"$names" || return 1
  done
}
listed_names() { listing "$1" "$2" | tr '\n' ' '; }

# The request lines after line FROM of the request log, sorted.
requests_since() { tail -n +$(($1 + 1)) "$requests" | sort; }
expect_requests() {  # STEP FROM EXPECTED-LINE...
  local step=$1 from=$2 got want
  shift 2
  got=$(requests_since "$from")
  want=$(printf '%s\n' "$@" | sed '/^$/d' | sort)
  if [[ $got == "$want" ]]; then
    ok "$step: requests: $(paste -sd';' <<<"${want:-none}")"
  else
    fail "$step: requests were [$(paste -sd';' <<<"$got")], expected [$(paste -sd';' <<<"$want")]"
  fi
}

check_file() {  # STEP FILE EXPECTED-CONTENT-FILE
  if [[ -f $2 ]] && cmp -s "$2" "$3"; then
    ok "$1: ${2#"$out"/} is what the server sent"
  elif [[ -f $2 ]]; then
    fail "$1: ${2#"$out"/} differs from $3"
  else
    fail "$1: no file ${2#"$out"/}"
  fi
}

only_copy() {  # STEP NAME-PATTERN FILE: no other file of that name in the test's folders
  local others
  others=$(find "$out" -name "$2" ! -path "$3" ! -path "$out/server/*" -printf '%P ')
  [[ -z $others ]] && ok "$1: nothing landed elsewhere" || fail "$1: files landed elsewhere: $others"
}

ini_value() { sed -n "s/^$1=//p" "$out/plugin/velmora.ini" 2>/dev/null | tr -d '\r'; }

# --- Steps ----------------------------------------------------------------------
step_from=0
request_from=0
step_started=
begin() {
  step_name=$1
  step_from=$(lines "$trace")
  request_from=$(lines "$requests")
  step_started=$(date +%s.%N)
  say "== $step_name"
}
end() {
  # A step leaves no message box open.
  if a_lasting_message_box; then
    close_message_boxes "$step_name"
    fail "$step_name: a message was left open ($closed_titles)"
  fi
  shot "$step_name"
  say "   ($step_name took $(elapsed "$step_started")s)"
}

place_window wait_window_placed

# --- The visit --------------------------------------------------------------------
begin "root"
if open_plugin_root "$step_from"; then
  ok "root: the host called FsInitW and listed the root"
else
  fail "root: the plugin's root was not listed"
  end
  exit 1
fi
listing_holds "$step_from" / "[Connect]" "Choose Language" &&
  ok "root: it holds [Connect] and Choose Language" ||
  fail "root: the root listing is [$(listed_names "$step_from" /)]"
end

begin "connect"
quick_search "[Co"
xdotool key Return
if poll 10 a_message_box; then
  shot "connect-url"
  xdotool key ctrl+a
  xdotool type --delay 5 -- "$base/index.htm"
  xdotool key Return
  if wait_trace connect "$step_from" "FsStatusInfoW dir=\"$index_path\" phase=1 op=1"; then
    trace_has "$step_from" 'FsExecuteFileW name="/[Connect]" verb="open"' &&
      ok "connect: the host opened [Connect]" || fail "connect: [Connect] was not opened"
    listing_holds "$step_from" "$index_path" "docs\\guide.html" "files\\archive.zip" "[Add to bookmark]" &&
      ok "connect: the page's listing holds its links" ||
      fail "connect: the page's listing is [$(listed_names "$step_from" "$index_path")]"
  fi
else
  fail "connect: [Connect] asked for no URL"
fi
expect_requests connect "$request_from" "GET /site/index.htm"
end

begin "enter"
quick_search "docs"
xdotool key Return
if wait_trace enter "$step_from" "FsStatusInfoW dir=\"$guide_path\" phase=1 op=1"; then
  trace_has "$step_from" "FsExecuteFileW name=\"$index_path/docs\\guide.html\" verb=\"open\"" &&
    ok "enter: the host opened docs\\guide.html" || fail "enter: docs\\guide.html was not the entry opened"
  # Right after the command the host lists the folder on screen once more:
  # it must still show its own page.
  if trace_has "$step_from" "FsFindFirstW path=\"$index_path\""; then
    listing_holds "$step_from" "$index_path" "docs\\guide.html" "files\\archive.zip" &&
      ok "enter: the folder listed again after the command shows its own page" ||
      fail "enter: the folder listed again after the command showed [$(listed_names "$step_from" "$index_path")]"
  fi
  listing_holds "$step_from" "$guide_path" "chapter1.htm" &&
    ok "enter: the new page's listing holds its links" ||
    fail "enter: the new page's listing is [$(listed_names "$step_from" "$guide_path")]"
fi
expect_requests enter "$request_from" "GET /site/docs/guide.html"
end

begin "back"
back_from=$step_from
xdotool key Escape alt+Left
if wait_trace back "$step_from" "FsStatusInfoW dir=\"$index_path\" phase=1 op=1"; then
  trace_since "$step_from" | grep -q '^FsExecuteFileW' &&
    fail "back: the host's history ran a command" || ok "back: the host's history listed the page, no command"
  listing_holds "$step_from" "$index_path" "docs\\guide.html" "files\\archive.zip" &&
    ok "back: the listing shows the first page's links" ||
    fail "back: the listing is [$(listed_names "$step_from" "$index_path")]"
fi
expect_requests back "$request_from" "GET /site/index.htm"
end

begin "copy"
quick_search "files\\ar"
xdotool key F5
if poll 10 a_message_box; then
  shot "copy-dialog"
  xdotool key Return
  if wait_trace copy "$step_from" "FsStatusInfoW dir=\"$index_path/\" phase=1 op="; then
    trace_has "$step_from" "FsGetFileW name=\"$index_path/files\\archive.zip\"" &&
      ok "copy: the host copied files\\archive.zip" || fail "copy: files\\archive.zip was not the entry copied"
  fi
  check_file copy "$out/downloads/archive.zip" "$site/files/archive.zip"
  only_copy copy '*archive.zip' "$out/downloads/archive.zip"
else
  fail "copy: F5 showed no copy dialog"
fi
expect_requests copy "$request_from" "GET /site/files/archive.zip"
end

begin "refresh"
# The host lists a refreshed folder twice in a row: one request. (After the
# copy, so that other calls stand between the page's last listing and this.)
xdotool key Escape ctrl+r
if wait_trace refresh "$step_from" "FsStatusInfoW dir=\"$index_path\" phase=1 op=1" 2; then
  listing_holds "$step_from" "$index_path" "docs\\guide.html" "files\\archive.zip" &&
    ok "refresh: the page is listed again" ||
    fail "refresh: the listing is [$(listed_names "$step_from" "$index_path")]"
fi
expect_requests refresh "$request_from" "GET /site/index.htm"
end

begin "save-page"
# The page-saving entry, shown by the host with its default settings.
if listing_holds "$back_from" "$index_path" "[Save page]"; then
  quick_search "[Sa"
  xdotool key F5
  if poll 10 a_message_box; then
    shot "save-dialog"
    xdotool key Return
    if wait_trace save-page "$step_from" "FsStatusInfoW dir=\"$index_path/\" phase=1 op="; then
      trace_has "$step_from" "FsGetFileW name=\"$index_path/[Save page]\"" &&
        ok "save-page: the host copied [Save page]" || fail "save-page: [Save page] was not the entry copied"
    fi
  else
    fail "save-page: F5 showed no copy dialog"
  fi
else
  fail "save-page: the page's listing has no [Save page] entry"
fi
check_file save-page "$out/downloads/index.htm" "$site/index.htm"
only_copy save-page 'index.htm' "$out/downloads/index.htm"
expect_requests save-page "$request_from"
end

begin "bookmark"
quick_search "[Add"
xdotool key Return
if wait_trace bookmark "$step_from" "FsExecuteFileW name=\"$index_path/[Add to bookmark]\""; then
  # The plugin confirms with a message box of its own.
  if poll 10 a_message_box; then
    close_message_boxes bookmark
    ok "bookmark: the plugin confirmed ($closed_titles)"
  else
    fail "bookmark: no confirmation"
  fi
  wait_trace bookmark "$step_from" "FsStatusInfoW dir=\"$index_path/\" phase=1 op=11" || true
fi
[[ $(ini_value Bookmark) == *"$base/index.htm"* ]] &&
  ok "bookmark: velmora.ini holds the page" || fail "bookmark: velmora.ini's Bookmark is '$(ini_value Bookmark)'"
expect_requests bookmark "$request_from"
end

begin "root-bookmarks"
# The parent of a page folder (Ctrl+PgUp, as "..") is the plugin's root.
xdotool key Escape ctrl+Page_Up
if wait_trace root-bookmarks "$step_from" 'FsStatusInfoW dir="/" phase=1 op=1'; then
  listing_holds "$step_from" / "[Connect]" "${index_path#/}" &&
    ok "root-bookmarks: the root lists the bookmark" ||
    fail "root-bookmarks: the root listing is [$(listed_names "$step_from" /)]"
fi
expect_requests root-bookmarks "$request_from"
end

# Opens the language folder FOLDER (host form) and chooses the language
# CHOICE; the host lists FOLDER once more, then the root, which must show
# CONNECT. Leaves the trace line the choice began at in chosen_from.
chosen_from=0
switch_language() {
  local step=$1 folder=$2 choice=$3 connect=$4
  quick_search "${folder:1:6}"
  xdotool key Return
  wait_trace "$step" "$step_from" "FsStatusInfoW dir=\"$folder\" phase=1 op=1" || return 0
  listing_holds "$step_from" "$folder" velmora_deutsch velmora_english &&
    ok "$step: the language folder lists both language files" ||
    fail "$step: the language folder is [$(listed_names "$step_from" "$folder")]"
  chosen_from=$(lines "$trace")
  quick_search "$choice"
  xdotool key Return
  wait_trace "$step" "$chosen_from" 'FsStatusInfoW dir="/" phase=1 op=1' || return 0
  trace_has "$chosen_from" "FsExecuteFileW name=\"$folder/$choice\" verb=\"open\"" &&
    ok "$step: the host opened $choice" || fail "$step: $choice was not the entry opened"
  if trace_has "$chosen_from" "FsFindFirstW path=\"$folder\""; then
    listing_holds "$chosen_from" "$folder" "$choice" &&
      ok "$step: the language folder under its previous name still lists as the language folder" ||
      fail "$step: the language folder under its previous name listed [$(listed_names "$chosen_from" "$folder")]"
  fi
  listing_holds "$chosen_from" / "$connect" &&
    ok "$step: the root shows $connect" || fail "$step: the root is [$(listed_names "$chosen_from" /)]"
  [[ $(ini_value Language) == "$choice" ]] &&
    ok "$step: velmora.ini's Language is $choice" || fail "$step: velmora.ini's Language is '$(ini_value Language)'"
}

begin "language-german"
switch_language language-german "/Choose Language" velmora_deutsch "[Verbinden]"
expect_requests language-german "$request_from"
end

begin "language-english"
german_folder=$(listing "$chosen_from" / | sed -n 's|^"\(Sprache[^"]*\)"$|/\1|p')
if [[ -n $german_folder ]]; then
  switch_language language-english "$german_folder" velmora_english "[Connect]"
else
  fail "language-english: the German root has no language folder"
fi
expect_requests language-english "$request_from"
end

begin "script-file"
# A link that names no file type answers with one: Enter hands it to the host
# to copy out and open (no empty folder), and F3 shows it in the viewer.
answers_path=$host_site'\answers.htm'
readme='\answer\text\README'
quick_search "[Co"
xdotool key Return
if poll 10 a_message_box; then
  xdotool key ctrl+a
  xdotool type --delay 5 -- "$base/answers.htm"
  xdotool key Return
  wait_trace script-file "$step_from" "FsStatusInfoW dir=\"$answers_path\" phase=1 op=1" || true
fi
opened_from=$(lines "$trace")
quick_search "$readme"
xdotool key Return
if wait_trace script-file "$opened_from" "FsGetFileW name=\"$answers_path/$readme\""; then
  trace_has "$opened_from" "FsExecuteFileW name=\"$answers_path/$readme\" verb=\"open\"" &&
    ok "script-file: Enter opened the link" || fail "script-file: Enter did not open the link"
  trace_has "$opened_from" "FsFindFirstW path=\"$answers_path/$readme\"" &&
    fail "script-file: the file was listed as a folder" || ok "script-file: no folder was made of the file"
fi
viewed_from=$(lines "$trace")
quick_search "$readme"
xdotool key F3
if poll 10 bash -c "xdotool search --onlyvisible --name 'README' >/dev/null"; then
  shot "script-file-viewer"
  ok "script-file: the viewer shows $(xdotool search --onlyvisible --name 'README' getwindowname 2>/dev/null | head -n 1)"
  xdotool key Escape
else
  shot "script-file-no-viewer"
  fail "script-file: F3 showed no viewer (windows: $(other_windows | paste -sd';'))"
fi
trace_has "$viewed_from" "FsGetFileW name=\"$answers_path/$readme\"" &&
  ok "script-file: F3 copied the file out" || fail "script-file: F3 copied nothing"
# Opening reads the head and stops; each copy out is one request.
expect_requests script-file "$request_from" "GET /site/answers.htm" \
  "GET /answer/text/README" "GET /answer/text/README" "GET /answer/text/README"
end

begin "background-copy"
# A copy runs on the host's worker thread: while a download is held half
# way by the server's gate, the panel opens and lists another page; the
# gate opens only once that listing has appeared, so the order is the
# test's, not the machine's speed.
gate=dc-background  # the link of answers.htm names it; each run has a server of its own
slow='\fault\3000000\gate='"$gate"'&key=slow-download\slow.bin'
wiki_path='/http:\\127.0.0.1:'"$port"'\answer\html\wiki\Page'
quick_search "\\fault"
xdotool key F5
if poll 10 a_message_box; then
  xdotool key Return
  if wait_trace background-copy "$step_from" "FsGetFileW name=\"$answers_path/$slow\""; then
    listed_from=$(lines "$trace")
    # The copy's progress window takes the focus, and Escape there would
    # cancel the copy: back to the panel first.
    xdotool windowfocus "$window"
    quick_search "\\answer\\html\\wiki"
    xdotool key Return
    if wait_trace background-copy "$listed_from" "FsStatusInfoW dir=\"$wiki_path\" phase=1 op=1"; then
      trace_has "$listed_from" "FsStatusInfoW dir=\"$answers_path/\" phase=1 op=19" &&
        fail "background-copy: the page was listed only after the copy ended (the gate held it for 20 s)" ||
        ok "background-copy: the page was listed while the copy was held"
      shot "background-copy"
    fi
    # Lets the download go on: this script's own request, not the plugin's.
    curl -fsS --max-time 30 "http://127.0.0.1:$port/gate-open/$gate" >/dev/null ||
      fail "background-copy: the server did not open gate $gate"
    # Op 19: the host ran the copy on a worker thread.
    wait_trace background-copy "$step_from" "FsStatusInfoW dir=\"$answers_path/\" phase=1 op=19" || true
    poll 10 test -f "$out/downloads/slow.bin" || true
    [[ -f $out/downloads/slow.bin && $(stat -c %s "$out/downloads/slow.bin") == 3000000 ]] &&
      ok "background-copy: slow.bin arrived whole" || fail "background-copy: slow.bin is missing or not whole"
  fi
else
  fail "background-copy: F5 showed no copy dialog"
fi
expect_requests background-copy "$request_from" "GET /answer/html/wiki/Page" \
  "GET /fault/3000000/gate=$gate&key=slow-download/slow.bin" "GET /gate-open/$gate"
end

# --- What is left --------------------------------------------------------------------
icons=$(grep -c '^FsExtractCustomIconW' "$trace" 2>/dev/null || true)
if ((icons > 0)); then
  say "note: the host asked for $icons icons"
else
  # Not a failure of the module: this host draws its own icons for
  # plugin entries (see the README).
  say "note: the host asked for no icons (FsExtractCustomIconW not called)"
fi
say "the visit took $(elapsed "$started")s; trace: $trace; screenshots: $out/*.png"
((status == 0)) && say "PASSED" || say "FAILED"
exit "$status"
