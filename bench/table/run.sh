#!/usr/bin/env bash
# The benchmark table: pellix and its peers serving the same files on
# loopback, in one run, each workload given as a ratio to nginx:
#
#   pellix      listing through POST /file/list, files through signed links,
#               WebDAV through /dav (Basic sign-in on every request)
#   nginx       autoindex (JSON), dav + dav-ext
#   Apache      mod_autoindex, mod_dav (event MPM)
#   Caddy       file_server browse (Debian's Caddy is built without WebDAV)
#   rclone      serve http for listing and files, serve webdav for WebDAV
#   lighttpd    mod_dirlisting, mod_webdav
#
# Workloads: wrk -t2 -c$CONNECTIONS for DURATION seconds each: listing of a
# folder of 1,000 files, GET of a 4 KiB file, 64 KiB ranges of a 1 GiB file
# at any offset and at multiples of 64 KiB, PROPFIND Depth 1 of the 1,000
# files, PUT of 1 MiB bodies; one curl stream of the 1 GiB file; the peak
# RSS of each server over those loads; IDLE idle keep-alive connections
# (bench/spine/idle_conns.py, memory per connection) and SLOW downloads read
# at 1 KiB/s (bench/slow/slow_clients, peak RSS, with a fresh request timed
# meanwhile). A server that cannot do a workload gets "—".
#
# Every round runs every workload on every server, the servers' order
# rotated from round to round since the machine's load drifts. A cell is
# the median over rounds of the server's result divided by nginx's in the
# same round; the spread (lowest-highest) of the pellix column is printed
# under the table, with the raw numbers. Run by hand from anywhere:
#
#   bench/table/run.sh
#
# Environment: PELLIX_BIN (a release pellix; built in build-bench-release
# when unset), DURATION (3), ROUNDS (2), CONNECTIONS (64), IDLE (10000),
# SLOW (5000), SLOW_SECONDS (5), SLOW_SERVERS (all but rclone), BIG_MIB (1024), PORT_BASE (18600: seven
# ports from it), KEEP=1 keeps the scratch folder.
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
BENCH=$(cd "$HERE/.." && pwd)
DURATION=${DURATION:-3}
ROUNDS=${ROUNDS:-2}
CONNECTIONS=${CONNECTIONS:-64}
IDLE=${IDLE:-10000}
SLOW=${SLOW:-5000}
SLOW_SECONDS=${SLOW_SECONDS:-5}
# rclone's memory grows by about 2 MB per slow download (200 of them took
# 460 MB here), so 5,000 would take a shared machine's memory: left out.
SLOW_SERVERS=${SLOW_SERVERS:-pellix nginx apache caddy lighttpd}
BIG_MIB=${BIG_MIB:-1024}
PORT_BASE=${PORT_BASE:-18600}
PELLIX_PORT=$PORT_BASE
NGINX_PORT=$((PORT_BASE + 1))
APACHE_PORT=$((PORT_BASE + 2))
CADDY_PORT=$((PORT_BASE + 3))
RCLONE_HTTP_PORT=$((PORT_BASE + 4))
RCLONE_DAV_PORT=$((PORT_BASE + 5))
LIGHTTPD_PORT=$((PORT_BASE + 6))
# shellcheck source=../lib/servers.sh
source "$BENCH/lib/servers.sh"

bench_need wrk:wrk g++:g++ caddy:caddy rclone:rclone lighttpd:lighttpd \
  /usr/lib/lighttpd/mod_webdav.so:lighttpd-mod-webdav \
  /usr/lib/nginx/modules/ngx_http_dav_ext_module.so:libnginx-mod-http-dav-ext
bench_pellix_bin
ulimit -n "$(ulimit -Hn)"
bench_setup
g++ -O2 -std=c++20 -pthread "$BENCH/slow/slow_clients.cpp" -o "$WORK/slow_clients"

