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
# unset), DURATION (seconds per wrk run, default 5), ROUNDS (2: rounds that
# alternate which server goes first), CONNECTIONS (64),
# PELLIX_PORT / NGINX_PORT / APACHE_PORT (18490 / 18491 / 18492), KEEP=1 keeps
# the scratch folder.
set -euo pipefail


HERE=$(cd "$(dirname "$0")" && pwd)
DURATION=${DURATION:-5}
ROUNDS=${ROUNDS:-2}
CONNECTIONS=${CONNECTIONS:-64}
PELLIX_PORT=${PELLIX_PORT:-18490}
NGINX_PORT=${NGINX_PORT:-18491}
APACHE_PORT=${APACHE_PORT:-18492}
# shellcheck source=../lib/servers.sh
source "$HERE/../lib/servers.sh"

bench_need wrk:wrk apache2:apache2
bench_pellix_bin
bench_setup
if [[ ! -e /usr/lib/nginx/modules/ngx_http_dav_ext_module.so ]]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends libnginx-mod-http-dav-ext
fi
stop_apache() { [[ -f "$WORK/apache/httpd.pid" ]] && bench_stop "$(cat "$WORK/apache/httpd.pid")"; bench_cleanup; }
trap stop_apache EXIT

# ---- files: one data folder that the three servers read; nginx writes into
# its put/, pellix into the put/ of its mirror directory -----------------------
mkdir -p "$DATA/list" "$DATA/put" "$WORK/pellix/mnt/put"
for i in $(seq -w 1 1000); do printf 'file %s\n' "$i" >"$DATA/list/file-$i.txt"; done
head -c 4096 /dev/zero | tr '\0' 's' >"$DATA/small.bin"
chmod -R a+rwX "$DATA" "$WORK/pellix"

# ---- pellix reads DATA mounted at /bench; nginx with dav and dav-ext ---------
bench_start_pellix
bench_start_nginx "load_module /usr/lib/nginx/modules/ngx_http_dav_ext_module.so;" \
  "client_max_body_size 2m;" \
  "location / { dav_methods PUT DELETE MKCOL COPY MOVE; dav_ext_methods PROPFIND OPTIONS; dav_access user:rw group:rw all:rw; }"

# ---- Apache with mod_dav, over the same folder --------------------------------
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
DocumentRoot $DATA
<Directory $DATA>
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

A=http://127.0.0.1:$APACHE_PORT
bench_wait_ready /preference /small.bin
for _ in $(seq 1 100); do curl -s -o /dev/null "$A/small.bin" && break; sleep 0.1; done
bench_mount_data
export DAV_AUTH="Basic $(printf 'admin:%s' "$ADMIN_PASSWORD" | base64)"

count() { grep -oE '<[A-Za-z]+:response[ >]' | wc -l; }
for base in "$P/dav/bench" "$N" "$A"; do
  n=$(curl -s -X PROPFIND -H 'Depth: 1' -H "Authorization: $DAV_AUTH" "$base/list/" | count)
  [[ "$n" == 1001 ]] || { echo "$base/list/ gives $n responses, not 1001"; exit 1; }
done

