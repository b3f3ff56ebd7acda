# Shared by the test runners and benchmarks (sourced): a real S3-compatible
# server, s3rver from npm (tests/server/s3/s3server.js; scripts/setup.sh
# installs it into build/tools/s3rver), on a free loopback port with its
# own data folder, never as a system service.
#   start_s3_server WORK    everything in WORK
#   stop_s3_server
#
# What a test finds in its environment:
#   VELMORA_TEST_S3_PORT     the server; buckets by path
#                            (http://127.0.0.1:PORT/velmora-data) and by host
#   VELMORA_TEST_S3_BUCKET   velmora-data: the keys of VELMORA_TEST_S3_TREE,
#                            2,500 of them:
#                              readme.txt, "my notes.txt", a+b.txt,
#                              "100% sure.txt", Отчет.txt, "café menu.txt";
#                              many/item-0001.txt .. many/item-1500.txt;
#                              nested/l1-0..9/l2-0..8/f-0..9.txt (900),
#                              nested/about.txt, nested/l1-0..9/about.txt;
#                              "odd names/": "a b+c%d.txt", "Ünïcödé ✓.txt",
#                              "x %20 y.txt", "plus+.txt", and
#                              deep/n-01.txt .. deep/n-78.txt;
#                              100%+more/x.txt
#                            each file "velmora s3 KEY" and a line feed, KEY
#                            repeated (KEY's number of bytes mod 7) + 1 times
#   VELMORA_TEST_S3_VHOST    vbucket.s3.velmora.test: the bucket vbucket by its
#                            host (readme.txt, docs/guide.txt, docs/a b.txt);
#                            a name only the tests' namespaces resolve
#                            (VELMORA_TEST_HOST_NAMES, run_trusting_test_ca)
#   VELMORA_TEST_S3_VHOST_TREE  its files
#   VELMORA_TEST_S3_LOG      every request as it arrives: "METHOD TARGET HOST"
# s3rver 3.7.1 shows a folder (a common prefix) only when a key lies directly
# in it, so every folder of the trees holds one. Its continuation tokens are
# DES: Node runs it with OpenSSL's legacy provider.
# Without s3rver, no port: VELMORA_TEST_S3_MISSING says why (for a test's
# skip message), and so does a line on stderr. A server that is installed
# but does not start fails the whole call.

s3_server_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
s3_server_python=${VELMORA_TEST_PYTHON:-/usr/bin/python3}
s3_server_modules=${VELMORA_S3RVER_DIR:-$s3_server_root/build/tools/s3rver}
s3_server_pid=

s3_make_tree() {
  "$s3_server_python" - "$1" "$2" <<'PY'
import os, sys
def write(root, key):
    path = os.path.join(root, *key.split('/'))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    line = 'velmora s3 ' + key
    with open(path, 'w', encoding='utf-8', newline='\n') as f:
        f.write(line * (len(key.encode('utf-8')) % 7 + 1) + '\n')
keys = ['readme.txt', 'my notes.txt', 'a+b.txt', '100% sure.txt', 'Отчет.txt', 'café menu.txt']
keys += ['many/item-%04d.txt' % i for i in range(1, 1501)]
keys += ['nested/l1-%d/l2-%d/f-%d.txt' % (a, b, c) for a in range(10) for b in range(9) for c in range(10)]
keys += ['nested/about.txt'] + ['nested/l1-%d/about.txt' % a for a in range(10)]
keys += ['odd names/a b+c%d.txt', 'odd names/Ünïcödé ✓.txt', 'odd names/x %20 y.txt', 'odd names/plus+.txt']
keys += ['odd names/deep/n-%02d.txt' % i for i in range(1, 79)]
keys += ['100%+more/x.txt']
assert len(keys) == 2500, len(keys)
for key in keys: write(sys.argv[1], key)
for key in ['readme.txt', 'docs/guide.txt', 'docs/a b.txt']: write(sys.argv[2], key)
PY
}

start_s3_server() {
  local work=$1
  unset VELMORA_TEST_S3_PORT
  if ! command -v node >/dev/null || [[ ! -f $s3_server_modules/node_modules/s3rver/package.json ]]; then
    export VELMORA_TEST_S3_MISSING="s3rver is not installed in $s3_server_modules (scripts/setup.sh installs it from npm)"
    echo "s3 server: $VELMORA_TEST_S3_MISSING: no VELMORA_TEST_S3_PORT" >&2
    return 0
  fi
  mkdir -p "$work/data"
  s3_make_tree "$work/tree" "$work/vhost-tree"
  node --openssl-legacy-provider "$s3_server_root/tests/server/s3/s3server.js" --modules "$s3_server_modules" --data "$work/data" \
    --ports-file "$work/port.json" --request-log "$work/requests.log" --service-endpoint velmora.test \
    --bucket "velmora-data=$work/tree" --bucket "vbucket=$work/vhost-tree" >"$work/server.log" 2>&1 &
  s3_server_pid=$!
  local i
  for ((i = 0; i < 600; i++)); do
    [[ -s $work/port.json ]] && break
    kill -0 "$s3_server_pid" 2>/dev/null ||
      { echo "start_s3_server: s3rver ended:" >&2; cat "$work/server.log" >&2; return 1; }
    sleep 0.1
  done
  [[ -s $work/port.json ]] || { echo "start_s3_server: s3rver wrote no port in 60 s" >&2; cat "$work/server.log" >&2; return 1; }
  export VELMORA_TEST_S3_PORT
  VELMORA_TEST_S3_PORT=$("$s3_server_python" -c 'import json, sys; print(json.load(open(sys.argv[1]))["port"])' "$work/port.json")
  export VELMORA_TEST_S3_BUCKET=velmora-data VELMORA_TEST_S3_TREE=$work/tree
  export VELMORA_TEST_S3_VHOST=vbucket.s3.velmora.test VELMORA_TEST_S3_VHOST_TREE=$work/vhost-tree
  export VELMORA_TEST_S3_LOG=$work/requests.log
  # The host name of the bucket by host, for the tests' namespaces.
  export VELMORA_TEST_HOST_NAMES="${VELMORA_TEST_HOST_NAMES:+$VELMORA_TEST_HOST_NAMES }$VELMORA_TEST_S3_VHOST"
  unset VELMORA_TEST_S3_MISSING
}

stop_s3_server() {
  if [[ -n $s3_server_pid ]]; then
    kill "$s3_server_pid" 2>/dev/null || true
    wait "$s3_server_pid" 2>/dev/null || true
    s3_server_pid=
  fi
}
