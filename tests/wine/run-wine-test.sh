#!/usr/bin/env bash
# Runs a Windows test executable under Wine, as ctest's command:
#   run-wine-test.sh EXE [ARGS...]
#   run-wine-test.sh [--32] --command DIR CMD [ARGS...]   (benchmarks, the demo)
# The second form runs any command with the same prefix (in DIR), server and
# trust set-up; it finds the loader in VELMORA_WINE_LOADER.
# - a fresh 64-bit Wine prefix in the exe's build folder (EXE_DIR/wine-prefix;
#   VELMORA_WINE_KEEP_PREFIX=1 reuses an existing one for quick reruns);
# - the local test server (tests/server) on 127.0.0.1 with fresh certificates,
#   its ports exported as VELMORA_TEST_HTTP_PORT, VELMORA_TEST_HTTPS_PORT and
#   VELMORA_TEST_HTTPS_UNTRUSTED_PORT (Wine hands the environment on);
# - with VELMORA_TEST_AUTH_SERVERS=1 (velmora_add_test's AUTH_SERVERS), also
#   the servers that ask for a password (tests/server/auth-servers-lib.sh),
#   their ports and logs in the environment likewise;
# - with VELMORA_TEST_S3_SERVER=1 (velmora_add_test's S3_SERVER), also the
#   S3-compatible server (tests/server/s3-server-lib.sh) with its buckets;
# - with VELMORA_TEST_ZONE_SERVERS=1 (velmora_add_test's ZONE_SERVERS), also
#   the servers whose listings print dates in a zone of their own
#   (tests/server/zone-servers-lib.sh: Apache, lighttpd, nginx), likewise;
# - the exe runs in a private mount namespace where the system CA bundle is
#   replaced by a copy that also holds the test authority, so the machine's
#   trust store is never changed;
# - afterwards the server and the prefix's wineserver are stopped, the
#   exe's cases are counted in one line (passed, failed, skipped) when it is
#   a test program of ctest's (VELMORA_TEST_NAME), and its exit code is
#   passed through.
# A 32-bit EXE (or --32) runs under 32-bit Wine, emulated (wine32-mode.sh):
# a WoW64 prefix, the same server and trust, one wineserver for the run.
set -euo pipefail
runner_args=("$@")

usage="usage: $0 EXE [ARGS...] | [--32] --command DIR CMD [ARGS...]"
bits=64
[[ ${1:-} == --32 ]] && { bits=32; shift; }
(($# >= 1)) || { echo "$usage" >&2; exit 2; }
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
source "$root/tests/wine/wine32-mode.sh"
if [[ $1 == --command ]]; then
  (($# >= 3)) || { echo "$usage" >&2; exit 2; }
  mkdir -p "$2"
  exe_dir=$(realpath "$2")
  shift 2
  command=("$@")
else
  exe=$(realpath "$1")
  shift
  exe_dir=$(dirname "$exe")
  is_32_bit_exe "$exe" && bits=32
fi

# The 64-bit loader itself: the "wine" wrapper would pick the 32-bit one.
loader=${VELMORA_WINE64:-}
if [[ -z $loader ]]; then
  for candidate in /usr/lib/wine/wine64 $(dpkg -L wine64 2>/dev/null | grep '/wine64$' || true); do
    [[ -x $candidate ]] && { loader=$candidate; break; }
  done
fi
[[ -n $loader && -x $loader ]] || { echo "run-wine-test: no 64-bit Wine loader (apt install wine64)" >&2; exit 1; }
wineserver=$(dirname "$loader")/wineserver
[[ -x $wineserver ]] || wineserver=$(command -v wineserver || echo wineserver)
export VELMORA_WINE_LOADER=$loader
((bits == 32)) && find_wine32
[[ -v command ]] || command=("$VELMORA_WINE_LOADER" "$exe" "$@")

# VELMORA_WINE_RUN_NAME gives a run of the same exe a prefix of its own, so
# two parts of one test program can run side by side.
run_name=wine-prefix${VELMORA_WINE_RUN_NAME:+-$VELMORA_WINE_RUN_NAME}
export WINEPREFIX=$exe_dir/$run_name
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko installer prompts
unset DISPLAY WAYLAND_DISPLAY              # no windows, no dialogs

# One run per prefix at a time. The lock is held by flock(1) around this
# script, on a descriptor none of its children gets (-o): Wine's own
# processes (services.exe, rpcss.exe, ...) outlive a run that was killed, a
# ctest time-out among them, and holding the lock they would stop every
# later run of the prefix until that run's own time-out.
lock_file=$exe_dir/$run_name.lock
if [[ ${VELMORA_WINE_PREFIX_LOCK:-} != "$lock_file" ]]; then
  VELMORA_WINE_PREFIX_LOCK=$lock_file exec flock -o "$lock_file" bash "${BASH_SOURCE[0]}" "${runner_args[@]}"
fi

source "$root/tests/server/test-server-lib.sh"
source "$root/tests/server/auth-servers-lib.sh"
source "$root/tests/server/s3-server-lib.sh"
source "$root/tests/server/zone-servers-lib.sh"
work=$(mktemp -d "$exe_dir/wine-run.XXXXXX")
output=
# The program's output, once, also when the run is cut short.
show_output() {
  [[ -n $output && -f $output ]] && cat "$output"
  output=
}
cleanup() {
  show_output
  stop_zone_servers
  stop_auth_servers
  stop_s3_server
  stop_test_server
  "$wineserver" -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if [[ ${VELMORA_WINE_KEEP_PREFIX:-0} != 1 ]]; then
  # The last run's server is told to end, and waited for: one still ending
  # while the prefix is made again can take the new prefix's processes for
  # its own (its socket is named after the prefix folder's inode, which the
  # new folder may get again), and they then fail to start.
  "$wineserver" -k 2>/dev/null || true
  timeout 60 "$wineserver" -w 2>/dev/null || true
  rm -rf "$WINEPREFIX"
fi
if ((bits == 32)); then
  prepare_wine32_prefix
  command=("$root/tests/wine/in-i386-namespace.sh" "$qemu_i386" "${command[@]}")
fi

# --- The local test server ---------------------------------------------------
start_test_server "$work"
if [[ ${VELMORA_TEST_AUTH_SERVERS:-0} == 1 ]]; then
  # Apache and Squid, started by root, work as users of their own, who must
  # reach their files in here.
  chmod a+x "$work"
  start_auth_servers "$work/auth"
fi
[[ ${VELMORA_TEST_S3_SERVER:-0} == 1 ]] && start_s3_server "$work/s3"
if [[ ${VELMORA_TEST_ZONE_SERVERS:-0} == 1 ]]; then
  chmod a+x "$work"
  start_zone_servers "$work/zones"
fi

# --- The exe, with the test authority trusted in its namespace only ----------
status=0
if [[ -v exe && -n ${VELMORA_TEST_NAME:-} ]]; then
  # A test program run by ctest: its output goes to a file, shown afterwards
  # and counted (tests/support/test-counts-lib.sh). Not through a pipe:
  # Wine's own processes inherit the output, and a pipe would stay open
  # until they ended on their own, after the program.
  source "$root/tests/support/test-counts-lib.sh"
  output=$work/output.log
  log=$output
  run_trusting_test_ca "$work" "${command[@]}" >"$log" || status=$?
  show_output
  report_test_counts "$log"
else
  run_trusting_test_ca "$work" "${command[@]}" || status=$?
fi
exit "$status"