# ---- files: one folder every server reads; each writes into its own put/ ----
mkdir -p "$DATA/list" "$WORK/pellix/mnt/put"
for s in nginx apache rclone lighttpd; do mkdir -p "$DATA/put/$s"; done
for i in $(seq -w 1 1000); do printf 'file %s\n' "$i" >"$DATA/list/file-$i.txt"; done
head -c 4096 /dev/urandom >"$DATA/small.bin"
# A sparse file would let the servers skip the disk; write real blocks.
head -c $((BIG_MIB * 1024 * 1024)) /dev/urandom >"$DATA/big.bin"
BIG_SIZE=$(stat -c %s "$DATA/big.bin")
cat "$DATA/big.bin" >/dev/null
chmod -R a+rwX "$DATA" "$WORK/pellix"

# ---- the servers ---------------------------------------------------------------
bench_start_pellix
NGINX_CONNECTIONS=20000 NGINX_BACKLOG=4096 bench_start_nginx \
  "load_module /usr/lib/nginx/modules/ngx_http_dav_ext_module.so; worker_rlimit_nofile 20000;" \
  "client_max_body_size 2m;" \
  "location / { autoindex on; autoindex_format json; dav_methods PUT; dav_ext_methods PROPFIND OPTIONS;
               dav_access user:rw group:rw all:rw; }"
bench_start_apache

mkdir -p "$WORK/caddy"
cat >"$WORK/caddy/Caddyfile" <<EOF
{
  admin off
  auto_https off
}
http://127.0.0.1:$CADDY_PORT {
  root * $DATA
  file_server browse
}
EOF
(cd "$WORK/caddy" && HOME=$WORK/caddy XDG_DATA_HOME=$WORK/caddy XDG_CONFIG_HOME=$WORK/caddy \
  exec caddy run --config Caddyfile --adapter caddyfile >caddy.log 2>&1) &
CADDY_PID=$!

touch "$WORK/rclone.conf"
rclone serve http "$DATA" --config "$WORK/rclone.conf" --addr "127.0.0.1:$RCLONE_HTTP_PORT" \
  >"$WORK/rclone-http.log" 2>&1 &
RCLONE_HTTP_PID=$!
rclone serve webdav "$DATA" --config "$WORK/rclone.conf" --addr "127.0.0.1:$RCLONE_DAV_PORT" \
  >"$WORK/rclone-dav.log" 2>&1 &
RCLONE_DAV_PID=$!

mkdir -p "$WORK/lighttpd"
cat >"$WORK/lighttpd/lighttpd.conf" <<EOF
server.modules = ("mod_webdav", "mod_dirlisting")
server.document-root = "$DATA"
server.bind = "127.0.0.1"
server.port = $LIGHTTPD_PORT
server.errorlog = "$WORK/lighttpd/error.log"
server.max-fds = 20000
server.max-connections = 12000
server.max-keep-alive-requests = 1000000
server.max-keep-alive-idle = 600
server.network-backend = "sendfile"
dir-listing.activate = "enable"
webdav.activate = "enable"
webdav.is-readonly = "disable"
EOF
lighttpd -D -f "$WORK/lighttpd/lighttpd.conf" >"$WORK/lighttpd/stdout.log" 2>&1 &
LIGHTTPD_PID=$!
BENCH_EXTRA_PIDS="$CADDY_PID $RCLONE_HTTP_PID $RCLONE_DAV_PID $LIGHTTPD_PID"

bench_wait_ready /preference /small.bin
A=http://127.0.0.1:$APACHE_PORT
C=http://127.0.0.1:$CADDY_PORT
RH=http://127.0.0.1:$RCLONE_HTTP_PORT
RD=http://127.0.0.1:$RCLONE_DAV_PORT
L=http://127.0.0.1:$LIGHTTPD_PORT
for url in "$A/small.bin" "$C/small.bin" "$RH/small.bin" "$RD/small.bin" "$L/small.bin"; do bench_wait_url "$url"; done
bench_mount_data
bench_mount_mirror_put
SMALL_URL=$(bench_raw_url /bench/small.bin)
BIG_URL=$(bench_raw_url /bench/big.bin)
export DAV_AUTH_PELLIX="Basic $(printf 'admin:%s' "$ADMIN_PASSWORD" | base64)"
export LIST_RPATH=/bench/list LIST_TOKEN=$TOKEN RANGE_FILE_SIZE=$BIG_SIZE

