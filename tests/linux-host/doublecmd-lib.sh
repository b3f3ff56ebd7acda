# shellcheck shell=bash
# shellcheck disable=SC2034,SC2154  # the caller reads the pids and sets out and trace
# Shared by the Double Commander tests (sourced): a private X display, the
# host with a private configuration, and the means to drive and watch it.
# The caller sets out (the artifact folder) and trace (the module's trace
# log) and defines say and fail before it calls any of these.
#   poll SECONDS CMD...          CMD every 50 ms until it succeeds or the time
#                                is up
#   lines FILE / trace_since FROM / trace_has FROM TEXT
#                                the trace after line FROM
#   listing FROM PATH            the records of the first listing of PATH after
#                                line FROM: "name" attr=0x10 size=0 written=...
#   free_port / port_open PORT   a free loopback port; a server answers on it
#   write_doublecmd_config [XML] $out/config/doublecmd.xml: velmora as the
#                                only plugin, the left panel in home/, the
#                                right one in downloads/; XML goes before the
#                                tabs
#   start_xvfb                   a free display, exported as DISPLAY
#   start_doublecmd              the host on that display (dc_pid)
#   place_window SETTLE...       finds the main window (window), places it at
#                                0,0 1280x800, runs SETTLE..., focuses it
#   open_plugin_root FROM        lists velmora's root in the left panel
#   quick_search PREFIX          the panel's cursor to the first such name
#   connect_to FROM URL PATH     [Connect] with URL typed; answers once the
#                                trace after line FROM shows PATH listed
#   copy_with_f5 NAME SECONDS    F5 on NAME, Return in the copy dialog; answers
#                                once the host has ended the copy
#   check_copy_tree SOURCE COPY  diff -r of the two folders
#   check_copy_dates SOURCE COPY every copied file's mtime is its source's
#   check_copy_requests ROOT FOLDER [--listed-before PATH]... < requests
#                                each file and folder asked once, nothing else
#                                (check-copy-requests.py)
#   other_windows / message_boxes / a_message_box / a_lasting_message_box /
#   close_message_boxes STEP
#   shot NAME                    a screenshot, $out/NN-NAME.png
#   stop_processes PID...        ends them and waits for them

xvfb_pid=
dc_pid=
window=
lib_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# --- Before the test ----------------------------------------------------------------
# Exits 77 (skipped) when a program the test needs is missing (the host's
# own and TOOL...) or MODULE is a sanitized build; 1 when there is no MODULE.
require_host() {
  local module=$1 tool
  shift
  for tool in doublecmd Xvfb xdotool import convert python3 "$@"; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (scripts/setup.sh installs it)"; exit 77; }
  done
  [[ -f $module ]] || { echo "no module at $module" >&2; exit 1; }
  if ldd "$module" | grep -q libasan; then
    echo "SKIP: $module is built with AddressSanitizer; give a release module to the host" >&2
    exit 77
  fi
}
# A fresh artifact folder $out: the module MODULE in plugin/, the host's own
# folders, and the FOLDER... below $out a test asks for.
prepare_artifacts() {
  local module=$1 folder
  shift
  rm -rf "$out"
  mkdir -p "$out/plugin" "$out/config" "$out/home" "$out/downloads" "$out/runtime" "$out/tmp"
  for folder in "$@"; do mkdir -p "$out/$folder"; done
  chmod 700 "$out/runtime"
  cp "$module" "$out/plugin/velmora.wfx"
}

# --- Waiting and the trace ----------------------------------------------------------
# Polls COMMAND... every 50 ms for at most SECONDS; answers its last status.
poll() {
  local seconds=$1
  shift
  local deadline
  deadline=$(($(date +%s%N) + seconds * 1000000000))
  while ! "$@"; do
    (($(date +%s%N) < deadline)) || return 1
    sleep 0.05
  done
}

lines() { wc -l <"$1"; }
# The trace after line FROM, without the thread each line ends with.
trace_since() { tail -n +$(($1 + 1)) "$trace" | sed 's/ thread=[^ ]*$//'; }
# The same, each line with its thread.
trace_with_threads_since() { tail -n +$(($1 + 1)) "$trace"; }
trace_has() { trace_since "$1" | grep -qF -- "$2"; }

# The records of the first listing of PATH after line FROM, one a line:
# the name, its attributes, size and date ("data" attr=0x10 size=0 written=0).
listing() {
  trace_since "$1" | LISTED="$2" awk '
    BEGIN { first = "FsFindFirstW path=\"" ENVIRON["LISTED"] "\" found=" }
    !inside && index($0, first) == 1 { inside = 1; name = substr($0, length(first) + 1); next }
    inside && /^FsFindNextW found=/ { name = substr($0, length("FsFindNextW found=") + 1); next }
    inside && /^  record / { print name substr($0, length("  record") + 1); next }
    inside && /^FsFindClose/ { exit }'
}

