# Sourced by the benchmarks: pellix and nginx side by side on loopback, over
# one data folder, in a scratch folder removed on exit.
#
# The caller sets PELLIX_PORT, NGINX_PORT and optionally PELLIX_BIN, KEEP;
# after bench_setup it has WORK, DATA, P and N (the two base URLs), and after
# bench_start_pellix / bench_start_nginx their pids.

BENCH_LIB=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
REPO=$(cd "$BENCH_LIB/../.." && pwd)
ADMIN_PASSWORD=bench-admin-pw

bench_need() {  # cmd:package...
  local missing=()
  for pair in "$@"; do
    local cmd=${pair%%:*} pkg=${pair#*:}
    command -v "$cmd" >/dev/null 2>&1 || [[ -x /usr/sbin/$cmd ]] || missing+=("$pkg")
  done
  if ((${#missing[@]})); then
    echo "installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

# A release pellix (built in build-bench-release with the given extra CMake
# options when PELLIX_BIN is unset).
bench_pellix_bin() {
  if [[ -z "${PELLIX_BIN:-}" ]]; then
    cmake -S "$REPO" -B "$REPO/build-bench-release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF "$@" >/dev/null
    ninja -C "$REPO/build-bench-release" pellix
    PELLIX_BIN=$REPO/build-bench-release/pellix
  fi
}

bench_stop() {  # pid: TERM, then KILL when it lingers
  kill "$1" 2>/dev/null || return 0
  for _ in $(seq 1 20); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done
  kill -9 "$1" 2>/dev/null || true
}

bench_cleanup() {
  [[ -n "${PELLIX_PID:-}" ]] && bench_stop "$PELLIX_PID"
  [[ -f "$WORK/nginx/nginx.pid" ]] && bench_stop "$(cat "$WORK/nginx/nginx.pid")"
  sleep 0.2
  if [[ "${KEEP:-0}" == 1 ]]; then echo "kept $WORK"; else rm -rf "$WORK"; fi
}

bench_setup() {
  bench_need nginx:nginx-light curl:curl jq:jq
  NGINX=$(command -v nginx || echo /usr/sbin/nginx)
  WORK=$(mktemp -d /tmp/pellix-bench-XXXXXX)
  chmod 755 "$WORK"  # nginx workers run as an unprivileged user
  DATA=$WORK/data
  mkdir -p "$DATA"
  PELLIX_PID=""
  P=http://127.0.0.1:$PELLIX_PORT
  N=http://127.0.0.1:$NGINX_PORT
  trap bench_cleanup EXIT
}

# Logs only warnings and errors, so it writes no line per request.
bench_start_pellix() {
  mkdir -p "$WORK/pellix"
  cp "$PELLIX_BIN" "$WORK/pellix/pellix"
  cat >"$WORK/pellix/config.ini" <<EOC
[server]
host = 127.0.0.1
port = $PELLIX_PORT
https = false

[database]
user =
password =
dbname = runtime/data/veda.db
host =
port = 0

[log]
enable = true
filename = runtime/logs/run.log
max_size = 10
max_backups = 5
max_age = 30
compress = false
Level = 1
stdout = false

[secure]
jwt_secret = bench-jwt-secret-0001
sign_key = bench-sign-key-0001
admin_password = $ADMIN_PASSWORD
EOC
  (cd "$WORK/pellix" && exec ./pellix >"$WORK/pellix/stdout.log" 2>&1) &
  PELLIX_PID=$!
}

# Two workers, no access log; extra lines go into the main context ($1), the
# http block ($2) and the server block ($3). NGINX_CONNECTIONS (1024) per
# worker, NGINX_BACKLOG (511) for the listening socket.
bench_start_nginx() {
  mkdir -p "$WORK/nginx/tmp"
  cat >"$WORK/nginx/nginx.conf" <<EOC
worker_processes 2;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/error.log warn;
${1:-}
events { worker_connections ${NGINX_CONNECTIONS:-1024}; }
http {
  default_type application/octet-stream;
  access_log off;
  sendfile on;
  keepalive_requests 1000000;
  client_body_temp_path $WORK/nginx/tmp;
  proxy_temp_path $WORK/nginx/tmp;
  fastcgi_temp_path $WORK/nginx/tmp;
  uwsgi_temp_path $WORK/nginx/tmp;
  scgi_temp_path $WORK/nginx/tmp;
  ${2:-}
  server {
    listen 127.0.0.1:$NGINX_PORT backlog=${NGINX_BACKLOG:-511};
    root $DATA;
    ${3:-}
  }
}
EOC
  "$NGINX" -c "$WORK/nginx/nginx.conf" -p "$WORK/nginx" 2>>"$WORK/nginx/error.log"
}

bench_nginx_workers() { pgrep -P "$(cat "$WORK/nginx/nginx.pid")" | tr '\n' ' '; }

bench_wait_ready() {  # pellix-path nginx-path
  for _ in $(seq 1 100); do
    curl -s -o /dev/null "$P$1" && curl -s -o /dev/null "$N$2" && return 0
    sleep 0.1
  done
  echo "servers did not come up"; exit 1
}

bench_post() { curl -sf -H 'Content-Type: application/json' ${TOKEN:+-H "Authorization: $TOKEN"} -d "$2" "$P$1"; }

# Signs in as the administrator and mounts DATA at /bench.
bench_mount_data() {
  TOKEN=""
  TOKEN=$(bench_post /admin/login "{\"username\":\"admin\",\"password\":\"$ADMIN_PASSWORD\"}" | jq -r .data.token)
  [[ -n "$TOKEN" && "$TOKEN" != null ]] || { echo "sign-in failed"; cat "$WORK/pellix/stdout.log"; exit 1; }
  bench_post /admin/storage/mount "$(jq -cn --arg root "$DATA" \
    '{mount_path:"/bench",engine:"native",extra:({root_path:$root}|tojson)}')" | jq -e '.code == 0' >/dev/null
}

bench_raw_url() { bench_post /file/get "{\"rpath\":\"$1\",\"password\":\"\"}" | jq -r .data.raw_url; }

bench_ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
