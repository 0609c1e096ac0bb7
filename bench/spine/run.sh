#!/usr/bin/env bash
# The spine benchmark, run by hand (not part of the tests):
#   1. requests per second and p99 latency of pellix's start page against
#      nginx serving a static file of the same bytes, wrk -c64 -t2, one run;
#   2. 10,000 idle keep-alive connections held on pellix while a second
#      client still gets answers, with pellix's peak memory.
#
# usage: bench/spine/run.sh [seconds per wrk run, default 10]
# env:   PELLIX_LOG=false  turns the log file off (nginx runs with access_log off)
#        IDLE=10000        number of idle connections
set -euo pipefail
cd "$(dirname "$0")/../.."

duration="${1:-10}"
idle="${IDLE:-10000}"
log_enable="${PELLIX_LOG:-true}"
build=build-bench-spine

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$build" pellix >/dev/null

work="$(mktemp -d /tmp/pellix-bench-XXXXXX)"
pellix_pid=""
nginx_started=""
cleanup() {
    [[ -n "$pellix_pid" ]] && kill "$pellix_pid" 2>/dev/null || true
    [[ -n "$nginx_started" ]] && nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -s stop 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
wait_port() {
    for _ in $(seq 1 200); do
        (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
        sleep 0.05
    done
    echo "nothing listens on port $1" >&2
    return 1
}

# ---- pellix ----
pport="$(free_port)"
mkdir -p "$work/pellix"
cp "$build/pellix" "$work/pellix/"
printf '[server]\r\nhost = 127.0.0.1\r\nport = %s\r\nhttps = false\r\n\r\n[database]\r\ndbname = runtime/data/veda.db\r\n\r\n[log]\r\nenable = %s\r\nfilename = runtime/logs/run.log\r\nmax_size = 10\r\nmax_backups = 5\r\nmax_age = 30\r\nLevel = 0\r\nstdout = false\r\n\r\n[secure]\r\njwt_secret = benchJwtSecret01\r\nsign_key = benchSignKey0001\r\n' \
    "$pport" "$log_enable" >"$work/pellix/config.ini"
# Room for the idle-connection run.
ulimit -n "$(ulimit -Hn)"
(cd "$work/pellix" && exec ./pellix >"$work/pellix.out" 2>&1) &
pellix_pid=$!
wait_port "$pport"

# ---- nginx with the same page ----
nport="$(free_port)"
mkdir -p "$work/nginx/www" "$work/nginx/logs"
curl -s "http://127.0.0.1:$pport/" -o "$work/nginx/www/index.html"
page_bytes="$(stat -c %s "$work/nginx/www/index.html")"
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes 2;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log;
events { worker_connections 4096; }
http {
    access_log off;
    default_type text/html;
    client_body_temp_path $work/nginx/tmp;
    proxy_temp_path $work/nginx/tmp;
    fastcgi_temp_path $work/nginx/tmp;
    uwsgi_temp_path $work/nginx/tmp;
    scgi_temp_path $work/nginx/tmp;
    server {
        listen 127.0.0.1:$nport;
        root $work/nginx/www;
        location / { try_files /index.html =404; }
    }
}
CONF
mkdir -p "$work/nginx/tmp"
# nginx's workers run as an unprivileged user: let them read the page.
chmod 755 "$work" "$work/nginx" "$work/nginx/www"
chmod 644 "$work/nginx/www/index.html"
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" 2>/dev/null
nginx_started=1
wait_port "$nport"

run_wrk() {
    wrk -c64 -t2 -d"${duration}s" --latency "$1" >"$2"
}
rps() { awk '/^Requests\/sec:/ {print $2}' "$1"; }
p99() { awk '$1 == "99%" {print $2}' "$1"; }

# Warm both up, then measure.
wrk -c64 -t2 -d2s "http://127.0.0.1:$pport/" >/dev/null
wrk -c64 -t2 -d2s "http://127.0.0.1:$nport/" >/dev/null
run_wrk "http://127.0.0.1:$pport/" "$work/wrk-pellix.txt"
run_wrk "http://127.0.0.1:$nport/" "$work/wrk-nginx.txt"

echo "start page: $page_bytes bytes; wrk -c64 -t2 -d${duration}s --latency; pellix log file: $log_enable"
printf '%-8s %14s %10s\n' server "requests/s" p99
printf '%-8s %14s %10s\n' pellix "$(rps "$work/wrk-pellix.txt")" "$(p99 "$work/wrk-pellix.txt")"
printf '%-8s %14s %10s\n' nginx "$(rps "$work/wrk-nginx.txt")" "$(p99 "$work/wrk-nginx.txt")"
python3 -c "import sys; p, n = float(sys.argv[1]), float(sys.argv[2]); print(f'ratio pellix/nginx: {p / n:.2f}x  (goal >= 1.00x)')" \
    "$(rps "$work/wrk-pellix.txt")" "$(rps "$work/wrk-nginx.txt")"
if grep -q "Non-2xx" "$work/wrk-pellix.txt" "$work/wrk-nginx.txt"; then
    echo "warning: non-2xx answers:"; grep -H "Non-2xx" "$work"/wrk-*.txt
fi

echo
# A fresh pellix, so that the peak memory is that of the idle run alone.
kill "$pellix_pid"; wait "$pellix_pid" 2>/dev/null || true
(cd "$work/pellix" && exec ./pellix >"$work/pellix.out" 2>&1) &
pellix_pid=$!
wait_port "$pport"
python3 bench/spine/idle_conns.py "$pport" "$pellix_pid" "$idle"
