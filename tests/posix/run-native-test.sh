#!/usr/bin/env bash
# Runs a native test executable against the local test server, as ctest's
# command:  run-native-test.sh EXE [ARGS...]
# - the test server (tests/server) on 127.0.0.1 with fresh certificates; its
#   ports go to the exe as VELMORA_TEST_HTTP_PORT, VELMORA_TEST_HTTPS_PORT,
#   VELMORA_TEST_HTTPS_UNTRUSTED_PORT, VELMORA_TEST_H2_PORT and the others
#   that tests/server/test-server-lib.sh names;
# - the exe runs in a private mount namespace (for an ordinary user, inside a
#   user namespace of their own) where the system CA bundle is replaced by a
#   copy that also holds the test authority (VELMORA_TEST_CA_TRUSTED=1 tells
#   it so): the module trusts the system's authorities only; the machine's
#   trust store is never changed. The transport tests take the authority by
#   its file (VELMORA_TEST_CA_CERT);
# - with VELMORA_TEST_AUTH_SERVERS=1 (velmora_add_test's AUTH_SERVERS), also
#   the servers that ask for a password (tests/server/auth-servers-lib.sh:
#   nginx, Apache, Squid, tinyproxy), their ports and logs in the environment;
# - with VELMORA_TEST_S3_SERVER=1 (velmora_add_test's S3_SERVER), also the
#   S3-compatible server (tests/server/s3-server-lib.sh) with its buckets;
# - with VELMORA_TEST_ZONE_SERVERS=1 (velmora_add_test's ZONE_SERVERS), also
#   the servers whose listings print dates in a zone of their own
#   (tests/server/zone-servers-lib.sh: Apache, lighttpd, nginx), likewise;
# - afterwards the server is stopped, the exe's cases are counted in one line
#   (passed, failed, skipped) when it is a test program of ctest's
#   (VELMORA_TEST_NAME), and its exit code passed through.
set -euo pipefail

if (($# < 1)); then
  echo "usage: $0 EXE [ARGS...]" >&2
  exit 2
fi
exe=$(realpath "$1")
shift
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

source "$root/tests/server/test-server-lib.sh"
source "$root/tests/server/auth-servers-lib.sh"
source "$root/tests/server/s3-server-lib.sh"
source "$root/tests/server/zone-servers-lib.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-native-run.XXXXXX")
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
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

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
status=0
if [[ -n ${VELMORA_TEST_NAME:-} ]]; then
  # A test program run by ctest: its output goes to a file, shown afterwards
  # and counted (tests/support/test-counts-lib.sh). Not through a pipe: what
  # the program starts in the background would keep a pipe open.
  source "$root/tests/support/test-counts-lib.sh"
  output=$work/output.log
  log=$output
  run_trusting_test_ca "$work" "$exe" "$@" >"$log" || status=$?
  show_output
  report_test_counts "$log"
else
  run_trusting_test_ca "$work" "$exe" "$@" || status=$?
fi
exit "$status"
