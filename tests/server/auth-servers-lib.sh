# Shared by the test runners (sourced): real servers that ask for a password,
# from Debian's packages, each on a free loopback port with its own
# configuration, logs and pid file, never as a system service.
#   start_auth_servers WORK    after start_test_server (the redirect of the
#                              basic site leads to it); everything in WORK
#   stop_auth_servers
#
# What a test finds in its environment:
#   VELMORA_TEST_AUTH_TREE     the tree both sites serve (autoindex on):
#                                pub/hello.txt, pub/my notes.txt, pub/empty.txt,
#                                pub/data.bin (100000 bytes), pub/docs/guide.txt,
#                                pub/docs/changes.txt, many/item-001.txt ..
#                                many/item-200.txt, open/readme.txt
#   VELMORA_TEST_BASIC_PORT    nginx, auth_basic realm "Velmora basic"
#                              (VELMORA_TEST_BASIC_REALM), user alice, password
#                              "wonder land" (VELMORA_TEST_BASIC_USER,
#                              VELMORA_TEST_BASIC_PASSWORD). /open/ asks nothing;
#                              /away/ (behind the password) answers 302 to the
#                              test server's http://127.0.0.1:$VELMORA_TEST_HTTP_PORT/echo-headers
#   VELMORA_TEST_DIGEST_PORT   Apache, mod_auth_digest realm "Velmora digest",
#                              user bob, password s3cret (VELMORA_TEST_DIGEST_*);
#                              /open/ and /away/ as on the basic site
#   VELMORA_TEST_PROXY_PORT    Squid, a forward proxy asking Basic realm
#                              "Velmora proxy", user carol, password proxy-pass
#                              (VELMORA_TEST_PROXY_*); forwards to any loopback
#                              port and tunnels CONNECT to any
#   VELMORA_TEST_TINYPROXY_PORT  tinyproxy with BasicAuth carol proxy-pass:
#                              407 without credentials, but Debian's 1.11 answers
#                              wrong ones with 401 and WWW-Authenticate (realm
#                              "Tinyproxy"), as if the site asked
#   the logs, one request a line, written when the answer is sent:
#     VELMORA_TEST_BASIC_LOG, VELMORA_TEST_DIGEST_LOG:
#       METHOD TARGET PROTOCOL STATUS SCHEME USER
#       SCHEME: the scheme of the Authorization header sent ("-": none);
#       USER: the user it names ("-": none or not readable)
#       e.g. "GET /pub/ HTTP/1.1 401 - -", "GET /pub/ HTTP/1.1 200 Basic alice"
#     VELMORA_TEST_PROXY_LOG: METHOD TARGET PROTOCOL STATUS USER
#       USER: the user Proxy-Authorization names ("-": none sent); TARGET is
#       the absolute URL, or host:port for CONNECT
#     VELMORA_TEST_TINYPROXY_LOG: tinyproxy's own log, its start-up and the
#       probe first: "Request (file descriptor N): METHOD TARGET PROTOCOL" a
#       request, "Established connection to host ..." when it went on
# A server whose program is missing gets no port; VELMORA_TEST_<NAME>_MISSING
# says why (for a test's skip message), and so does a line on stderr. A server
# that is installed but does not start fails the whole call.

# shellcheck source=daemons-lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/daemons-lib.sh"

auth_servers_python=${VELMORA_TEST_PYTHON:-/usr/bin/python3}
# name:program:package
auth_servers_list=(basic:nginx:nginx digest:apache2:apache2 proxy:squid:squid tinyproxy:tinyproxy:tinyproxy-bin)
declare -gA auth_server_pid=() auth_server_port=() auth_server_started=()
auth_servers_work=
auth_proxy_service=

