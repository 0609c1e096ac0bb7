#!/usr/bin/env bash
# Listing and download throughput of pellix side by side with nginx on
# loopback, over the same files, in one run:
#
#   1. POST /file/list of a folder of 1,000 files  vs  nginx JSON autoindex
#   2. GET /fd/... of a 4 KiB file (signed link)   vs  nginx static file
#   3. one curl stream of a 1 GiB file (throughput; pellix RSS before, peak, after)
#   4. random 64 KiB ranges of the 1 GiB file      vs  nginx
#
# wrk runs with 64 connections and 2 threads. Run by hand from anywhere:
#
#   bench/download/run.sh
#
# Environment: PELLIX_BIN (a release pellix; built in build-bench-release when
# unset), DURATION (seconds per wrk run, default 10), CONNECTIONS (64),
# PELLIX_PORT / NGINX_PORT (18480 / 18481), KEEP=1 keeps the scratch folder.
#
# Both servers log only warnings and errors (nginx: access_log off; pellix:
# log level 1), so neither writes a line per request.
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
REPO=$(cd "$HERE/../.." && pwd)
DURATION=${DURATION:-10}
CONNECTIONS=${CONNECTIONS:-64}
PELLIX_PORT=${PELLIX_PORT:-18480}
NGINX_PORT=${NGINX_PORT:-18481}
ADMIN_PASSWORD=bench-admin-pw
BIG_MIB=1024

need() {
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
need wrk:wrk nginx:nginx-light curl:curl jq:jq
NGINX=$(command -v nginx || echo /usr/sbin/nginx)

if [[ -z "${PELLIX_BIN:-}" ]]; then
  cmake -S "$REPO" -B "$REPO/build-bench-release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
  ninja -C "$REPO/build-bench-release" pellix
  PELLIX_BIN=$REPO/build-bench-release/pellix
fi

WORK=$(mktemp -d /tmp/pellix-bench-XXXXXX)
chmod 755 "$WORK"  # nginx workers run as an unprivileged user
PELLIX_PID=""
stop() {  # pid: TERM, then KILL when it lingers
  kill "$1" 2>/dev/null || return 0
  for _ in $(seq 1 20); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done
  kill -9 "$1" 2>/dev/null || true
}
cleanup() {
  [[ -n "$PELLIX_PID" ]] && stop "$PELLIX_PID"
  [[ -f "$WORK/nginx/nginx.pid" ]] && stop "$(cat "$WORK/nginx/nginx.pid")"
  sleep 0.2
  if [[ "${KEEP:-0}" == 1 ]]; then echo "kept $WORK"; else rm -rf "$WORK"; fi
}
trap cleanup EXIT

# ---- files ------------------------------------------------------------------
DATA=$WORK/data
mkdir -p "$DATA/list"
for i in $(seq -w 1 1000); do printf 'file %s\n' "$i" >"$DATA/list/file-$i.txt"; done
head -c 4096 /dev/urandom >"$DATA/small.bin"
# A sparse file would let both servers skip the disk; write real blocks.
head -c $((BIG_MIB * 1024 * 1024)) /dev/urandom >"$DATA/big.bin"
BIG_SIZE=$(stat -c %s "$DATA/big.bin")
cat "$DATA/big.bin" >/dev/null  # page cache warm for both

# ---- pellix -----------------------------------------------------------------
mkdir -p "$WORK/pellix"
cp "$PELLIX_BIN" "$WORK/pellix/pellix"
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

# ---- nginx ------------------------------------------------------------------
mkdir -p "$WORK/nginx"
cat >"$WORK/nginx/nginx.conf" <<EOF
worker_processes 2;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/error.log warn;
events { worker_connections 1024; }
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
  server {
    listen 127.0.0.1:$NGINX_PORT;
    root $DATA;
    location /list/ { autoindex on; autoindex_format json; }
  }
}
EOF
mkdir -p "$WORK/nginx/tmp"
"$NGINX" -c "$WORK/nginx/nginx.conf" -p "$WORK/nginx" 2>>"$WORK/nginx/error.log"

P=http://127.0.0.1:$PELLIX_PORT
N=http://127.0.0.1:$NGINX_PORT
for _ in $(seq 1 100); do
  curl -s -o /dev/null "$P/preference" && curl -s -o /dev/null "$N/small.bin" && break
  sleep 0.1
done

# ---- mount the folder through the admin API -----------------------------------
post() { curl -sf -H 'Content-Type: application/json' ${TOKEN:+-H "Authorization: $TOKEN"} -d "$2" "$P$1"; }
TOKEN=""
TOKEN=$(post /admin/login "{\"username\":\"admin\",\"password\":\"$ADMIN_PASSWORD\"}" | jq -r .data.token)
[[ -n "$TOKEN" && "$TOKEN" != null ]] || { echo "sign-in failed"; cat "$WORK/pellix/stdout.log"; exit 1; }
post /admin/storage/mount "$(jq -cn --arg root "$DATA" \
  '{mount_path:"/bench",engine:"native",extra:({root_path:$root}|tojson)}')" | jq -e '.code == 0' >/dev/null
