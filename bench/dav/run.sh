#!/usr/bin/env bash
# WebDAV throughput of pellix side by side with nginx (dav + dav-ext) and
# Apache (mod_dav) on loopback, over the same folder, in one run:
#
#   1. PROPFIND Depth 1 of a folder of 1,000 files   vs nginx and Apache
#      (peak RSS of each server during that load)
#   2. PUT of 1 MiB bodies                           vs nginx
#   3. GET of a 4 KiB file                           vs nginx
#
# pellix signs in every request with Basic credentials (as a WebDAV client
# does); nginx and Apache serve without sign-in. Run by hand from anywhere:
#
#   bench/dav/run.sh
#
# Environment: PELLIX_BIN (a release pellix; built in build-bench-release when
# unset), DURATION (seconds per wrk run, default 5), CONNECTIONS (64),
# PELLIX_PORT / NGINX_PORT / APACHE_PORT (18490 / 18491 / 18492), KEEP=1 keeps
# the scratch folder.
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
REPO=$(cd "$HERE/../.." && pwd)
DURATION=${DURATION:-5}
CONNECTIONS=${CONNECTIONS:-64}
PELLIX_PORT=${PELLIX_PORT:-18490}
NGINX_PORT=${NGINX_PORT:-18491}
APACHE_PORT=${APACHE_PORT:-18492}
ADMIN_PASSWORD=bench-admin-pw