auth_export_credentials() {
  export VELMORA_TEST_BASIC_USER=alice VELMORA_TEST_BASIC_PASSWORD='wonder land'
  export VELMORA_TEST_BASIC_REALM='Velmora basic'
  export VELMORA_TEST_DIGEST_USER=bob VELMORA_TEST_DIGEST_PASSWORD=s3cret
  export VELMORA_TEST_DIGEST_REALM='Velmora digest'
  export VELMORA_TEST_PROXY_USER=carol VELMORA_TEST_PROXY_PASSWORD=proxy-pass
  export VELMORA_TEST_PROXY_REALM='Velmora proxy'
}

# The user a server drops to when started by root: it must reach the tree and
# the password files.
auth_server_user() {
  case $1 in
    digest) echo www-data ;;
    proxy) echo proxy ;;
  esac
}

# --- The tree -------------------------------------------------------------------
auth_make_tree() {
  local tree=$1 i
  mkdir -p "$tree/pub/docs" "$tree/many" "$tree/open"
  printf 'Hello from behind the password.\n' >"$tree/pub/hello.txt"
  printf 'A name with a space, fetched with credentials.\n' >"$tree/pub/my notes.txt"
  : >"$tree/pub/empty.txt"
  "$auth_servers_python" -c '
import sys
sys.stdout.buffer.write(bytes(((i * 7 + (i >> 8)) & 0xFF) for i in range(100000)))' >"$tree/pub/data.bin"
  printf 'The guide, one folder down.\n' >"$tree/pub/docs/guide.txt"
  printf 'Changes: none yet.\n' >"$tree/pub/docs/changes.txt"
  for ((i = 1; i <= 200; i++)); do
    printf -v name 'item-%03d.txt' "$i"
    printf 'velmora many %03d\n' "$i" >"$tree/many/$name"
  done
  printf 'Open to everyone.\n' >"$tree/open/readme.txt"
  # Fixed dates, so a copy's dates can be compared with the tree's.
  find "$tree" -exec env TZ=UTC touch -d '2024-03-04 05:06:07' {} +
  chmod -R a+rX "$tree"
}

# --- One server each -------------------------------------------------------------
# auth_launch_NAME DIR PORT PROGRAM: writes its configuration and starts it in
# the background (its pid in auth_server_pid[NAME]); the log paths are fixed.