SERVERS=(pellix nginx apache caddy rclone lighttpd)
declare -A NAME=([pellix]=pellix [nginx]=nginx [apache]=Apache [caddy]=Caddy [rclone]=rclone [lighttpd]=lighttpd)
declare -A BASE=([pellix]=$P [nginx]=$N [apache]=$A [caddy]=$C [rclone]=$RH [lighttpd]=$L)
# WebDAV bases; a server without WebDAV has none.
declare -A DAV=([pellix]=$P/dav/bench [nginx]=$N [apache]=$A [rclone]=$RD [lighttpd]=$L)
declare -A PIDS=([pellix]=$PELLIX_PID [nginx]="$(cat "$WORK/nginx/nginx.pid") $(bench_nginx_workers)"
  [apache]=$(bench_apache_pids) [caddy]=$CADDY_PID [rclone]="$RCLONE_HTTP_PID $RCLONE_DAV_PID"
  [lighttpd]=$LIGHTTPD_PID)
path_of() { echo "/${1#http://*/}"; }

# ---- each server answers each workload as it should before anything is timed --
count_responses() { { grep -oE '<[A-Za-z]+:response[ >]' || true; } | wc -l; }
for s in "${SERVERS[@]}"; do
  [[ -n "${DAV[$s]:-}" ]] || continue
  auth=(); [[ $s == pellix ]] && auth=(-H "Authorization: $DAV_AUTH_PELLIX")
  n=$(curl -s -X PROPFIND -H 'Depth: 1' "${auth[@]}" "${DAV[$s]}/list/" | count_responses)
  [[ "$n" == 1001 ]] || { echo "${NAME[$s]}: PROPFIND gives $n responses, not 1001"; exit 1; }
done
for s in "${SERVERS[@]}"; do
  [[ $s == pellix ]] && continue
  n=$(curl -s "${BASE[$s]}/list/" | { grep -o 'file-[0-9]*\.txt' || true; } | sort -u | wc -l)
  [[ "$n" == 1000 ]] || { echo "${NAME[$s]}: the listing names $n files, not 1000"; exit 1; }
  cmp -s <(curl -s -r 65536-131071 "${BASE[$s]}/big.bin") <(tail -c +65537 "$DATA/big.bin" | head -c 65536) ||
    { echo "${NAME[$s]}: a range is wrong"; exit 1; }
done
[[ $(bench_post /file/list '{"rpath":"/bench/list","password":""}' | jq '.data.list | length') == 1000 ]] ||
  { echo "pellix does not list 1000 files"; exit 1; }
cmp -s <(curl -s "$SMALL_URL") "$DATA/small.bin" || { echo "pellix's signed link does not give the file"; exit 1; }

# ---- one workload on one server -------------------------------------------------
# Prints "value peak-RSS peak-anon errors" (value in requests/s, or MiB/s for
# the stream), or nothing when the server cannot do the workload.
wrk_on() {  # server lua-script url [env...]
  local s=$1 script=$2 url=$3; shift 3
  env "$@" BENCH_DIR="$(dirname "$script")" \
    wrk -t2 -c"$CONNECTIONS" -d"${DURATION}s" --timeout 10s -s "$script" "$url" | awk '/^RESULT/ {print $2, $4 + $5}'
}
measure() {  # workload server
  local w=$1 s=$2 d=$BENCH/download v=$BENCH/dav out rps errs peak anon _
  local dav=${DAV[$s]:-} base=${BASE[$s]} auth=
  [[ $s == pellix ]] && auth=$DAV_AUTH_PELLIX
  local cmd=()
  case $w in
    list)
      if [[ $s == pellix ]]; then cmd=(wrk_on "$s" "$d/list.lua" "$P/file/list"); else cmd=(wrk_on "$s" "$d/get.lua" "$base/list/"); fi ;;
    get)
      if [[ $s == pellix ]]; then cmd=(wrk_on "$s" "$d/get.lua" "$SMALL_URL"); else cmd=(wrk_on "$s" "$d/get.lua" "$base/small.bin"); fi ;;
    ranges | aligned)
      local url=$base/big.bin align=1
      [[ $s == pellix ]] && url=$BIG_URL
      [[ $w == aligned ]] && align=65536
      cmd=(wrk_on "$s" "$d/ranges.lua" "$url" RANGE_ALIGN=$align) ;;
    propfind)
      [[ -n $dav ]] || return 0
      cmd=(wrk_on "$s" "$v/propfind.lua" "$dav/list/" DAV_AUTH="$auth") ;;
    put)
      [[ -n $dav ]] || return 0
      local to=$dav/put/$s/
      [[ $s == pellix ]] && to=$P/dav/put/  # writes go to the mirror directory
      cmd=(wrk_on "$s" "$v/put.lua" "$to" DAV_AUTH="$auth") ;;
    stream)
      local url=$base/big.bin
      [[ $s == pellix ]] && url=$BIG_URL
      read -r out _ _ _ _ <<<"$(bench_under_load "${PIDS[$s]}" curl -s -o /dev/null -w '%{speed_download}\n' "$url")"
      echo "$(awk -v b="$out" 'BEGIN { printf "%.0f", b / 1048576 }') 0 0 0"
      return 0 ;;
  esac
  read -r rps errs peak anon _ <<<"$(bench_under_load "${PIDS[$s]}" "${cmd[@]}")"
  echo "$rps $peak $anon $errs"
}

