# Sourced by native-inner.sh: Debian's nginx on loopback over TLS with the
# test server's certificate for "localhost" (its authority is the one the
# runner trusts), one listener offering HTTP/1.1 only and one offering
# HTTP/2, serving files of BENCH_WORK/nginx/www.
#   start_nginx_tls    sets NGINX_H1_PORT, NGINX_H2_PORT and NGINX_PID
#   stop_nginx_tls
# shellcheck source=../../tests/server/daemons-lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../tests/server/daemons-lib.sh"

start_nginx_tls() {
  local dir=$BENCH_WORK/nginx certs
  certs=$(dirname "$VELMORA_TEST_CA_CERT")
  mkdir -p "$dir/www"
  NGINX_H1_PORT=$(daemon_free_port) NGINX_H2_PORT=$(daemon_free_port)
  # One process as the caller; Debian's nginx 1.22 takes "http2" on listen.
  { daemon_nginx_head "$dir"; cat <<CONF
http {
  default_type application/octet-stream;
  client_body_temp_path $dir/body;
  proxy_temp_path $dir/proxy;
  fastcgi_temp_path $dir/fastcgi;
  uwsgi_temp_path $dir/uwsgi;
  scgi_temp_path $dir/scgi;
  access_log off;
  sendfile on;
  ssl_certificate $certs/localhost.pem;
  ssl_certificate_key $certs/localhost.key;
  server {
    listen 127.0.0.1:$NGINX_H1_PORT ssl;
    root $dir/www;
  }
  server {
    listen 127.0.0.1:$NGINX_H2_PORT ssl http2;
    root $dir/www;
  }
}
CONF
  } >"$dir/nginx.conf"
  setsid nginx -c "$dir/nginx.conf" -p "$dir" >"$dir/stdout.log" 2>&1 &
  NGINX_PID=$!
  local tries
  for ((tries = 0; tries < 100; tries++)); do
    curl -s -o /dev/null "https://localhost:$NGINX_H2_PORT/" && curl -s -o /dev/null "https://localhost:$NGINX_H1_PORT/" && return 0
    kill -0 "$NGINX_PID" 2>/dev/null || break
    sleep 0.1
  done
  echo "nginx over TLS did not start:" >&2
  cat "$dir/error.log" "$dir/stdout.log" >&2
  return 1
}

stop_nginx_tls() {
  [[ -n ${NGINX_PID:-} ]] || return 0
  kill "$NGINX_PID" 2>/dev/null || true
  wait "$NGINX_PID" 2>/dev/null || true
  NGINX_PID=
}