auth_launch_basic() {
  local dir=$1 port=$2 program=$3 tree=$auth_servers_work/tree
  printf '%s:%s\n' "$VELMORA_TEST_BASIC_USER" "$(openssl passwd -apr1 "$VELMORA_TEST_BASIC_PASSWORD")" \
    >"$dir/users"
  # One process as the caller: no workers that drop to another user.
  { daemon_nginx_head "$dir"; cat <<CONF
http {
  include /etc/nginx/mime.types;
  default_type application/octet-stream;
  charset utf-8;
  client_body_temp_path $dir/body;
  proxy_temp_path $dir/proxy;
  fastcgi_temp_path $dir/fastcgi;
  uwsgi_temp_path $dir/uwsgi;
  scgi_temp_path $dir/scgi;
  map \$http_authorization \$velmora_scheme {
    "" "-";
    "~^(\\S+)" \$1;
  }
  log_format velmora '\$request \$status \$velmora_scheme \$remote_user';
  access_log $dir/access.log velmora;
  server {
    listen 127.0.0.1:$port;
    root $tree;
    autoindex on;
    auth_basic "$VELMORA_TEST_BASIC_REALM";
    auth_basic_user_file $dir/users;
    location / { }
    location /open/ { auth_basic off; }
    # Behind the password: try_files comes after the access check, the
    # named location answers.
    location /away/ { try_files /velmora-nothing-here @away; }
    location @away { return 302 http://127.0.0.1:$VELMORA_TEST_HTTP_PORT/echo-headers; }
    # The start-up probe: answered before the access check, not logged.
    location = /velmora-ready { access_log off; return 204; }
  }
}
CONF
  } >"$dir/nginx.conf"
  setsid "$program" -c "$dir/nginx.conf" -p "$dir" >"$dir/stdout.log" 2>&1 &
  auth_server_pid[basic]=$!
}

auth_launch_digest() {
  local dir=$1 port=$2 program=$3 tree=$auth_servers_work/tree mods=/usr/lib/apache2/modules
  local user=$VELMORA_TEST_DIGEST_USER realm=$VELMORA_TEST_DIGEST_REALM hash
  hash=$(printf '%s:%s:%s' "$user" "$realm" "$VELMORA_TEST_DIGEST_PASSWORD" | md5sum | cut -d' ' -f1)
  printf '%s:%s:%s\n' "$user" "$realm" "$hash" >"$dir/digest-users"
  chmod 644 "$dir/digest-users"
  local drop=""
  [[ $(id -u) == 0 ]] && drop=$'User www-data\nGroup www-data'
  cat >"$dir/apache.conf" <<CONF
ServerRoot $dir
ServerName 127.0.0.1
Listen 127.0.0.1:$port
PidFile $dir/apache.pid
ErrorLog $dir/error.log
DefaultRuntimeDir $dir
Mutex file:$dir default
$drop
LoadModule mpm_prefork_module $mods/mod_mpm_prefork.so
StartServers 2
MinSpareServers 2
MaxSpareServers 8
MaxRequestWorkers 32
LoadModule authz_core_module $mods/mod_authz_core.so
LoadModule authz_user_module $mods/mod_authz_user.so
LoadModule authn_core_module $mods/mod_authn_core.so
LoadModule authn_file_module $mods/mod_authn_file.so
LoadModule auth_digest_module $mods/mod_auth_digest.so
LoadModule setenvif_module $mods/mod_setenvif.so
LoadModule dir_module $mods/mod_dir.so
LoadModule mime_module $mods/mod_mime.so
LoadModule alias_module $mods/mod_alias.so
LoadModule rewrite_module $mods/mod_rewrite.so
LoadModule autoindex_module $mods/mod_autoindex.so
TypesConfig /etc/mime.types
AddDefaultCharset utf-8
Include /etc/apache2/mods-available/alias.conf
Include /etc/apache2/mods-available/autoindex.conf
SetEnvIf Authorization "^([^ ]+)" velmora_scheme=\$1
SetEnvIf Request_URI "^/velmora-ready\$" velmora_probe
LogFormat "%r %>s %{velmora_scheme}e %u" velmora
CustomLog $dir/access.log velmora env=!velmora_probe
DocumentRoot $tree
<Directory $tree>
  Options +Indexes
  AuthType Digest
  AuthName "$realm"
  AuthDigestDomain /
  AuthDigestProvider file
  AuthUserFile $dir/digest-users
  Require valid-user
</Directory>
<Directory $tree/open>
  Require all granted
</Directory>
# Behind the password: a rewrite of a Directory runs after the access check
# (a Redirect, even inside a Location, runs before it).
<Directory $tree>
  RewriteEngine on
  RewriteRule ^away/ http://127.0.0.1:$VELMORA_TEST_HTTP_PORT/echo-headers [R=302,L]
</Directory>
CONF
  # Its own session: Apache ends by signalling its whole process group.
  setsid "$program" -f "$dir/apache.conf" -DFOREGROUND >"$dir/stdout.log" 2>&1 &
  auth_server_pid[digest]=$!
}

auth_launch_proxy() {
  local dir=$1 port=$2 program=$3
  printf '%s:%s\n' "$VELMORA_TEST_PROXY_USER" "$(openssl passwd -apr1 "$VELMORA_TEST_PROXY_PASSWORD")" \
    >"$dir/users"
  chmod 644 "$dir/users"
  # No cache, no pinger, no name server but loopback; the probe is refused
  # before the password is asked and left out of the log.
  cat >"$dir/squid.conf" <<CONF
http_port 127.0.0.1:$port
pid_filename $dir/squid.pid
cache_log $dir/cache.log
cache_store_log none
cache deny all
cache_mem 8 MB
coredump_dir $dir
netdb_filename none
pinger_enable off
dns_nameservers 127.0.0.1
shutdown_lifetime 0 seconds
# Its logs readable by the tests, also from a user namespace of their own.
umask 022
strip_query_terms off
auth_param basic program /usr/lib/squid/basic_ncsa_auth $dir/users
auth_param basic realm $VELMORA_TEST_PROXY_REALM
auth_param basic children 2
acl velmora_probe url_regex ^http://velmora-ready\.invalid/
acl velmora_user proxy_auth REQUIRED
http_access deny velmora_probe
http_access allow velmora_user
http_access deny all
logformat velmora %rm %>ru HTTP/%rv %>Hs %un
access_log stdio:$dir/access.log velmora !velmora_probe
CONF
  # Started by root, Squid works as "proxy", which writes the logs.
  [[ $(id -u) == 0 ]] && chown -R proxy: "$dir"
  # Squid names its shared memory segments (/dev/shm) after its service
  # name, "squid" for every Squid not told otherwise. A Squid that finds
  # them replaces them, but /dev/shm lets only their owner remove them:
  # while another user's Squid runs (a test run by another user), this one
  # dies at start ("shm_open ... File exists"). Named after its user and
  # its port, it meets no other Squid's segments.
  auth_proxy_service=velmora$(id -u)p$port
  setsid "$program" -n "$auth_proxy_service" -N -f "$dir/squid.conf" >"$dir/stdout.log" 2>&1 &
  auth_server_pid[proxy]=$!
}

auth_launch_tinyproxy() {
  local dir=$1 port=$2 program=$3
  cat >"$dir/tinyproxy.conf" <<CONF
Port $port
Listen 127.0.0.1
Timeout 600
LogFile "$dir/access.log"
LogLevel Connect
PidFile "$dir/tinyproxy.pid"
MaxClients 100
Allow 127.0.0.1
BasicAuth $VELMORA_TEST_PROXY_USER $VELMORA_TEST_PROXY_PASSWORD
CONF
  setsid "$program" -d -c "$dir/tinyproxy.conf" >"$dir/stdout.log" 2>&1 &
  auth_server_pid[tinyproxy]=$!
}

# The probe of each: answers from the server itself (its Server field), not
# from whatever else may have taken the port.
auth_probe() {
  local name=$1 port=$2 probe=(curl -sS --max-time 2 -o /dev/null -D -)
  # Straight to the server, whatever proxy the environment names; the proxy
  # is asked for a name outside no_proxy.
  [[ $name == proxy ]] || probe+=(--noproxy '*')
  case $name in
    basic) "${probe[@]}" "http://127.0.0.1:$port/velmora-ready" | grep -qi '^server: nginx' ;;
    digest) "${probe[@]}" "http://127.0.0.1:$port/velmora-ready" | grep -qi '^server: apache' ;;
    proxy) "${probe[@]}" -x "http://127.0.0.1:$port" http://velmora-ready.invalid/ | grep -qi '^server: squid' ;;
    tinyproxy) "${probe[@]}" "http://127.0.0.1:$port/" | grep -qi '^server: tinyproxy' ;;
  esac 2>/dev/null
}

