#!/usr/bin/env bash
# Slow clients, pellix side by side with nginx on loopback, in one run:
#
#   1. COUNT (5,000) downloads of a 1 GiB file, each read at 1 KiB/s
#   2. UPLOADS (1,000) bodies sent at 1 KiB/s to an address that takes a
#      body (pellix: the bench-only route POST /bench/upload, built with
#      -DPELLIX_BENCH=ON, which receives the body into a counting sink;
#      nginx: a location that answers 204 and reads the body away)
#   3. all at once, none signed in: EXPECTS (1,100) sign-in bodies announced
#      with Expect: 100-continue and sent a byte every 5 s, RANGES (1,100)
#      multi-range GETs of the largest file of the web client that never
#      read, SILENT (20,000) connections that send nothing, BODIES (2,000)
#      sign-in bodies of 100 KB sent at 1 KiB/s, and CHUNKEXT (100) chunked
#      bodies whose first chunk line is an endless extension (nginx: the
#      same against its /upload and a 1 GiB file); afterwards, the files
#      pellix left in its temporary directory (its TMPDIR is a folder of
#      the scratch folder) and how many connections each server ended
#
# while a fresh request for a 4 KiB file on a new connection is timed every
# 100 ms. Per server and part: how many started and when the last did, the
# fresh requests' p50 and p99, the most threads and the largest RSS seen
# (nginx: master and workers summed), and the processor time each server
# used (the steadier figure on a busy machine). Run by hand from anywhere:
#
#   bench/slow/run.sh
#
# Environment: PELLIX_BIN (a release pellix built with -DPELLIX_BENCH=ON;
# built in build-bench-release when unset), COUNT, UPLOADS, SECONDS_EACH
# (seconds per part and server, default 10), PELLIX_PORT / NGINX_PORT
# (18490 / 18491), KEEP=1 keeps the scratch folder, PARTS (123) the parts
# to run, EXPECTS, RANGES, SILENT, BODIES and CHUNKEXT the third part's
# counts.
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../lib/servers.sh
source "$HERE/../lib/servers.sh"
PELLIX_PORT=${PELLIX_PORT:-18490}
NGINX_PORT=${NGINX_PORT:-18491}
COUNT=${COUNT:-5000}
UPLOADS=${UPLOADS:-1000}
EXPECTS=${EXPECTS:-1100}
RANGES=${RANGES:-1100}
SILENT=${SILENT:-20000}
BODIES=${BODIES:-2000}
CHUNKEXT=${CHUNKEXT:-100}
PARTS=${PARTS:-123}  # which of the parts to run
SECONDS_EACH=${SECONDS_EACH:-10}

bench_need g++:g++
bench_pellix_bin -DPELLIX_BENCH=ON
# Both servers and the client need a descriptor per connection (and the
# servers one per open file); the third part opens about 25,000 at once.
ulimit -n 200000 2>/dev/null || ulimit -n "$(ulimit -Hn)"
bench_setup
# One epoll loop for all slow clients: an asyncio client saturated before
# either server did.
g++ -O2 -std=c++20 -pthread "$HERE/slow_clients.cpp" -o "$WORK/slow_clients"
head -c 4096 /dev/urandom >"$DATA/small.bin"
truncate -s 1G "$DATA/big.bin"

mkdir -p "$WORK/pellix/tmp"
TMPDIR=$WORK/pellix/tmp bench_start_pellix
NGINX_CONNECTIONS=50000 NGINX_BACKLOG=4096 bench_start_nginx "worker_rlimit_nofile 100000;" "" \
  "location = /upload { client_max_body_size 0; return 204; }"
bench_wait_ready /preference /small.bin
bench_mount_data
BIG_URL=$(bench_raw_url /bench/big.bin)
SMALL_URL=$(bench_raw_url /bench/small.bin)
NGINX_PIDS="$(cat "$WORK/nginx/nginx.pid") $(bench_nginx_workers)"

slow() {  # mode port path fresh count pids [options...]
  "$WORK/slow_clients" --mode "$1" --port "$2" --path "$3" --fresh "$4" --count "$5" \
    --seconds "$SECONDS_EACH" --pids "$(echo "$6" | tr ' ' ',' | sed 's/,$//')" "${@:7}"
}
# The largest script or style sheet the start page names.
largest_client_file() {
  local best="" size=0 path n
  for path in $(curl -sf "$P/" | grep -o '/dist/[^"]*\.\(js\|css\)' | sort -u); do
    n=$(curl -sfI "$P$path" | tr -d '\r' | awk 'tolower($1) == "content-length:" { print $2 }')
    if [ "${n:-0}" -gt "$size" ]; then best=$path size=$n; fi
  done
  echo "$best"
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
if [[ $PARTS == *1* ]]; then run "$COUNT slow downloads" download "$(path_of "$BIG_URL")" /big.bin "$COUNT"; fi
if [[ $PARTS == *2* ]]; then run "$UPLOADS slow uploads" upload /bench/upload /upload "$UPLOADS"; fi

if [[ $PARTS == *3* ]]; then
CLIENT_FILE=$(largest_client_file)
MIXED=(--expect "$EXPECTS" --ranges "$RANGES" --silent "$SILENT" --bodies "$BODIES" --chunkext "$CHUNKEXT"
  --start-limit 30)
p=$(slow mixed "$PELLIX_PORT" "${CLIENT_FILE:-$(path_of "$BIG_URL")}" "$(path_of "$SMALL_URL")" 0 "$PELLIX_PID" \
  --login /admin/login "${MIXED[@]}")
sleep 3  # the connections close, the bodies' files with them
left=$(find "$WORK/pellix/tmp" -mindepth 1 | wc -l)
n=$(slow mixed "$NGINX_PORT" /big.bin /small.bin 0 "$NGINX_PIDS" --login /upload "${MIXED[@]}")
RESULTS+=("all at once pellix: $p temp_files_left=$left (${CLIENT_FILE:-big.bin})" "all at once nginx:  $n")
fi
echo "load after:  $(cut -d' ' -f1-3 /proc/loadavg)"
echo
printf '%s\n' "${RESULTS[@]}"
echo
echo "goals: all started within 2 s; fresh p99 < 50 ms; pellix threads <= $((2 * $(nproc) + 4)); pellix RSS <= 2 x nginx's"
echo "       all at once: fresh p99 < 50 ms; pellix threads <= $((2 * $(nproc) + 4)) (io_uring workers counted here); RSS < 256 MB; temp_files_left=0"
