#!/usr/bin/env bash
# Runs a Windows test executable under Wine, as ctest's command:
#   run-wine-test.sh EXE [ARGS...]
#   run-wine-test.sh --command DIR CMD [ARGS...]   (benchmarks, the demo)
# The second form runs any command with the same prefix (in DIR), server and
# trust set-up; it finds the loader in VELMORA_WINE_LOADER.
# - a fresh 64-bit Wine prefix in the exe's build folder (EXE_DIR/wine-prefix;
#   VELMORA_WINE_KEEP_PREFIX=1 reuses an existing one for quick reruns);
# - the local test server (tests/server) on 127.0.0.1 with fresh certificates,
#   its ports exported as VELMORA_TEST_HTTP_PORT, VELMORA_TEST_HTTPS_PORT and
#   VELMORA_TEST_HTTPS_UNTRUSTED_PORT (Wine hands the environment on);
# - the exe runs in a private mount namespace where the system CA bundle is
#   replaced by a copy that also holds the test authority, so the machine's
#   trust store is never changed;
# - afterwards the server and the prefix's wineserver are stopped, and the
#   exe's exit code is passed through.
set -euo pipefail

if (($# < 1)); then
  echo "usage: $0 EXE [ARGS...] | --command DIR CMD [ARGS...]" >&2
  exit 2
fi
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
if [[ $1 == --command ]]; then
  (($# >= 3)) || { echo "usage: $0 --command DIR CMD [ARGS...]" >&2; exit 2; }
  mkdir -p "$2"
  exe_dir=$(realpath "$2")
  shift 2
  command=("$@")
else
  exe=$(realpath "$1")
  shift
  exe_dir=$(dirname "$exe")
fi
system_bundle=/etc/ssl/certs/ca-certificates.crt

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
[[ -v command ]] || command=("$loader" "$exe" "$@")

export WINEPREFIX=$exe_dir/wine-prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko installer prompts
unset DISPLAY WAYLAND_DISPLAY              # no windows, no dialogs

# One run per prefix at a time.
exec 9>"$exe_dir/wine-prefix.lock"
flock 9

work=$(mktemp -d "$exe_dir/wine-run.XXXXXX")
server_pid=
cleanup() {
  if [[ -n $server_pid ]]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  "$wineserver" -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if [[ ${VELMORA_WINE_KEEP_PREFIX:-0} != 1 ]]; then
  "$wineserver" -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
fi

# --- The local test server ---------------------------------------------------
ca=
server_dir=$root/tests/server
if [[ -f $server_dir/testserver.py && -f $server_dir/make-certs.sh ]]; then
  bash "$server_dir/make-certs.sh" "$work/certs" >"$work/certs.log" 2>&1 ||
    { cat "$work/certs.log" >&2; exit 1; }
  ca=$work/certs/ca.pem
  python3 "$server_dir/testserver.py" --ports-file "$work/ports.json" --certs "$work/certs" \
    --site "$root/tests/site" >"$work/server.log" 2>&1 &
  server_pid=$!
  for _ in $(seq 1 300); do
    [[ -s $work/ports.json ]] && break
    kill -0 "$server_pid" 2>/dev/null || { echo "run-wine-test: the test server ended:" >&2; cat "$work/server.log" >&2; exit 1; }
    sleep 0.1
  done
  [[ -s $work/ports.json ]] || { echo "run-wine-test: the test server wrote no ports" >&2; cat "$work/server.log" >&2; exit 1; }
  read -r http https untrusted < <(python3 -c '
import json, sys
p = json.load(open(sys.argv[1]))
print(p["http"], p["https"], p["https_untrusted"])' "$work/ports.json")
  export VELMORA_TEST_HTTP_PORT=$http
  export VELMORA_TEST_HTTPS_PORT=$https
  export VELMORA_TEST_HTTPS_UNTRUSTED_PORT=$untrusted
else
  echo "run-wine-test: tests/server missing, running without the test server" >&2
fi

# --- The exe, with the test authority trusted in its namespace only ----------
status=0
if [[ -n $ca ]] && [[ $(id -u) == 0 ]] && [[ -f $system_bundle ]]; then
  cat "$system_bundle" "$ca" >"$work/ca-bundle.crt"
  unshare --mount --propagation private -- bash -c '
    mount --bind "$1" "$2" || exit 125
    shift 2
    exec "$@"' bash "$work/ca-bundle.crt" "$system_bundle" "${command[@]}" || status=$?
else
  [[ -n $ca ]] && echo "run-wine-test: not root, the test authority is not trusted" >&2
  "${command[@]}" || status=$?
fi
exit "$status"