raw_url() { post /file/get "{\"rpath\":\"$1\",\"password\":\"\"}" | jq -r .data.raw_url; }
SMALL_URL=$(raw_url /bench/small.bin)
BIG_URL=$(raw_url /bench/big.bin)
LISTED=$(post /file/list '{"rpath":"/bench/list","password":""}' | jq '.data.list | length')
[[ "$LISTED" == 1000 ]] || { echo "pellix lists $LISTED entries, not 1000"; exit 1; }
[[ $(curl -s "$N/list/" | jq length) == 1000 ]] || { echo "nginx autoindex is not 1000 entries"; exit 1; }
cmp -s <(curl -s "$SMALL_URL") "$DATA/small.bin" || { echo "signed link does not give the file"; exit 1; }

# ---- measurements -------------------------------------------------------------
export BENCH_DIR=$HERE
wrkrun() {  # script url -> "rps p99 non2xx errors"
  local script=$1 url=$2
  wrk -t2 -c"$CONNECTIONS" -d"${DURATION}s" -s "$HERE/$script" "$url" | awk '/^RESULT/ {print $2, $3, $4, $5}'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
ROWS=()
row() {  # name pellix-result nginx-result
  read -r prps pp99 perr psock <<<"$2"
  read -r nrps np99 nerr nsock <<<"$3"
  ROWS+=("$(printf '%-26s %11s %9s %11s %9s %7s  %s' "$1" "$prps" "$pp99" "$nrps" "$np99" "$(ratio "$prps" "$nrps")" \
    "errors p:$perr/$psock n:$nerr/$nsock")")
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"

export LIST_RPATH=/bench/list LIST_TOKEN=$TOKEN
row "list 1,000 files" "$(wrkrun list.lua "$P/file/list")" "$(wrkrun get.lua "$N/list/")"
row "GET 4 KiB (signed)" "$(wrkrun get.lua "$SMALL_URL")" "$(wrkrun get.lua "$N/small.bin")"
export RANGE_FILE_SIZE=$BIG_SIZE
row "random 64 KiB ranges" "$(wrkrun ranges.lua "$BIG_URL")" "$(wrkrun ranges.lua "$N/big.bin")"

# One stream each; the same RSS sampler runs during both, so both pay for it.
# It samples without forking: bash builtins only.
rss_now() {  # pids... -> sum of VmRSS in KiB, in $RSS
  RSS=0
  local pid k v _
  for pid in "$@"; do
    [[ -r /proc/$pid/status ]] || return 1
    while read -r k v _; do
      if [[ $k == VmRSS: ]]; then RSS=$((RSS + v)); fi
    done <"/proc/$pid/status"
  done
}
stream() {  # url pids... -> "bytes/s before-KiB peak-KiB after-KiB"
  local url=$1; shift
  rss_now "$@"; local before=$RSS peak=$RSS
  curl -s -o /dev/null -w '%{speed_download}' "$url" >"$WORK/speed" &
  local curl_pid=$!
  while kill -0 "$curl_pid" 2>/dev/null; do
    if rss_now "$@" && ((RSS > peak)); then peak=$RSS; fi
    sleep 0.1
  done
  wait "$curl_pid"
  rss_now "$@"
  echo "$(cat "$WORK/speed") $before $peak $RSS"
}
NGINX_PIDS=$(pgrep -P "$(cat "$WORK/nginx/nginx.pid")" | tr '\n' ' ')
read -r P_BPS P_RSS0 P_RSSMAX P_RSS1 <<<"$(stream "$BIG_URL" "$PELLIX_PID")"
# shellcheck disable=SC2086
read -r N_BPS N_RSS0 N_RSSMAX N_RSS1 <<<"$(stream "$N/big.bin" $NGINX_PIDS)"

echo "load after:  $(cut -d' ' -f1-3 /proc/loadavg)"
echo
printf '%-26s %11s %9s %11s %9s %7s\n' "" "pellix r/s" "p99 ms" "nginx r/s" "p99 ms" "ratio"
printf '%s\n' "${ROWS[@]}"
printf '%-26s %11s %9s %11s %9s %7s\n' "1 GiB stream (MiB/s)" \
  "$(awk -v b="$P_BPS" 'BEGIN{printf "%.0f", b/1048576}')" "" \
  "$(awk -v b="$N_BPS" 'BEGIN{printf "%.0f", b/1048576}')" "" "$(ratio "$P_BPS" "$N_BPS")"
echo
echo "RSS during the 1 GiB stream (KiB): pellix before $P_RSS0, peak $P_RSSMAX, after $P_RSS1;" \
  "nginx workers before $N_RSS0, peak $N_RSSMAX, after $N_RSS1"
echo "goals: list, 4 KiB and ranges >= 1.00; stream >= 0.95; RSS flat"
