#!/usr/bin/env bash
# Runs a native test executable against the local test server, as ctest's
# command:  run-native-test.sh EXE [ARGS...]
# - the test server (tests/server) on 127.0.0.1 with fresh certificates; its
#   ports go to the exe as VELMORA_TEST_HTTP_PORT, VELMORA_TEST_HTTPS_PORT and
#   VELMORA_TEST_HTTPS_UNTRUSTED_PORT;
# - as root, the exe runs in a private mount namespace where the system CA
#   bundle is replaced by a copy that also holds the test authority
#   (VELMORA_TEST_CA_TRUSTED=1 tells it so); the machine's trust store is
#   never changed;
# - afterwards the server is stopped and the exe's exit code passed through.
set -euo pipefail

if (($# < 1)); then
  echo "usage: $0 EXE [ARGS...]" >&2
  exit 2
fi
exe=$(realpath "$1")
shift
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
system_bundle=/etc/ssl/certs/ca-certificates.crt

work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-native-run.XXXXXX")
server_pid=
cleanup() {
  if [[ -n $server_pid ]]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

server_dir=$root/tests/server
bash "$server_dir/make-certs.sh" "$work/certs" >"$work/certs.log" 2>&1 ||
  { cat "$work/certs.log" >&2; exit 1; }
python3 "$server_dir/testserver.py" --ports-file "$work/ports.json" --certs "$work/certs" \
  --site "$root/tests/site" >"$work/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 1 300); do
  [[ -s $work/ports.json ]] && break
  kill -0 "$server_pid" 2>/dev/null || { echo "run-native-test: the test server ended:" >&2; cat "$work/server.log" >&2; exit 1; }
  sleep 0.1
done
[[ -s $work/ports.json ]] || { echo "run-native-test: the test server wrote no ports" >&2; exit 1; }
read -r http https untrusted < <(python3 -c '
import json, sys
p = json.load(open(sys.argv[1]))
print(p["http"], p["https"], p["https_untrusted"])' "$work/ports.json")
export VELMORA_TEST_HTTP_PORT=$http
export VELMORA_TEST_HTTPS_PORT=$https
export VELMORA_TEST_HTTPS_UNTRUSTED_PORT=$untrusted
# The tests talk to loopback only, whatever proxy the environment names.
export no_proxy=127.0.0.1,localhost NO_PROXY=127.0.0.1,localhost

status=0
if [[ $(id -u) == 0 ]] && [[ -f $system_bundle ]] && command -v unshare >/dev/null; then
  cat "$system_bundle" "$work/certs/ca.pem" >"$work/ca-bundle.crt"
  export VELMORA_TEST_CA_TRUSTED=1
  unshare --mount --propagation private -- bash -c '
    mount --bind "$1" "$2" || exit 125
    shift 2
    exec "$@"' bash "$work/ca-bundle.crt" "$system_bundle" "$exe" "$@" || status=$?
else
  echo "run-native-test: not root, the test authority is not trusted" >&2
  "$exe" "$@" || status=$?
fi
exit "$status"
