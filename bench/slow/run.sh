#!/usr/bin/env bash
# Slow clients, pellix side by side with nginx on loopback, in one run:
#
#   1. COUNT (5,000) downloads of a 1 GiB file, each read at 1 KiB/s
#   2. UPLOADS (1,000) bodies sent at 1 KiB/s to an address that takes a
#      body (pellix: the bench-only route POST /bench/upload, built with
#      -DPELLIX_BENCH=ON, which receives the body into a counting sink;
#      nginx: a location that answers 204 and reads the body away)
#
# while a fresh request for a 4 KiB file on a new connection is timed every
# 100 ms. Per server and part: how many started and when the last did, the
# fresh requests' p50 and p99, the most threads and the largest RSS seen
# (nginx: master and workers summed). Run by hand from anywhere:
#
#   bench/slow/run.sh
#
# Environment: PELLIX_BIN (a release pellix built with -DPELLIX_BENCH=ON;
# built in build-bench-release when unset), COUNT, UPLOADS, SECONDS_EACH
# (seconds per part and server, default 10), PELLIX_PORT / NGINX_PORT
# (18490 / 18491), KEEP=1 keeps the scratch folder.
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../lib/servers.sh
source "$HERE/../lib/servers.sh"
PELLIX_PORT=${PELLIX_PORT:-18490}
NGINX_PORT=${NGINX_PORT:-18491}
COUNT=${COUNT:-5000}
UPLOADS=${UPLOADS:-1000}
SECONDS_EACH=${SECONDS_EACH:-10}

bench_need g++:g++
bench_pellix_bin -DPELLIX_BENCH=ON
# Both servers and the client need a descriptor per connection (and the
# servers one per open file).
ulimit -n "$(ulimit -Hn)"
bench_setup
# One epoll loop for all slow clients: an asyncio client saturated before
# either server did.
g++ -O2 -std=c++20 -pthread "$HERE/slow_clients.cpp" -o "$WORK/slow_clients"
head -c 4096 /dev/urandom >"$DATA/small.bin"
truncate -s 1G "$DATA/big.bin"

bench_start_pellix
NGINX_CONNECTIONS=20000 NGINX_BACKLOG=4096 bench_start_nginx "worker_rlimit_nofile 20000;" "" \
  "location = /upload { client_max_body_size 0; return 204; }"
bench_wait_ready /preference /small.bin
bench_mount_data
BIG_URL=$(bench_raw_url /bench/big.bin)
SMALL_URL=$(bench_raw_url /bench/small.bin)
NGINX_PIDS="$(cat "$WORK/nginx/nginx.pid") $(bench_nginx_workers)"

slow() {  # mode port path fresh count pids
  "$WORK/slow_clients" --mode "$1" --port "$2" --path "$3" --fresh "$4" --count "$5" \
    --seconds "$SECONDS_EACH" --pids "$(echo "$6" | tr ' ' ',' | sed 's/,$//')"
}
path_of() { echo "/${1#http://*/}"; }

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
RESULTS=()
run() {  # label mode pellix-path nginx-path count
  local p n
  p=$(slow "$2" "$PELLIX_PORT" "$3" "$(path_of "$SMALL_URL")" "$5" "$PELLIX_PID")
  sleep 2  # the first part's connections close before the second starts
  n=$(slow "$2" "$NGINX_PORT" "$4" /small.bin "$5" "$NGINX_PIDS")
  sleep 2
  RESULTS+=("$1 pellix: $p" "$1 nginx:  $n")
}
run "$COUNT slow downloads" download "$(path_of "$BIG_URL")" /big.bin "$COUNT"
run "$UPLOADS slow uploads" upload /bench/upload /upload "$UPLOADS"
echo "load after:  $(cut -d' ' -f1-3 /proc/loadavg)"
echo
printf '%s\n' "${RESULTS[@]}"
echo
echo "goals: all started within 2 s; fresh p99 < 50 ms; pellix threads <= $((2 * $(nproc) + 4)); pellix RSS <= 2 x nginx's"