# --- Servers on loopback ------------------------------------------------------------
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
port_open() { python3 -c 'import socket, sys; socket.create_connection(("127.0.0.1", int(sys.argv[1])), 1)' "$1" 2>/dev/null; }

# --- The display and the host -------------------------------------------------------
# Only velmora is registered: none of the host's bundled plugins is loaded.
write_doublecmd_config() {
  local settings=${1:-}
  [[ -z $settings ]] || settings+=$'\n'
  cat >"$out/config/doublecmd.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<doublecmd DCVersion="1.0.10" ConfigVersion="13">
${settings}  <Tabs>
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
}

# A free display: Xvfb picks it and writes its number to fd 3.
display_up() { [[ -s $out/display ]]; }
start_xvfb() {
  exec 3>"$out/display"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >"$out/xvfb.log" 2>&1 &
  xvfb_pid=$!
  exec 3>&-
  poll 10 display_up || { echo "Xvfb did not start:"; cat "$out/xvfb.log"; exit 1; }
  DISPLAY=:$(tr -d "[:space:]" <"$out/display")
  export DISPLAY
}

# A private home and configuration: nothing of the user's host is read.
# Its temporary folder is its own: Double Commander copies a remote file it
# views (F3) into TMPDIR/_dc~~~ and empties that folder at its end, which
# with the one /tmp of the machine would be every Double Commander's, of
# every run and user at once.
start_doublecmd() {
  env HOME="$out/home" XDG_CONFIG_HOME="$out/home/.config" XDG_RUNTIME_DIR="$out/runtime" TMPDIR="$out/tmp" \
    VELMORA_TRACE_LOG="$trace" \
    doublecmd --config-dir="$out/config" >"$out/doublecmd.log" 2>&1 &
  dc_pid=$!
}

stop_processes() {
  local pid
  for pid in "$@"; do
    [[ -z $pid ]] || kill "$pid" 2>/dev/null || true
  done
  for pid in "$@"; do
    [[ -z $pid ]] || wait "$pid" 2>/dev/null || true
  done
}

# --- The host's windows --------------------------------------------------------------
find_window() {
  local w width
  kill -0 "$dc_pid" 2>/dev/null || return 2
  for w in $(xdotool search --name "Double Commander" 2>/dev/null || true); do
    width=$(xdotool getwindowgeometry --shell "$w" | sed -n 's/^WIDTH=//p')
    ((width > 100)) && { window=$w; return 0; }
  done
  return 1
}
# No window manager: the test places the window and gives it the focus.
place_window() {
  poll 30 find_window || { echo "no doublecmd window appeared:"; tail -n 30 "$out/doublecmd.log"; exit 1; }
  xdotool windowmove "$window" 0 0 windowsize "$window" 1280 800
  "$@"
  xdotool windowfocus "$window"
}
window_placed() { [[ $(xdotool getwindowgeometry --shell "$window" | grep -E '^(X|Y|WIDTH|HEIGHT)=' | tr '\n' ' ') == "X=0 Y=0 WIDTH=1280 HEIGHT=800 " ]]; }
wait_window_placed() { poll 10 window_placed || say "note: the window was not placed at 0,0 1280x800"; }

# The host's windows besides the main one (message boxes, dialogs, progress).
other_windows() {
  local w name
  for w in $(xdotool search --onlyvisible --name '' 2>/dev/null || true); do
    [[ $w == "$window" ]] && continue
    name=$(xdotool getwindowname "$w" 2>/dev/null) || continue
    [[ -n $name ]] && printf '%s %s\n' "$w" "$name"
  done
}
# Message boxes and question dialogs: the host's other windows, without the
# progress windows of file operations.
message_boxes() { other_windows | grep -vE '^[0-9]+ ([0-9]+% )?(Copying|Wait\.\.\.)' || true; }
a_message_box() { [[ -n $(message_boxes) ]]; }
# A message box that stays: the progress window of a copy that has just
# ended shows for a moment under the host's bare name and closes on its own,
# a message waits for its answer.
a_lasting_message_box() {
  local id
  id=$(message_boxes | head -n 1 | cut -d' ' -f1)
  [[ -n $id ]] || return 1
  ! poll 2 window_gone "$id"
}

