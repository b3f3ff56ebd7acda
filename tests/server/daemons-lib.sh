# Shared by the libraries that start real servers from Debian's packages on
# loopback (sourced by them):
#   daemon_free_port             a free loopback port
#   daemon_program NAME          the program's path (PATH, else /usr/sbin);
#                                1 when it is not installed
#   daemon_await PID DIR PROBE... waits (bounded: 30 s) until the command
#                                PROBE... succeeds. 0: ready; 1: the server
#                                ended because its port was taken meanwhile
#                                (a log below DIR says so); 2: it failed
#                                otherwise
#   daemon_nginx_head DIR        the start of an nginx.conf for one nginx
#                                process as the caller (no workers that drop
#                                to another user), its pid and error log in DIR
#   daemon_stop_all OWN STARTED  TERM to every pid of the associative array
#                                named OWN (the one each server wrote itself),
#                                KILL to any not ended 10 s later, then reaps
#                                the pids of the array named STARTED

daemon_free_port() {
  "${VELMORA_TEST_PYTHON:-/usr/bin/python3}" -c \
    'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

daemon_program() {
  command -v "$1" 2>/dev/null && return 0
  [[ -x /usr/sbin/$1 ]] && { echo "/usr/sbin/$1"; return 0; }
  return 1
}

daemon_nginx_head() {
  cat <<CONF
daemon off;
master_process off;
pid $1/nginx.pid;
error_log $1/error.log;
events {}
CONF
}

daemon_await() {
  local pid=$1 dir=$2 i
  shift 2
  for ((i = 0; i < 300; i++)); do
    "$@" && return 0
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid" 2>/dev/null || true
      grep -rqsiE 'address already in use|could not bind|Could not create listening sockets' "$dir" && return 1
      return 2
    fi
    sleep 0.1
  done
  return 2
}

daemon_stop_all() {
  local -n daemon_own=$1 daemon_started=$2
  local name pid i
  for name in "${!daemon_own[@]}"; do
    kill "${daemon_own[$name]}" 2>/dev/null || true
  done
  for name in "${!daemon_own[@]}"; do
    pid=${daemon_own[$name]}
    for ((i = 0; i < 100; i++)); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null && kill -KILL "$pid" 2>/dev/null
    wait "${daemon_started[$name]}" 2>/dev/null || true
  done
}