# Memory per idle keep-alive connection (kB), or "fail".
idle_on() {  # server
  local s=$1 path=/small.bin port=${BASE[$1]##*:} out
  [[ $s == pellix ]] && path=$(path_of "$SMALL_URL")
  if out=$(IDLE_PATH=$path IDLE_TIMEOUT=10 python3 "$BENCH/spine/idle_conns.py" "$port" "$(echo "${PIDS[$s]}" | tr -s ' ' ',')" "$IDLE" 2>&1); then
    echo "$out" | awk '/per idle connection/ {print $4}'
  else
    echo "fail"
  fi
  sleep 2  # the connections close before the next server's turn
}
# Peak RSS (KiB) while SLOW clients download the 1 GiB file at 1 KiB/s, and
# the line slow_clients prints.
slow_on() {  # server
  local s=$1 big=/big.bin small=/small.bin port=${BASE[$1]##*:} out
  if [[ $s == pellix ]]; then big=$(path_of "$BIG_URL"); small=$(path_of "$SMALL_URL"); fi
  out=$("$WORK/slow_clients" --mode download --port "$port" --path "$big" --fresh "$small" --count "$SLOW" \
    --seconds "$SLOW_SECONDS" --pids "$(echo "${PIDS[$s]}" | tr -s ' ' ',' | sed 's/,$//')" 2>&1 || true)
  sleep 2
  echo "$(echo "$out" | sed -n 's/.*rss_max_kib=\([0-9]*\).*/\1/p' | tail -1) $out"
}

# ---- the rounds -------------------------------------------------------------------
WORKLOADS=(list get ranges aligned propfind put stream)
declare -A LABEL=([list]="listing of 1,000 entries, r/s" [get]="GET 4 KiB, r/s"
  [ranges]="64 KiB ranges at any offset, r/s" [aligned]="64 KiB ranges, 64 KiB aligned, r/s"
  [propfind]="PROPFIND Depth 1 (1,000), r/s" [put]="PUT 1 MiB, r/s" [stream]="1 GiB stream, MiB/s"
  [rss]="peak RSS under load (lower is better)" [anon]="  of it private (anonymous)"
  [idle]="$IDLE idle connections: memory each (lower is better)"
  [slow]="$SLOW slow downloads: peak RSS (lower is better)")
declare -A RES  # workload:server:round -> value
declare -A PEAK PEAK_ANON ERRS
LOAD_BEFORE=$(cut -d' ' -f1-3 /proc/loadavg)
for ((r = 1; r <= ROUNDS; r++)); do
  # Rotate the order so that no server always runs first or last.
  order=("${SERVERS[@]:$(((r - 1) % ${#SERVERS[@]}))}" "${SERVERS[@]:0:$(((r - 1) % ${#SERVERS[@]}))}")
  echo "round $r of $ROUNDS: ${order[*]}; load $(cut -d' ' -f1-3 /proc/loadavg)"
  for w in "${WORKLOADS[@]}"; do
    for s in "${order[@]}"; do
      read -r value peak anon errs <<<"$(measure "$w" "$s")" || true
      [[ -n "${value:-}" ]] || continue
      RES[$w:$s:$r]=$value
      ((peak > ${PEAK[$s]:-0})) && PEAK[$s]=$peak
      ((anon > ${PEAK_ANON[$s]:-0})) && PEAK_ANON[$s]=$anon
      ((errs > 0)) && ERRS[$s]+=" $w:$errs"
      value="" peak=0 anon=0 errs=0
    done
  done
done
for s in "${SERVERS[@]}"; do
  RES[rss:$s:1]=${PEAK[$s]:-}
  RES[anon:$s:1]=${PEAK_ANON[$s]:-}
done
SLOW_LINES=()
if ((IDLE > 0)); then
  for s in "${SERVERS[@]}"; do RES[idle:$s:1]=$(idle_on "$s"); done
fi
if ((SLOW > 0)); then
  for s in $SLOW_SERVERS; do
    read -r peak line <<<"$(slow_on "$s")"
    RES[slow:$s:1]=${peak:-fail}
    SLOW_LINES+=("${NAME[$s]}: $line")
  done
fi
LOAD_AFTER=$(cut -d' ' -f1-3 /proc/loadavg)

# ---- the table ----------------------------------------------------------------------
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)] }'; }
ratios() {  # workload server rounds -> one ratio per round against nginx
  local r a b
  for ((r = 1; r <= $3; r++)); do
    a=${RES[$1:$2:$r]:-} b=${RES[$1:nginx:$r]:-}
    [[ -n $a && -n $b && $a != fail && $b != fail ]] && bench_ratio "$a" "$b" && echo
  done
}
cell() {  # workload server rounds
  local v=${RES[$1:$2:1]:-}
  [[ -z $v ]] && { echo "—"; return; }
  [[ $v == fail ]] && { echo "failed"; return; }
  local m; m=$(ratios "$@" | median)
  echo "${m:-—}"
}
echo
echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load before $LOAD_BEFORE, after $LOAD_AFTER;" \
  "$ROUNDS rounds of ${DURATION} s per workload, $CONNECTIONS connections"
