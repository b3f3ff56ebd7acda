# Shared by the test runners (sourced): the local test server and a private
# trust of its test authority.
#   start_test_server WORK     certificates and server in WORK; exports the
#                              ports as VELMORA_TEST_HTTP_PORT,
#                              VELMORA_TEST_HTTPS_PORT,
#                              VELMORA_TEST_HTTPS_UNTRUSTED_PORT and the
#                              HTTP/2 ones VELMORA_TEST_H2_PORT,
#                              VELMORA_TEST_H2_ONE_STREAM_PORT,
#                              VELMORA_TEST_H2_GOAWAY_PORT (GOAWAY after 3
#                              requests); every request line is logged to
#                              WORK/requests.log (VELMORA_TEST_REQUEST_LOG),
#                              every connection to WORK/connections.log
#                              (VELMORA_TEST_CONNECTION_LOG); the test
#                              authority is VELMORA_TEST_CA_CERT
#   stop_test_server
#   run_trusting_test_ca WORK CMD...   runs CMD where the system CA bundle
#                              also holds the test authority (a private mount
#                              namespace; for an ordinary user inside a user
#                              namespace of their own), for the modules, which
#                              trust only the system's authorities; the
#                              machine's trust store is never changed. The
#                              transport tests of the native build take the
#                              authority by its file (VELMORA_TEST_CA_CERT).
#                              The names of VELMORA_TEST_HOST_NAMES (spaces
#                              between) resolve to 127.0.0.1 there, by a
#                              private /etc/hosts (VELMORA_TEST_HOST_NAMES_RESOLVE=1
#                              tells CMD so).
#                              Answers CMD's exit status.

test_server_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
test_server_pid=
# Debian's own Python: python3-h2 is installed for it, not for any other
# python3 that PATH may find first.
test_server_python=${VELMORA_TEST_PYTHON:-/usr/bin/python3}
system_ca_bundle=/etc/ssl/certs/ca-certificates.crt

start_test_server() {
  local work=$1 server_dir=$test_server_root/tests/server
  bash "$server_dir/make-certs.sh" "$work/certs" >"$work/certs.log" 2>&1 ||
    { cat "$work/certs.log" >&2; return 1; }
  "$test_server_python" "$server_dir/testserver.py" --ports-file "$work/ports.json" --certs "$work/certs" \
    --site "$test_server_root/tests/site" --request-log "$work/requests.log" \
    --connection-log "$work/connections.log" >"$work/server.log" 2>&1 &
  test_server_pid=$!
  for _ in $(seq 1 300); do
    [[ -s $work/ports.json ]] && break
    kill -0 "$test_server_pid" 2>/dev/null ||
      { echo "the test server ended:" >&2; cat "$work/server.log" >&2; return 1; }
    sleep 0.1
  done
  [[ -s $work/ports.json ]] || { echo "the test server wrote no ports" >&2; cat "$work/server.log" >&2; return 1; }
  local http https untrusted h2 h2_one_stream h2_goaway
  read -r http https untrusted h2 h2_one_stream h2_goaway < <("$test_server_python" -c '
import json, sys
p = json.load(open(sys.argv[1]))
print(p["http"], p["https"], p["https_untrusted"], p["h2"], p["h2_one_stream"], p["h2_goaway"])' \
    "$work/ports.json")
  export VELMORA_TEST_HTTP_PORT=$http VELMORA_TEST_HTTPS_PORT=$https
  export VELMORA_TEST_HTTPS_UNTRUSTED_PORT=$untrusted
  export VELMORA_TEST_H2_PORT=$h2 VELMORA_TEST_H2_ONE_STREAM_PORT=$h2_one_stream
  export VELMORA_TEST_H2_GOAWAY_PORT=$h2_goaway
  export VELMORA_TEST_CA_CERT=$work/certs/ca.pem
  # Where the scenarios count the requests and connections they caused.
  export VELMORA_TEST_REQUEST_LOG=$work/requests.log
  export VELMORA_TEST_CONNECTION_LOG=$work/connections.log
  # The tests talk to loopback only, whatever proxy the environment names.
  export no_proxy=127.0.0.1,localhost NO_PROXY=127.0.0.1,localhost
}

stop_test_server() {
  if [[ -n $test_server_pid ]]; then
    kill "$test_server_pid" 2>/dev/null || true
    wait "$test_server_pid" 2>/dev/null || true
    test_server_pid=
  fi
}

run_trusting_test_ca() {
  local work=$1
  shift
  # Root makes the namespace itself; anyone else makes it inside a user
  # namespace of their own, where they may mount.
  local own=()
  [[ $(id -u) == 0 ]] || own=(--user --map-root-user)
  if [[ -f $system_ca_bundle && -f $work/certs/ca.pem ]] && command -v unshare >/dev/null &&
    unshare "${own[@]}" --mount --propagation private -- true 2>/dev/null; then
    cat "$system_ca_bundle" "$work/certs/ca.pem" >"$work/ca-bundle.crt"
    local names=()
    if [[ -n ${VELMORA_TEST_HOST_NAMES:-} ]]; then
      { cat /etc/hosts; echo "127.0.0.1 $VELMORA_TEST_HOST_NAMES"; } >"$work/hosts"
      names=(env VELMORA_TEST_HOST_NAMES_RESOLVE=1)
    fi
    VELMORA_TEST_CA_TRUSTED=1 unshare "${own[@]}" --mount --propagation private -- bash -c '
      mount --bind "$1" "$2" || exit 125
      if [[ -f $3 ]]; then mount --bind "$3" /etc/hosts || exit 125; fi
      shift 3
      exec "$@"' bash "$work/ca-bundle.crt" "$system_ca_bundle" "$work/hosts" "${names[@]}" "$@"
  else
    echo "no private mount namespace here: the test authority is not trusted by the system bundle" >&2
    "$@"
  fi
}
