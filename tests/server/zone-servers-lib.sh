# Shared by the test runners (sourced): real servers whose directory listings
# print their dates in a time zone of their own and never say which, from
# Debian's packages, each on a free loopback port with its own configuration,
# logs and pid file, never as a system service.
#   start_zone_servers WORK    everything in WORK
#   stop_zone_servers
#
# What a test finds in its environment:
#   VELMORA_TEST_ZONE_TREE     the tree all three serve, its modification
#                              times fixed (UTC, seconds since 1970):
#                                pub/alpha.txt     1614834367  2021-03-04 05:06:07
#                                pub/beta.bin      1699833539  2023-11-12 23:58:59
#                                pub/gamma.dat     1709165420  2024-02-29 00:10:20
#                                pub/docs/         1654084830  2022-06-01 12:00:30
#                                pub/docs/inner.txt 1657271411 2022-07-08 09:10:11
#                              (no daylight saving time in any of the zones
#                              below at these dates)
#   VELMORA_TEST_ZONE_APACHE_PORT    Apache's mod_autoindex (Debian's
#                              autoindex.conf: a table, minutes), TZ=Asia/Kolkata
#                              (+05:30)
#   VELMORA_TEST_ZONE_LIGHTTPD_PORT  lighttpd's mod_dirlisting (seconds),
#                              TZ=Asia/Kathmandu (+05:45)
#   VELMORA_TEST_ZONE_NGINX_PORT     nginx, autoindex on, autoindex_localtime
#                              on (minutes), TZ=America/Sao_Paulo (-03:00)
#   VELMORA_TEST_ZONE_<NAME>_LOG     where it logs its requests, the start-up
#                              probe left out: Apache's and nginx's access
#                              logs, one request a line, "METHOD TARGET STATUS",
#                              written when the answer is sent; lighttpd's
#                              error log with each request's head, a line
#                              "... rqst: METHOD TARGET HTTP/1.1" for its
#                              request line, written as it arrives (its
#                              access log is written in bursts), the probe's
#                              "GET /velmora-ready" among them
# A server whose program is missing gets no port; VELMORA_TEST_ZONE_<NAME>_MISSING
# says why (for a test's skip message), and so does a line on stderr. A server
# that is installed but does not start fails the whole call.

# shellcheck source=daemons-lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/daemons-lib.sh"

# name:program:package:zone
zone_servers_list=(apache:apache2:apache2:Asia/Kolkata lighttpd:lighttpd:lighttpd:Asia/Kathmandu
  nginx:nginx:nginx:America/Sao_Paulo)
declare -gA zone_server_pid=() zone_server_port=() zone_server_started=() zone_server_zone=()
zone_servers_work=

zone_make_tree() {
  local tree=$1
  mkdir -p "$tree/pub/docs"
  printf 'alpha\n' >"$tree/pub/alpha.txt"
  printf 'beta, a little longer\n' >"$tree/pub/beta.bin"
  printf 'gamma\n' >"$tree/pub/gamma.dat"
  printf 'inner\n' >"$tree/pub/docs/inner.txt"
  local stamp
  for stamp in alpha.txt@1614834367 beta.bin@1699833539 gamma.dat@1709165420 docs/inner.txt@1657271411 \
    docs@1654084830; do
    touch -d "@${stamp#*@}" "$tree/pub/${stamp%@*}"
  done
  chmod -R a+rX "$tree"
}

# zone_launch_NAME DIR PORT PROGRAM: writes its configuration and starts it in
# the background, in its zone (its pid in zone_server_pid[NAME]).

zone_launch_apache() {
  local dir=$1 port=$2 program=$3 tree=$zone_servers_work/tree mods=/usr/lib/apache2/modules drop=""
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
StartServers 1
MinSpareServers 1
MaxSpareServers 4
LoadModule authz_core_module $mods/mod_authz_core.so
LoadModule setenvif_module $mods/mod_setenvif.so
LoadModule dir_module $mods/mod_dir.so
LoadModule mime_module $mods/mod_mime.so
LoadModule alias_module $mods/mod_alias.so
LoadModule autoindex_module $mods/mod_autoindex.so
TypesConfig /etc/mime.types
Include /etc/apache2/mods-available/alias.conf
Include /etc/apache2/mods-available/autoindex.conf
SetEnvIf Request_URI "^/velmora-ready" velmora_probe
LogFormat "%m %U%q %>s" velmora
CustomLog $dir/access.log velmora env=!velmora_probe
DocumentRoot $tree
<Directory $tree>
  Options +Indexes
  Require all granted
</Directory>
CONF
  # Its own session: Apache ends by signalling its whole process group.
  TZ=${zone_server_zone[apache]} setsid "$program" -f "$dir/apache.conf" -DFOREGROUND >"$dir/stdout.log" 2>&1 &
  zone_server_pid[apache]=$!
}

zone_launch_lighttpd() {
  local dir=$1 port=$2 program=$3 tree=$zone_servers_work/tree drop=""
  mkdir -p "$dir/logs"
  if [[ $(id -u) == 0 ]]; then
    # It opens its logs after dropping to www-data.
    chown www-data:www-data "$dir/logs"
    drop=$'server.username = "www-data"\nserver.groupname = "www-data"'
  fi
  cat >"$dir/lighttpd.conf" <<CONF
server.document-root = "$tree"
server.bind = "127.0.0.1"
server.port = $port
$drop
server.pid-file = "$dir/lighttpd.pid"
server.errorlog = "$dir/logs/error.log"
server.modules += ( "mod_dirlisting" )
dir-listing.activate = "enable"
dir-listing.encoding = "utf-8"
# Its access log is written in bursts; the error log at once, each request's
# head in it (the probe's too).
debug.log-request-header = "enable"
include_shell "/usr/share/lighttpd/create-mime.conf.pl"
CONF
  TZ=${zone_server_zone[lighttpd]} setsid "$program" -D -f "$dir/lighttpd.conf" >"$dir/stdout.log" 2>&1 &
  zone_server_pid[lighttpd]=$!
}