# ---- measurements -------------------------------------------------------------
export BENCH_DIR=$HERE
wrkrun() {  # script url -> "rps p99 non2xx errors"
  wrk -t2 -c"$CONNECTIONS" -d"${DURATION}s" -s "$HERE/$1" "$2" | awk '/^RESULT/ {print $2, $3, $4, $5}'
}
ratio() { bench_ratio "$@"; }
rss() {  # pids... -> sum of VmRSS in KiB
  local total=0 pid k v _
  for pid in "$@"; do
    [[ -r /proc/$pid/status ]] || continue
    while read -r k v _; do [[ $k == VmRSS: ]] && total=$((total + v)); done <"/proc/$pid/status"
  done
  echo "$total"
}
cpu_ticks() {  # pids... -> user + system clock ticks used so far
  local total=0 pid
  for pid in "$@"; do
    [[ -r /proc/$pid/stat ]] || continue
    total=$((total + $(awk '{print $14 + $15}' "/proc/$pid/stat")))
  done
  echo "$total"
}
# On a shared machine requests/s follow whatever CPU the server was given;
# CPU time per request does not.
cpu_ms_per_request() {  # ticks rps -> ms
  awk -v t="$1" -v r="$2" -v d="$DURATION" -v hz="$(getconf CLK_TCK)" \
    'BEGIN { if (r > 0) printf "%.2f", t * 1000 / hz / (r * d); else print "n/a" }'
}
under_load() {  # script url pids... -> "rps p99 non2xx errors peak-RSS-KiB cpu-ms-per-request"
  local script=$1 url=$2; shift 2
  local before; before=$(cpu_ticks "$@")
  wrkrun "$script" "$url" >"$WORK/result" &
  local wrk_pid=$! peak=0 now
  while kill -0 "$wrk_pid" 2>/dev/null; do
    now=$(rss "$@"); ((now > peak)) && peak=$now
    sleep 0.2
  done
  wait "$wrk_pid"
  local ticks=$(($(cpu_ticks "$@") - before)) result
  result=$(cat "$WORK/result")
  echo "$result $peak $(cpu_ms_per_request "$ticks" "${result%% *}")"
}
NGINX_PIDS=$(bench_nginx_workers)
APACHE_PIDS="$(cat "$WORK/apache/httpd.pid") $(pgrep -P "$(cat "$WORK/apache/httpd.pid")" | tr '\n' ' ')"

# One round measures every workload on every server; the rounds alternate
# which server goes first, since the machine's load drifts.
round() {  # 1: pellix first, 0: nginx (and Apache) first
  if [[ $1 == 1 ]]; then
    read -r p_rps p_p99 p_err p_sock p_rss p_cpu <<<"$(under_load propfind.lua "$P/dav/bench/list/" "$PELLIX_PID")"
  fi
  # shellcheck disable=SC2086
  read -r n_rps n_p99 n_err n_sock n_rss n_cpu <<<"$(under_load propfind.lua "$N/list/" $NGINX_PIDS)"
  # shellcheck disable=SC2086
  read -r a_rps a_p99 a_err a_sock a_rss a_cpu <<<"$(under_load propfind.lua "$A/list/" $APACHE_PIDS)"
  if [[ $1 == 0 ]]; then
    read -r p_rps p_p99 p_err p_sock p_rss p_cpu <<<"$(under_load propfind.lua "$P/dav/bench/list/" "$PELLIX_PID")"
  fi
  if [[ $1 == 1 ]]; then pellix_put; fi
  # shellcheck disable=SC2086
  read -r np_rps np_p99 np_err np_sock _ np_cpu <<<"$(DAV_AUTH='' under_load put.lua "$N/put/" $NGINX_PIDS)"
  if [[ $1 == 0 ]]; then pellix_put; fi
  if [[ $1 == 1 ]]; then pellix_get; fi
  # shellcheck disable=SC2086
  read -r ng_rps ng_p99 ng_err ng_sock _ ng_cpu <<<"$(DAV_AUTH='' under_load get.lua "$N/small.bin" $NGINX_PIDS)"
  if [[ $1 == 0 ]]; then pellix_get; fi
  report
}
pellix_put() { read -r pp_rps pp_p99 pp_err pp_sock _ pp_cpu <<<"$(under_load put.lua "$P/dav/put/" "$PELLIX_PID")"; }
pellix_get() { read -r pg_rps pg_p99 pg_err pg_sock _ pg_cpu <<<"$(under_load get.lua "$P/dav/bench/small.bin" "$PELLIX_PID")"; }

report() {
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
  echo "CPU ms per request (pellix/nginx, lower is better): PROPFIND $p_cpu/$n_cpu (apache $a_cpu)," \
    "PUT $pp_cpu/$np_cpu, GET $pg_cpu/$ng_cpu"
  echo "goals: PROPFIND >= 1.0x nginx and >= 3x apache; PUT >= 1.0x nginx; GET >= 0.9x nginx; RSS <= nginx"
}

for ((r = 1; r <= ROUNDS; r++)); do
  echo
  echo "round $r of $ROUNDS ($( ((r % 2)) && echo "pellix" || echo "nginx") first), load before: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
  round $((r % 2))
done