missing=()
command -v wrk >/dev/null || missing+=(wrk)
command -v jq >/dev/null || missing+=(jq)
[[ -x /usr/sbin/nginx ]] || missing+=(nginx-light)
[[ -e /usr/lib/nginx/modules/ngx_http_dav_ext_module.so ]] || missing+=(libnginx-mod-http-dav-ext)
[[ -x /usr/sbin/apache2 ]] || missing+=(apache2)
if ((${#missing[@]})); then
  echo "installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [[ -z "${PELLIX_BIN:-}" ]]; then
  cmake -S "$REPO" -B "$REPO/build-bench-release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
  ninja -C "$REPO/build-bench-release" -j2 pellix
  PELLIX_BIN=$REPO/build-bench-release/pellix
fi

WORK=$(mktemp -d /tmp/pellix-davbench-XXXXXX)
chmod 755 "$WORK"
PIDS=()
stop() {
  kill "$1" 2>/dev/null || return 0
  for _ in $(seq 1 20); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done
  kill -9 "$1" 2>/dev/null || true
}
cleanup() {
  for p in "${PIDS[@]}"; do stop "$p"; done
  [[ -f "$WORK/nginx/nginx.pid" ]] && stop "$(cat "$WORK/nginx/nginx.pid")"
  [[ -f "$WORK/apache/httpd.pid" ]] && stop "$(cat "$WORK/apache/httpd.pid")"
  sleep 0.2
  if [[ "${KEEP:-0}" == 1 ]]; then echo "kept $WORK"; else rm -rf "$WORK"; fi
}
trap cleanup EXIT

# ---- files: one data folder per server, the same contents -------------------
make_data() {
  mkdir -p "$1/list" "$1/put"
  for i in $(seq -w 1 1000); do printf 'file %s\n' "$i" >"$1/list/file-$i.txt"; done
  head -c 4096 /dev/zero | tr '\0' 's' >"$1/small.bin"
  chmod -R a+rwX "$1"
}
make_data "$WORK/pellix-data"
make_data "$WORK/nginx-data"
make_data "$WORK/apache-data"

# ---- pellix: the mirror directory is the data folder, mounted at "/" ----------
mkdir -p "$WORK/pellix"
cp "$PELLIX_BIN" "$WORK/pellix/pellix"
ln -s "$WORK/pellix-data" "$WORK/pellix/mnt"
cat >"$WORK/pellix/config.ini" <<EOF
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
EOF
(cd "$WORK/pellix" && exec ./pellix >"$WORK/pellix/stdout.log" 2>&1) &
PELLIX_PID=$!
PIDS+=("$PELLIX_PID")

# ---- nginx with dav and dav-ext ----------------------------------------------
mkdir -p "$WORK/nginx/tmp"
cat >"$WORK/nginx/nginx.conf" <<EOF
load_module /usr/lib/nginx/modules/ngx_http_dav_ext_module.so;
worker_processes 2;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/error.log warn;
events { worker_connections 1024; }
http {
  default_type application/octet-stream;
  access_log off;
  sendfile on;
  keepalive_requests 1000000;
  client_max_body_size 2m;
  client_body_temp_path $WORK/nginx/tmp;
  proxy_temp_path $WORK/nginx/tmp;
  fastcgi_temp_path $WORK/nginx/tmp;
  uwsgi_temp_path $WORK/nginx/tmp;
  scgi_temp_path $WORK/nginx/tmp;
  server {
    listen 127.0.0.1:$NGINX_PORT;
    root $WORK/nginx-data;
    location / {
      dav_methods PUT DELETE MKCOL COPY MOVE;
      dav_ext_methods PROPFIND OPTIONS;
      dav_access user:rw group:rw all:rw;
    }
  }
}
EOF
/usr/sbin/nginx -c "$WORK/nginx/nginx.conf" -p "$WORK/nginx" 2>>"$WORK/nginx/error.log"

# ---- Apache with mod_dav ------------------------------------------------------
mkdir -p "$WORK/apache"
M=/usr/lib/apache2/modules
cat >"$WORK/apache/httpd.conf" <<EOF
ServerRoot $WORK/apache
ServerName 127.0.0.1
Listen 127.0.0.1:$APACHE_PORT
PidFile $WORK/apache/httpd.pid
ErrorLog $WORK/apache/error.log
LogLevel warn
LoadModule mpm_event_module $M/mod_mpm_event.so
LoadModule authz_core_module $M/mod_authz_core.so
LoadModule dav_module $M/mod_dav.so
LoadModule dav_fs_module $M/mod_dav_fs.so
LoadModule dav_lock_module $M/mod_dav_lock.so
StartServers 2
ServerLimit 4
ThreadsPerChild 64
MaxRequestWorkers 256
KeepAlive On
MaxKeepAliveRequests 0
DavLockDB $WORK/apache/davlock
DocumentRoot $WORK/apache-data
<Directory $WORK/apache-data>
  Dav On
  Require all granted
</Directory>
EOF
# Apache refuses to serve as root; its workers run as www-data then.
if [[ $(id -u) == 0 ]]; then
  printf 'User www-data\nGroup www-data\n' >>"$WORK/apache/httpd.conf"
  chmod 777 "$WORK/apache"
fi
/usr/sbin/apache2 -f "$WORK/apache/httpd.conf" -k start 2>>"$WORK/apache/error.log" || true

P=http://127.0.0.1:$PELLIX_PORT
N=http://127.0.0.1:$NGINX_PORT
A=http://127.0.0.1:$APACHE_PORT
for _ in $(seq 1 100); do
  curl -s -o /dev/null "$P/preference" && curl -s -o /dev/null "$N/small.bin" && curl -s -o /dev/null "$A/small.bin" && break
  sleep 0.1
done

# ---- mount the data folder at "/" through the admin API ------------------------
post() { curl -sf -H 'Content-Type: application/json' ${TOKEN:+-H "Authorization: $TOKEN"} -d "$2" "$P$1"; }
TOKEN=""
TOKEN=$(post /admin/login "{\"username\":\"admin\",\"password\":\"$ADMIN_PASSWORD\"}" | jq -r .data.token)
[[ -n "$TOKEN" && "$TOKEN" != null ]] || { echo "sign-in failed"; cat "$WORK/pellix/stdout.log"; exit 1; }
post /admin/storage/mount "$(jq -cn --arg root "$WORK/pellix-data" \
  '{mount_path:"/",engine:"native",extra:({root_path:$root}|tojson)}')" | jq -e '.code == 0' >/dev/null
export DAV_AUTH="Basic $(printf 'admin:%s' "$ADMIN_PASSWORD" | base64)"

count() { grep -oE '<[A-Za-z]+:response[ >]' | wc -l; }
for base in "$P/dav" "$N" "$A"; do
  n=$(curl -s -X PROPFIND -H 'Depth: 1' -H "Authorization: $DAV_AUTH" "$base/list/" | count)
  [[ "$n" == 1001 ]] || { echo "$base/list/ gives $n responses, not 1001"; exit 1; }
done

# ---- measurements -------------------------------------------------------------
export BENCH_DIR=$HERE
wrkrun() {  # script url -> "rps p99 non2xx errors"
  wrk -t2 -c"$CONNECTIONS" -d"${DURATION}s" -s "$HERE/$1" "$2" | awk '/^RESULT/ {print $2, $3, $4, $5}'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
rss() {  # pids... -> sum of VmRSS in KiB
  local total=0 pid k v _
  for pid in "$@"; do
    [[ -r /proc/$pid/status ]] || continue
    while read -r k v _; do [[ $k == VmRSS: ]] && total=$((total + v)); done <"/proc/$pid/status"
  done
  echo "$total"
}
under_load() {  # script url pids... -> "rps p99 non2xx errors peak-RSS-KiB"
  local script=$1 url=$2; shift 2
  wrkrun "$script" "$url" >"$WORK/result" &
  local wrk_pid=$! peak=0 now
  while kill -0 "$wrk_pid" 2>/dev/null; do
    now=$(rss "$@"); ((now > peak)) && peak=$now
    sleep 0.2
  done
  wait "$wrk_pid"
  echo "$(cat "$WORK/result") $peak"
}
NGINX_PIDS=$(pgrep -P "$(cat "$WORK/nginx/nginx.pid")" | tr '\n' ' ')
APACHE_PIDS="$(cat "$WORK/apache/httpd.pid") $(pgrep -P "$(cat "$WORK/apache/httpd.pid")" | tr '\n' ' ')"

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
# shellcheck disable=SC2086
read -r p_rps p_p99 p_err p_sock p_rss <<<"$(under_load propfind.lua "$P/dav/list/" "$PELLIX_PID")"
# shellcheck disable=SC2086
read -r n_rps n_p99 n_err n_sock n_rss <<<"$(under_load propfind.lua "$N/list/" $NGINX_PIDS)"
# shellcheck disable=SC2086
read -r a_rps a_p99 a_err a_sock a_rss <<<"$(under_load propfind.lua "$A/list/" $APACHE_PIDS)"
read -r pp_rps pp_p99 pp_err pp_sock <<<"$(wrkrun put.lua "$P/dav/put/")"
read -r np_rps np_p99 np_err np_sock <<<"$(DAV_AUTH='' wrkrun put.lua "$N/put/")"
read -r pg_rps pg_p99 pg_err pg_sock <<<"$(wrkrun get.lua "$P/dav/small.bin")"
read -r ng_rps ng_p99 ng_err ng_sock <<<"$(DAV_AUTH='' wrkrun get.lua "$N/small.bin")"
echo "load after:  $(cut -d' ' -f1-3 /proc/loadavg)"
echo
printf '%-24s %11s %9s %11s %9s %11s %9s %9s %9s\n' "" "pellix r/s" "p99 ms" "nginx r/s" "p99 ms" \
  "apache r/s" "p99 ms" "p/nginx" "p/apache"
printf '%-24s %11s %9s %11s %9s %11s %9s %9s %9s\n' "PROPFIND Depth 1 (1,000)" "$p_rps" "$p_p99" "$n_rps" "$n_p99" \
  "$a_rps" "$a_p99" "$(ratio "$p_rps" "$n_rps")" "$(ratio "$p_rps" "$a_rps")"
printf '%-24s %11s %9s %11s %9s %11s %9s %9s\n' "PUT 1 MiB" "$pp_rps" "$pp_p99" "$np_rps" "$np_p99" "" "" \
  "$(ratio "$pp_rps" "$np_rps")"
printf '%-24s %11s %9s %11s %9s %11s %9s %9s\n' "GET 4 KiB" "$pg_rps" "$pg_p99" "$ng_rps" "$ng_p99" "" "" \
  "$(ratio "$pg_rps" "$ng_rps")"
echo
echo "errors (non-2xx/socket): PROPFIND p:$p_err/$p_sock n:$n_err/$n_sock a:$a_err/$a_sock;" \
  "PUT p:$pp_err/$pp_sock n:$np_err/$np_sock; GET p:$pg_err/$pg_sock n:$ng_err/$ng_sock"
echo "peak RSS during the PROPFIND load (KiB): pellix $p_rss, nginx workers $n_rss, apache $a_rss"
echo "goals: PROPFIND >= 1.0x nginx and >= 3x apache; PUT >= 1.0x nginx; GET >= 0.9x nginx; RSS <= nginx"