# A screenshot of the whole screen once the picture holds still: a frame
# the same as one of the two before it (a blinking text cursor alternates
# between two frames).
shot_count=0
shot() {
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

# Shows each message box in a screenshot, then closes it with Return. The
# titles seen are left in closed_titles.
closed_titles=
window_gone() { ! xdotool search --onlyvisible --name '' 2>/dev/null | grep -qx "$1"; }
close_message_boxes() {
  local step=$1 id title
  closed_titles=
  for _ in $(seq 1 10); do
    id=
    read -r id title < <(message_boxes | head -n 1) || true
    [[ -n $id ]] || break
    shot "$step-message"
    closed_titles+="${closed_titles:+, }\"$title\""
    xdotool windowfocus "$id" 2>/dev/null || true
    xdotool key Return
    poll 5 window_gone "$id" || true
  done
}

# --- Keyboard and mouse ------------------------------------------------------------
# The "//" button above the left panel lists the virtual file systems; velmora
# is the entry after "..". The host may still be starting: tried a few times.
# Answers whether the trace after line FROM shows the root listed.
open_plugin_root() {
  local from=$1 listed='FsStatusInfoW dir="/" phase=1 op=1'
  for _ in 1 2 3 4 5; do
    xdotool mousemove 20 59 click 1
    xdotool key Down Return
    poll 4 trace_has "$from" "$listed" && break
  done
  trace_has "$from" "$listed"
}

# Moves the panel's cursor to the first name that begins with PREFIX (the
# host's quick search: typing letters in a panel).
quick_search() {
  xdotool key Escape  # ends an earlier quick search
  xdotool type --delay 20 -- "$1"
}

# Opens [Connect] in the plugin's root, types URL and answers whether the
# trace after line FROM shows the page folder PATH listed in full.
connect_to() {
  local from=$1 url=$2 path=$3
  quick_search "[Co"
  xdotool key Return
  poll 10 a_message_box || { fail "connect: [Connect] asked for no URL"; shot connect; return 1; }
  xdotool key ctrl+a
  xdotool type --delay 5 -- "$url"
  xdotool key Return
  poll 20 trace_has "$from" "FsStatusInfoW dir=\"$path\" phase=1 op=1" ||
    { fail "connect: $path was not listed"; return 1; }
}

# F5 on the first name that begins with NAME in the left panel, Return in
# the copy dialog (target: the right panel); answers whether the host ended
# the copy within SECONDS.
copy_ended() { trace_has "$1" 'phase=1 op=3' || trace_has "$1" 'phase=1 op=19'; }
copy_with_f5() {
  local name=$1 seconds=$2 from
  from=$(lines "$trace")
  quick_search "$name"
  xdotool key F5
  poll 10 a_message_box || { fail "copy: F5 showed no copy dialog"; return 1; }
  shot copy-dialog
  xdotool key Return
  poll "$seconds" copy_ended "$from" || { fail "copy: the host did not end the copy within $seconds s"; return 1; }
}

# --- The copied tree ----------------------------------------------------------------
check_copy_tree() {
  if diff -r "$1" "$2" >"$out/diff.log" 2>&1; then
    ok "copy: $(basename "$2") is the served tree (diff -r)"
  else
    fail "copy: the copy differs (diff.log: $(head -c 400 "$out/diff.log"))"
  fi
}

# Every file of SOURCE against its copy in COPY, to the second; a file the
# copy lacks is left to check_copy_tree.
check_copy_dates() {
  local source=$1 copy=$2 file want got right=0 wrong=0 missing=0
  while IFS= read -r -d '' file; do
    [[ -f $copy/$file ]] || { missing=$((missing + 1)); continue; }
    want=$(stat -c %Y "$source/$file")
    got=$(stat -c %Y "$copy/$file")
    if ((want == got)); then
      right=$((right + 1))
    else
      wrong=$((wrong + 1))
      say "  dates: $file is dated $(date -u -d "@$got" '+%F %T') UTC, the server's file $(date -u -d "@$want" '+%F %T') UTC"
    fi
  done < <(cd "$source" && find . -type f -printf '%P\0' | sort -z)
  if ((wrong == 0 && right > 0)); then
    ok "dates: each of the $right copied files carries its source's modification time"
  else
    fail "dates: $wrong of $((right + wrong)) copied files do not carry the server's modification time"
  fi
  ((missing == 0)) || say "  dates: $missing files are not in the copy under their names (see the diff above)"
}

# The requests, one "METHOD TARGET" a line on stdin, judged against the tree
# below ROOT that the server serves; its verdicts go to the account.
check_copy_requests() {
  local verdicts rc=0 line failed=0
  verdicts=$(python3 "$lib_dir/check-copy-requests.py" "$@") || rc=$?
  while IFS= read -r line; do
    case $line in
      "ok:   "*) ok "${line#ok:   }" ;;
      "FAIL: "*) fail "${line#FAIL: }"; failed=1 ;;
      *) say "$line" ;;
    esac
  done <<<"$verdicts"
  ((rc == 0 || failed)) || fail "requests: check-copy-requests.py ended with status $rc"
}
