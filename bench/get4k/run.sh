#!/usr/bin/env bash
# GET of a 4 KiB file: pellix (a signed link), nginx and lighttpd (with and
# without its stat cache) serving the same file on loopback, side by side in
# one run. To see the system calls behind the figures, attach
# `strace -c -f -p PID` to a server during a short wrk run. Each round runs
# wrk -t2 -c$CONNECTIONS for DURATION seconds on each server, the order
# rotated from round to round; per server it prints requests/s and the
# server's CPU per request (user and kernel, microseconds), and per round
# the ratios to nginx. Run by hand:
#
#   PELLIX_BIN=build/pellix bench/get4k/run.sh
#
# Environment: PELLIX_BIN, DURATION (5), ROUNDS (3), CONNECTIONS (64),
# PORT_BASE (18800: four ports from it), KEEP=1 keeps the scratch folder.
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
BENCH=$(cd "$HERE/.." && pwd)
DURATION=${DURATION:-5}
ROUNDS=${ROUNDS:-3}
CONNECTIONS=${CONNECTIONS:-64}
PORT_BASE=${PORT_BASE:-18800}
PELLIX_PORT=$PORT_BASE NGINX_PORT=$((PORT_BASE + 1)) LIGHTTPD_PORT=$((PORT_BASE + 2))
LIGHTTPD_NOSTAT_PORT=$((PORT_BASE + 3))
source "$BENCH/lib/servers.sh"

bench_need wrk:wrk lighttpd:lighttpd
bench_pellix_bin
bench_setup
head -c 4096 /dev/urandom >"$DATA/small.bin"
chmod -R a+rwX "$DATA"

bench_start_pellix
bench_start_nginx "" "" "location / { }"
# lighttpd twice: as it comes (its stat cache answers for a second without a
# stat, and it keeps the file open between requests) and with that cache off
# (a stat per request; the file still kept open).
start_lighttpd() {  # name port stat-cache-engine
  mkdir -p "$WORK/$1"
  cat >"$WORK/$1/lighttpd.conf" <<EOC
server.document-root = "$DATA"
server.bind = "127.0.0.1"
server.port = $2
server.errorlog = "$WORK/$1/error.log"
server.max-keep-alive-requests = 1000000
server.network-backend = "sendfile"
server.stat-cache-engine = "$3"
EOC
  lighttpd -D -f "$WORK/$1/lighttpd.conf" >"$WORK/$1/stdout.log" 2>&1 &
}
start_lighttpd lighttpd "$LIGHTTPD_PORT" simple
LIGHTTPD_PID=$!
start_lighttpd lighttpd-nostat "$LIGHTTPD_NOSTAT_PORT" disable
LIGHTTPD_NOSTAT_PID=$!
BENCH_EXTRA_PIDS="$LIGHTTPD_PID $LIGHTTPD_NOSTAT_PID"
L=http://127.0.0.1:$LIGHTTPD_PORT
LS=http://127.0.0.1:$LIGHTTPD_NOSTAT_PORT
bench_wait_ready /preference /small.bin
bench_wait_url "$L/small.bin"
bench_wait_url "$LS/small.bin"
bench_mount_data
SMALL_URL=$(bench_raw_url /bench/small.bin)
cmp -s <(curl -s "$SMALL_URL") "$DATA/small.bin" || { echo "pellix's signed link does not give the file"; exit 1; }

declare -A URL=([pellix]=$SMALL_URL [nginx]=$N/small.bin [lighttpd]=$L/small.bin [lighttpd-nostat]=$LS/small.bin)
declare -A PIDS=([pellix]=$PELLIX_PID [nginx]="$(bench_nginx_workers)" [lighttpd]=$LIGHTTPD_PID
  [lighttpd-nostat]=$LIGHTTPD_NOSTAT_PID)
TICK_US=$((1000000 / $(getconf CLK_TCK)))

# "user system" clock ticks of the processes so far.
ticks() {
  local u=0 s=0 pid stat rest f
  for pid in "$@"; do
    read -r stat <"/proc/$pid/stat"
    rest=${stat##*) }
    read -r -a f <<<"$rest"
    u=$((u + f[11])) s=$((s + f[12]))
  done
  echo "$u $s"
}

# Prints "requests/s user-us-per-request system-us-per-request".
run_one() {  # server
  local s=$1 u0 s0 u1 s1 out n
  read -r u0 s0 <<<"$(ticks ${PIDS[$s]})"
  out=$(wrk -t2 -c"$CONNECTIONS" -d"${DURATION}s" "${URL[$s]}")
  read -r u1 s1 <<<"$(ticks ${PIDS[$s]})"
  n=$(echo "$out" | awk '/requests in/ {print $1}')
  echo "$out" | awk -v n="$n" -v u=$(((u1 - u0) * TICK_US)) -v k=$(((s1 - s0) * TICK_US)) -v d="$DURATION" \
    '/^Requests\/sec/ {printf "%.0f %.1f %.1f\n", $2, u / n, k / n}'
}

ORDER=(pellix nginx lighttpd lighttpd-nostat)
printf '%-6s %-16s %10s %10s %10s %8s\n' round server "r/s" "user us/r" "sys us/r" "vs nginx"
for round in $(seq 1 "$ROUNDS"); do
  declare -A RPS=()
  declare -A LINE=()
  for s in "${ORDER[@]}"; do
    read -r rps us ks <<<"$(run_one "$s")"
    RPS[$s]=$rps LINE[$s]="$rps $us $ks"
  done
  for s in pellix nginx lighttpd lighttpd-nostat; do
    read -r rps us ks <<<"${LINE[$s]}"
    printf '%-6s %-16s %10s %10s %10s %8s\n' "$round" "$s" "$rps" "$us" "$ks" "$(bench_ratio "$rps" "${RPS[nginx]}")"
  done
  ORDER=("${ORDER[@]:1}" "${ORDER[0]}")
done
