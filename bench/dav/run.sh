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
# the scratch folder, BENCH_TMPDIR=/dev/shm puts it (the served folder and
# every upload) on tmpfs instead of /tmp, which is on the disk here: the PUT
# figures then show the servers without the disk's write-back.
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

bench_need wrk:wrk
bench_pellix_bin
bench_setup
if [[ ! -e /usr/lib/nginx/modules/ngx_http_dav_ext_module.so ]]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends libnginx-mod-http-dav-ext
fi

# ---- files: one data folder that the three servers read; nginx writes into
# its put/, pellix into the put/ of its mirror directory -----------------------
mkdir -p "$DATA/list" "$DATA/put" "$WORK/pellix/mnt/put"
for i in $(seq -w 1 1000); do printf 'file %s\n' "$i" >"$DATA/list/file-$i.txt"; done
head -c 4096 /dev/zero | tr '\0' 's' >"$DATA/small.bin"
chmod -R a+rwX "$DATA" "$WORK/pellix"

# ---- pellix reads DATA mounted at /bench; nginx with dav and dav-ext; Apache
# with mod_dav over the same folder ---------------------------------------------
bench_start_pellix
bench_start_nginx "load_module /usr/lib/nginx/modules/ngx_http_dav_ext_module.so;" \
  "client_max_body_size 2m;" \
  "location / { dav_methods PUT DELETE MKCOL COPY MOVE; dav_ext_methods PROPFIND OPTIONS; dav_access user:rw group:rw all:rw; }"
bench_start_apache

A=http://127.0.0.1:$APACHE_PORT
bench_wait_ready /preference /small.bin
bench_wait_url "$A/small.bin"
bench_mount_data
bench_mount_mirror_put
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
# On a shared machine requests/s follow whatever CPU the server was given;
# CPU time per request does not.
cpu_ms_per_request() {  # ticks rps -> ms
  awk -v t="$1" -v r="$2" -v d="$DURATION" -v hz="$(getconf CLK_TCK)" \
    'BEGIN { if (r > 0) printf "%.3f", t * 1000 / hz / (r * d); else print "n/a" }'
}
under_load() {  # script url pids... -> "rps p99 non2xx errors peak-RSS-KiB cpu-ms-per-request peak-anon-KiB"
  local script=$1 url=$2 rps p99 non2xx errors peak anon ticks; shift 2
  read -r rps p99 non2xx errors peak anon ticks <<<"$(bench_under_load "$*" wrkrun "$script" "$url")"
  echo "$rps $p99 $non2xx $errors $peak $(cpu_ms_per_request "$ticks" "$rps") $anon"
}
NGINX_PIDS=$(bench_nginx_workers)
APACHE_PIDS=$(bench_apache_pids)

# One round measures every workload on every server; the rounds alternate
# which server goes first, since the machine's load drifts.
round() {  # 1: pellix first, 0: nginx (and Apache) first
  if [[ $1 == 1 ]]; then
    read -r p_rps p_p99 p_err p_sock p_rss p_cpu p_anon <<<"$(under_load propfind.lua "$P/dav/bench/list/" "$PELLIX_PID")"
  fi
  # shellcheck disable=SC2086
  read -r n_rps n_p99 n_err n_sock n_rss n_cpu n_anon <<<"$(under_load propfind.lua "$N/list/" $NGINX_PIDS)"
  # shellcheck disable=SC2086
  read -r a_rps a_p99 a_err a_sock a_rss a_cpu a_anon <<<"$(under_load propfind.lua "$A/list/" $APACHE_PIDS)"
  if [[ $1 == 0 ]]; then
    read -r p_rps p_p99 p_err p_sock p_rss p_cpu p_anon <<<"$(under_load propfind.lua "$P/dav/bench/list/" "$PELLIX_PID")"
  fi
  if [[ $1 == 1 ]]; then pellix_put; fi
  # shellcheck disable=SC2086
  read -r np_rps np_p99 np_err np_sock _ np_cpu _ <<<"$(DAV_AUTH='' under_load put.lua "$N/put/" $NGINX_PIDS)"
  if [[ $1 == 0 ]]; then pellix_put; fi
  if [[ $1 == 1 ]]; then pellix_get; fi
  # shellcheck disable=SC2086
  read -r ng_rps ng_p99 ng_err ng_sock _ ng_cpu _ <<<"$(DAV_AUTH='' under_load get.lua "$N/small.bin" $NGINX_PIDS)"
  if [[ $1 == 0 ]]; then pellix_get; fi
  report
}
pellix_put() { read -r pp_rps pp_p99 pp_err pp_sock _ pp_cpu _ <<<"$(under_load put.lua "$P/dav/put/" "$PELLIX_PID")"; }
pellix_get() { read -r pg_rps pg_p99 pg_err pg_sock _ pg_cpu _ <<<"$(under_load get.lua "$P/dav/bench/small.bin" "$PELLIX_PID")"; }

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
  echo "peak RSS during the PROPFIND load (KiB): pellix $p_rss, nginx workers $n_rss, apache $a_rss;" \
    "of it anonymous (private): pellix $p_anon, nginx workers $n_anon, apache $a_anon"
  echo "CPU ms per request (pellix/nginx, lower is better): PROPFIND $p_cpu/$n_cpu (apache $a_cpu)," \
    "PUT $pp_cpu/$np_cpu, GET $pg_cpu/$ng_cpu"
  echo "goals: PROPFIND >= 1.0x nginx and >= 3x apache; PUT >= 1.0x nginx; GET >= 0.9x nginx; RSS <= nginx"
}

for ((r = 1; r <= ROUNDS; r++)); do
  echo
  echo "round $r of $ROUNDS ($( ((r % 2)) && echo "pellix" || echo "nginx") first), load before: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
  round $((r % 2))
done