zone_launch_nginx() {
  local dir=$1 port=$2 program=$3 tree=$zone_servers_work/tree
  # One process as the caller, which keeps TZ (nginx keeps it by default).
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
  log_format velmora '\$request_method \$request_uri \$status';
  access_log $dir/access.log velmora;
  server {
    listen 127.0.0.1:$port;
    root $tree;
    autoindex on;
    autoindex_localtime on;
    location = /velmora-ready { access_log off; return 204; }
  }
}
CONF
  } >"$dir/nginx.conf"
  TZ=${zone_server_zone[nginx]} setsid "$program" -c "$dir/nginx.conf" -p "$dir" >"$dir/stdout.log" 2>&1 &
  zone_server_pid[nginx]=$!
}

# The probe: an answer from the server itself (its Server field).
zone_probe() {
  local name=$1 port=$2 server
  case $name in
    apache) server=apache ;;
    lighttpd) server=lighttpd ;;
    nginx) server=nginx ;;
  esac
  curl -sS --noproxy '*' --max-time 2 -o /dev/null -D - "http://127.0.0.1:$port/velmora-ready" 2>/dev/null |
    grep -qi "^server: $server"
}

# Waits (bounded: 30 s) until NAME answers (daemon_await).
zone_await() {
  daemon_await "${zone_server_pid[$1]}" "$zone_servers_work/$1" zone_probe "$1" "${zone_server_port[$1]}"
}

zone_log_of() {
  case $1 in
    lighttpd) echo "$zone_servers_work/lighttpd/logs/error.log" ;;
    *) echo "$zone_servers_work/$1/access.log" ;;
  esac
}

start_zone_servers() {
  local work=$1 entry name program package zone path
  mkdir -p "$work"
  zone_servers_work=$(cd "$work" && pwd)
  chmod 755 "$zone_servers_work"
  zone_make_tree "$zone_servers_work/tree"
  export VELMORA_TEST_ZONE_TREE=$zone_servers_work/tree

  declare -A programs=()
  for entry in "${zone_servers_list[@]}"; do
    IFS=: read -r name program package zone <<<"$entry"
    unset "VELMORA_TEST_ZONE_${name^^}_PORT" "VELMORA_TEST_ZONE_${name^^}_LOG"
    zone_server_zone[$name]=$zone
    if ! path=$(daemon_program "$program"); then
      export "VELMORA_TEST_ZONE_${name^^}_MISSING=$program is not installed (scripts/setup.sh installs $package)"
      echo "zone servers: $program is not installed (scripts/setup.sh installs $package): no VELMORA_TEST_ZONE_${name^^}_PORT" >&2
      continue
    fi
    programs[$name]=$path
    mkdir -p "$zone_servers_work/$name"
  done
  if [[ $(id -u) == 0 ]] && ! setpriv --reuid=www-data --regid=www-data --clear-groups -- \
    test -r "$VELMORA_TEST_ZONE_TREE/pub/alpha.txt"; then
    echo "start_zone_servers: www-data cannot read $VELMORA_TEST_ZONE_TREE: make its parent folders traversable (chmod a+x)" >&2
    return 1
  fi

  # All at once, then each awaited; a port taken between its choice and the
  # server's start is chosen again.
  for name in "${!programs[@]}"; do
    zone_server_port[$name]=$(daemon_free_port)
    "zone_launch_$name" "$zone_servers_work/$name" "${zone_server_port[$name]}" "${programs[$name]}"
    zone_server_started[$name]=1
  done
  local attempt result
  for name in "${!programs[@]}"; do
    for attempt in 1 2 3; do
      result=0
      zone_await "$name" || result=$?
      ((result == 1 && attempt < 3)) || break
      zone_server_port[$name]=$(daemon_free_port)
      "zone_launch_$name" "$zone_servers_work/$name" "${zone_server_port[$name]}" "${programs[$name]}"
    done
    if ((result != 0)); then
      echo "start_zone_servers: ${programs[$name]} ($name) did not start:" >&2
      find "$zone_servers_work/$name" -name '*.log' -exec tail -n 20 {} + >&2
      return 1
    fi
    export "VELMORA_TEST_ZONE_${name^^}_PORT=${zone_server_port[$name]}"
    export "VELMORA_TEST_ZONE_${name^^}_LOG=$(zone_log_of "$name")"
    unset "VELMORA_TEST_ZONE_${name^^}_MISSING"
  done
  return 0
}

# The pid each server wrote itself (setsid may have forked), else the one
# started.
zone_server_own_pid() {
  local name=$1 dir=$zone_servers_work/$1 pid
  pid=$(cat "$dir/$name.pid" 2>/dev/null) || true
  [[ $pid =~ ^[0-9]+$ ]] && echo "$pid" || echo "${zone_server_pid[$name]}"
}

stop_zone_servers() {
  local name
  declare -A own=()
  for name in "${!zone_server_started[@]}"; do
    own[$name]=$(zone_server_own_pid "$name")
  done
  daemon_stop_all own zone_server_pid
  zone_server_started=()
  zone_server_pid=()
}
