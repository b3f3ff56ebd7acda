#!/usr/bin/env bash
# The Linux module inside a real host: Double Commander under Xvfb.
#   run-doublecmd-test.sh MODULE [ARTIFACT_DIR]
# MODULE is a built velmora.wfx (not sanitized: the host is a plain program).
# Builds nothing. In ARTIFACT_DIR (default: MODULE's folder/doublecmd-test):
#   plugin/velmora.wfx   a copy of the module (its settings files land here)
#   config/doublecmd.xml a private configuration that registers only velmora
#   home/                a private HOME
#   trace.log            the module's call trace (VELMORA_TRACE_LOG)
#   panel.png            a screenshot of the host showing the plugin's root
#   doublecmd.log        the host's output
# Drives the host with xdotool: the "//" button of the left panel lists the
# virtual file systems, Down and Return open velmora's root. Then checks in
# the trace that the host called FsInitW and listed the root ("[Connect]",
# "Choose Language"), and reports whether it asked for icons.
# Exit 0: passed; 1: failed; 77: skipped (no doublecmd, Xvfb or xdotool).
set -euo pipefail

if (($# < 1)); then
  echo "usage: $0 MODULE [ARTIFACT_DIR]" >&2
  exit 2
fi
module=$(realpath "$1")
out=${2:-$(dirname "$module")/doublecmd-test}

for tool in doublecmd Xvfb xdotool xwd convert; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (scripts/setup.sh installs it)"; exit 77; }
done
[[ -f $module ]] || { echo "no module at $module" >&2; exit 1; }
if ldd "$module" | grep -q libasan; then
  echo "SKIP: $module is built with AddressSanitizer; give a release module to the host" >&2
  exit 77
fi

rm -rf "$out"
mkdir -p "$out/plugin" "$out/config" "$out/home" "$out/runtime"
chmod 700 "$out/runtime"
cp "$module" "$out/plugin/velmora.wfx"
trace=$out/trace.log

# Only velmora is registered: none of the host's bundled plugins is loaded.
cat >"$out/config/doublecmd.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<doublecmd DCVersion="1.0.10" ConfigVersion="13">
  <Icons>
    <ShowMode>3</ShowMode>
  </Icons>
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

xvfb_pid=
dc_pid=
cleanup() {
  for pid in $dc_pid $xvfb_pid; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in $dc_pid $xvfb_pid; do
    wait "$pid" 2>/dev/null || true
  done
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A free display: Xvfb picks it and writes its number to fd 3.
exec 3>"$out/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >"$out/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 1 100); do
  [[ -s $out/display ]] && break
  sleep 0.1
done
[[ -s $out/display ]] || { echo "Xvfb did not start:"; cat "$out/xvfb.log"; exit 1; }
export DISPLAY=:$(tr -d '[:space:]' <"$out/display")

env HOME="$out/home" XDG_CONFIG_HOME="$out/home/.config" XDG_RUNTIME_DIR="$out/runtime" \
  VELMORA_TRACE_LOG="$trace" \
  doublecmd --config-dir="$out/config" >"$out/doublecmd.log" 2>&1 &
dc_pid=$!

# The main window (the visible one of the host's windows).
window=
for _ in $(seq 1 300); do
  kill -0 "$dc_pid" 2>/dev/null || { echo "doublecmd ended early:"; tail -n 30 "$out/doublecmd.log"; exit 1; }
  for w in $(xdotool search --name "Double Commander" 2>/dev/null || true); do
    width=$(xdotool getwindowgeometry --shell "$w" | sed -n 's/^WIDTH=//p')
    ((width > 100)) && { window=$w; break; }
  done
  [[ -n $window ]] && break
  sleep 0.1
done
[[ -n $window ]] || { echo "no doublecmd window appeared"; exit 1; }
sleep 2  # let the panels finish their first listing
eval "$(xdotool getwindowgeometry --shell "$window")"  # X, Y, WIDTH, HEIGHT

# The "//" button above the left panel lists the virtual file systems;
# velmora is the entry after "..".
xdotool mousemove $((X + 20)) $((Y + 59)) click 1
sleep 2
xdotool key Down
sleep 0.5
xdotool key Return
for _ in $(seq 1 100); do
  grep -q '^FsFindClose' "$trace" 2>/dev/null && break
  sleep 0.1
done
sleep 3  # icons are fetched after the listing, if at all

xwd -root -silent | convert xwd:- "png:$out/panel.png" || echo "screenshot failed"

# --- What the plugin saw ------------------------------------------------------
status=0
check() {  # check DESCRIPTION PATTERN
  if grep -qE "$2" "$trace" 2>/dev/null; then
    echo "ok:   $1"
  else
    echo "FAIL: $1 (no line matching /$2/ in $trace)"
    status=1
  fi
}
check "the host called FsInitW" '^FsInitW nr='
check "the host listed the root" '^FsFindFirstW path="/" found='
check "the root holds [Connect]" '^FsFind(First|Next)W.* found="\[Connect\]"'
check "the root holds Choose Language" '^FsFind(First|Next)W.* found="Choose Language"'
icons=$(grep -c '^FsExtractCustomIconW' "$trace" 2>/dev/null || true)
if ((icons > 0)); then
  echo "ok:   the host asked for $icons icons"
else
  # Not a failure of the module: this host draws its own icons for
  # plugin entries (see the README).
  echo "note: the host asked for no icons (FsExtractCustomIconW not called)"
fi
echo "trace: $trace"
echo "screenshot: $out/panel.png"
exit "$status"