echo
header="| workload (ratio to nginx) |"
rule="|---|"
for s in "${SERVERS[@]}"; do
  [[ $s == nginx ]] && continue
  header+=" ${NAME[$s]} |"
  rule+="---:|"
done
echo "$header"
echo "$rule"
for w in "${WORKLOADS[@]}" rss anon idle slow; do
  rounds=$ROUNDS
  [[ $w == rss || $w == anon || $w == idle || $w == slow ]] && rounds=1
  [[ -n "${RES[$w:nginx:1]:-}" ]] || continue
  line="| ${LABEL[$w]} |"
  for s in "${SERVERS[@]}"; do
    [[ $s == nginx ]] && continue
    line+=" $(cell "$w" "$s" "$rounds") |"
  done
  echo "$line"
done
echo
echo "pellix's ratio in each round (spread):"
for w in "${WORKLOADS[@]}"; do
  echo "  ${LABEL[$w]}: $(ratios "$w" pellix "$ROUNDS" | tr '\n' ' ')"
done
echo
echo "raw values per round (r/s or MiB/s), nginx first:"
for w in "${WORKLOADS[@]}"; do
  line="  $w:"
  for s in nginx "${SERVERS[@]}"; do
    [[ $s == nginx && $line != "  $w:" ]] && continue
    vals=""
    for ((r = 1; r <= ROUNDS; r++)); do vals+="${RES[$w:$s:$r]:-—} "; done
    line+=" ${NAME[$s]} ${vals% };"
  done
  echo "$line"
done
echo "  peak RSS KiB (private):$(for s in "${SERVERS[@]}"; do printf ' %s %s (%s);' "${NAME[$s]}" "${PEAK[$s]:-—}" "${PEAK_ANON[$s]:-—}"; done)"
((IDLE > 0)) && echo "  kB per idle connection:$(for s in "${SERVERS[@]}"; do printf ' %s %s;' "${NAME[$s]}" "${RES[idle:$s:1]}"; done)"
for l in "${SLOW_LINES[@]}"; do echo "  slow downloads, $l"; done
for s in "${SERVERS[@]}"; do
  [[ -n "${ERRS[$s]:-}" ]] && echo "  ${NAME[$s]} had failed requests:${ERRS[$s]}"
done
true