# Waits (bounded: 30 s) until NAME answers (daemon_await).
auth_await() {
  daemon_await "${auth_server_pid[$1]}" "$auth_servers_work/$1" auth_probe "$1" "${auth_server_port[$1]}"
}

auth_export() {
  local name=$1 dir=$auth_servers_work/$1 upper=${1^^}
  export "VELMORA_TEST_${upper}_PORT=${auth_server_port[$name]}"
  export "VELMORA_TEST_${upper}_LOG=$dir/access.log"
  unset "VELMORA_TEST_${upper}_MISSING"
}

start_auth_servers() {
  local work=$1 entry name program package path
  [[ -n ${VELMORA_TEST_HTTP_PORT:-} ]] ||
    { echo "start_auth_servers: start the test server first (VELMORA_TEST_HTTP_PORT)" >&2; return 1; }
  auth_export_credentials
  mkdir -p "$work"
  auth_servers_work=$(cd "$work" && pwd)
  chmod 755 "$auth_servers_work"
  auth_make_tree "$auth_servers_work/tree"
  export VELMORA_TEST_AUTH_TREE=$auth_servers_work/tree

  declare -A programs=()
  for entry in "${auth_servers_list[@]}"; do
    IFS=: read -r name program package <<<"$entry"
    unset "VELMORA_TEST_${name^^}_PORT" "VELMORA_TEST_${name^^}_LOG"
    if ! path=$(daemon_program "$program"); then
      export "VELMORA_TEST_${name^^}_MISSING=$program is not installed (scripts/setup.sh installs $package)"
      echo "auth servers: $program is not installed (scripts/setup.sh installs $package): no VELMORA_TEST_${name^^}_PORT" >&2
      continue
    fi
    programs[$name]=$path
    mkdir -p "$auth_servers_work/$name"
  done

  # Every server that drops to a user of its own must reach its files.
  if [[ $(id -u) == 0 ]]; then
    for name in "${!programs[@]}"; do
      local user
      user=$(auth_server_user "$name")
      [[ -n $user ]] || continue
      setpriv --reuid="$user" --regid="$user" --clear-groups -- test -r "$VELMORA_TEST_AUTH_TREE/pub/hello.txt" ||
        { echo "start_auth_servers: $user cannot read $VELMORA_TEST_AUTH_TREE: make its parent folders traversable (chmod a+x)" >&2; return 1; }
    done
  fi

  # All at once, then each awaited; a port taken between its choice and the
  # server's start is chosen again.
  for name in "${!programs[@]}"; do
    auth_server_port[$name]=$(daemon_free_port)
    "auth_launch_$name" "$auth_servers_work/$name" "${auth_server_port[$name]}" "${programs[$name]}"
    auth_server_started[$name]=1
  done
  local attempt result
  for name in "${!programs[@]}"; do
    for attempt in 1 2 3; do
      result=0
      auth_await "$name" || result=$?
      ((result == 1 && attempt < 3)) || break
      auth_server_port[$name]=$(daemon_free_port)
      "auth_launch_$name" "$auth_servers_work/$name" "${auth_server_port[$name]}" "${programs[$name]}"
    done
    if ((result != 0)); then
      echo "start_auth_servers: ${programs[$name]} ($name) did not start:" >&2
      tail -n 20 "$auth_servers_work/$name"/*.log >&2
      return 1
    fi
    auth_export "$name"
  done
  return 0
}

# The pid each server wrote itself (setsid may have forked), else the one
# started.
auth_server_own_pid() {
  local name=$1 dir=$auth_servers_work/$1 file
  case $name in
    basic) file=$dir/nginx.pid ;;
    digest) file=$dir/apache.pid ;;
    proxy) file=$dir/squid.pid ;;
    tinyproxy) file=$dir/tinyproxy.pid ;;
  esac
  local pid
  pid=$(cat "$file" 2>/dev/null) || true
  [[ $pid =~ ^[0-9]+$ ]] && echo "$pid" || echo "${auth_server_pid[$name]}"
}

stop_auth_servers() {
  local name
  declare -A own=()
  for name in "${!auth_server_started[@]}"; do
    own[$name]=$(auth_server_own_pid "$name")
  done
  daemon_stop_all own auth_server_pid
  # A Squid that had to be killed leaves its segments behind.
  [[ -n $auth_proxy_service ]] && rm -f /dev/shm/"$auth_proxy_service"-*.shm
  auth_proxy_service=
  auth_server_started=()
  auth_server_pid=()
}
