# Sourced by the benchmarks: pellix and its peers side by side on loopback,
# over one data folder, in a scratch folder removed on exit.
#
# The caller sets PELLIX_PORT, NGINX_PORT (APACHE_PORT for Apache) and
# optionally PELLIX_BIN, KEEP, BENCH_TMPDIR (where the scratch folder goes;
# /tmp by default); after bench_setup it has WORK, DATA, P and N
# (the two base URLs), and after bench_start_pellix / bench_start_nginx /
# bench_start_apache their pids. Other servers a benchmark starts itself go
# into BENCH_EXTRA_PIDS, so that they are stopped on exit too.

BENCH_LIB=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
REPO=$(cd "$BENCH_LIB/../.." && pwd)
ADMIN_PASSWORD=bench-admin-pw

bench_need() {  # cmd:package... (a cmd starting with / is a file the package brings)
  local missing=()
  for pair in "$@"; do
    local cmd=${pair%%:*} pkg=${pair#*:}
    if [[ $cmd == /* ]]; then
      [[ -e $cmd ]] || missing+=("$pkg")
    else
      command -v "$cmd" >/dev/null 2>&1 || [[ -x /usr/sbin/$cmd ]] || missing+=("$pkg")
    fi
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
  [[ -f "$WORK/apache/httpd.pid" ]] && bench_stop "$(cat "$WORK/apache/httpd.pid")"
  local pid
  for pid in ${BENCH_EXTRA_PIDS:-}; do bench_stop "$pid"; done
  sleep 0.2
  if [[ "${KEEP:-0}" == 1 ]]; then echo "kept $WORK"; else rm -rf "$WORK"; fi
}

bench_setup() {
  bench_need nginx:nginx-light curl:curl jq:jq
  NGINX=$(command -v nginx || echo /usr/sbin/nginx)
  # BENCH_TMPDIR=/dev/shm puts the scratch folder (data, uploads, the
  # servers' temporary files) on tmpfs, to tell the disk from the servers.
  WORK=$(mktemp -d "${BENCH_TMPDIR:-/tmp}/pellix-bench-XXXXXX")
  chmod 755 "$WORK"  # nginx workers run as an unprivileged user
  DATA=$WORK/data
  mkdir -p "$DATA"
  PELLIX_PID=""
  P=http://127.0.0.1:$PELLIX_PORT
  N=http://127.0.0.1:$NGINX_PORT
  trap bench_cleanup EXIT
}

# Logs only warnings and errors, so it writes no line per request.
# PELLIX_HTTPS=true serves TLS; PELLIX_SERVER_EXTRA adds lines to [server]
# (its certificate, for one).
bench_start_pellix() {
  mkdir -p "$WORK/pellix"
  cp "$PELLIX_BIN" "$WORK/pellix/pellix"
  cat >"$WORK/pellix/config.ini" <<EOC
[server]
host = 127.0.0.1
port = $PELLIX_PORT
https = ${PELLIX_HTTPS:-false}
${PELLIX_SERVER_EXTRA:-}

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
# worker, NGINX_BACKLOG (511) for the listening socket, NGINX_SSL=1 makes it
# a TLS one (the certificates then go into $3).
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
    listen 127.0.0.1:$NGINX_PORT ${NGINX_SSL:+ssl} backlog=${NGINX_BACKLOG:-511};
    root $DATA;
    ${3:-}
  }
}
EOC
  "$NGINX" -c "$WORK/nginx/nginx.conf" -p "$WORK/nginx" 2>>"$WORK/nginx/error.log"
}

# Apache (event MPM) with mod_dav over DATA on APACHE_PORT, directory indexes
# on. Its pid file is $WORK/apache/httpd.pid.
bench_start_apache() {
  bench_need apache2:apache2
  mkdir -p "$WORK/apache"
  local m=/usr/lib/apache2/modules
  cat >"$WORK/apache/httpd.conf" <<EOF
ServerRoot $WORK/apache
ServerName 127.0.0.1
Listen 127.0.0.1:$APACHE_PORT
PidFile $WORK/apache/httpd.pid
ErrorLog $WORK/apache/error.log
LogLevel warn
LoadModule mpm_event_module $m/mod_mpm_event.so
LoadModule authz_core_module $m/mod_authz_core.so
LoadModule dav_module $m/mod_dav.so
LoadModule dav_fs_module $m/mod_dav_fs.so
LoadModule dav_lock_module $m/mod_dav_lock.so
LoadModule autoindex_module $m/mod_autoindex.so
StartServers 2
ServerLimit 4
ThreadsPerChild 64
MaxRequestWorkers 256
KeepAlive On
MaxKeepAliveRequests 0
DavLockDB $WORK/apache/davlock
DocumentRoot $DATA
<Directory $DATA>
  Dav On
  Options Indexes
  Require all granted
</Directory>
EOF
  # Apache refuses to serve as root; its workers run as www-data then.
  if [[ $(id -u) == 0 ]]; then
    printf 'User www-data\nGroup www-data\n' >>"$WORK/apache/httpd.conf"
    chmod 777 "$WORK/apache"
  fi
  /usr/sbin/apache2 -f "$WORK/apache/httpd.conf" -k start 2>>"$WORK/apache/error.log" || true
}

# Apache's main process and its children.
bench_apache_pids() {
  local main; main=$(cat "$WORK/apache/httpd.pid")
  echo "$main $(pgrep -P "$main" | tr '\n' ' ')"
}

bench_wait_url() {  # url: waits until it answers
  for _ in $(seq 1 100); do curl -s -o /dev/null "$1" && return 0; sleep 0.1; done
  echo "$1 does not answer"; exit 1
}

# Resident memory of processes in KiB, summed: "total anonymous".
bench_rss() {
  local total=0 anon=0 pid k v _
  for pid in "$@"; do
    [[ -r /proc/$pid/status ]] || continue
    while read -r k v _; do
      case $k in
        VmRSS:) total=$((total + v)) ;;
        RssAnon:) anon=$((anon + v)) ;;
      esac
    done <"/proc/$pid/status"
  done
  echo "$total $anon"
}

# User + system clock ticks the processes have used so far.
bench_cpu_ticks() {
  local total=0 pid stat rest f
  for pid in "$@"; do
    [[ -r /proc/$pid/stat ]] || continue
    read -r stat <"/proc/$pid/stat"
    rest=${stat##*) }  # fields from the third on; the name may hold spaces
    read -r -a f <<<"$rest"
    total=$((total + f[11] + f[12]))
  done
  echo "$total"
}

# Runs a command while sampling the processes' memory every 0.2 s. Prints
# the command's output, then the peak total and peak anonymous RSS (KiB) and
# the CPU ticks the processes used meanwhile.
bench_under_load() {  # "pids" command...
  local pids=$1; shift
  local before; before=$(bench_cpu_ticks $pids)
  "$@" >"$WORK/under_load" &
  local cmd=$! peak=0 peak_anon=0 now anon
  while kill -0 "$cmd" 2>/dev/null; do
    read -r now anon <<<"$(bench_rss $pids)"
    ((now > peak)) && peak=$now
    ((anon > peak_anon)) && peak_anon=$anon
    sleep 0.2
  done
  wait "$cmd"
  echo "$(cat "$WORK/under_load") $peak $peak_anon $(($(bench_cpu_ticks $pids) - before))"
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

# Mounts the put/ folder of pellix's mirror directory at /put, its own path:
# WebDAV writes only where the tree shows what it writes.
bench_mount_mirror_put() {
  bench_post /admin/storage/mount "$(jq -cn --arg root "$WORK/pellix/mnt/put" \
    '{mount_path:"/put",engine:"native",extra:({root_path:$root}|tojson)}')" | jq -e '.code == 0' >/dev/null
}

bench_raw_url() { bench_post /file/get "{\"rpath\":\"$1\",\"password\":\"\"}" | jq -r .data.raw_url; }

bench_ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
