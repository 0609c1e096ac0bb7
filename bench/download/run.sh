#!/usr/bin/env bash
# Listing and download throughput of pellix side by side with nginx on
# loopback, over the same files, in one run:
#
#   1. POST /file/list of a folder of 1,000 files  vs  nginx JSON autoindex
#   2. GET /fd/... of a 4 KiB file (signed link)   vs  nginx static file
#   3. curl streams of a 1 GiB file, the servers alternating STREAM_RUNS (5)
#      times, medians compared (pellix RSS before, peak, after the last)
#   4. random 64 KiB ranges of the 1 GiB file      vs  nginx
#
# wrk runs with 64 connections and 2 threads. Run by hand from anywhere:
#
#   bench/download/run.sh
#
# Environment: PELLIX_BIN (a release pellix; built in build-bench-release when
# unset), DURATION (seconds per wrk run, default 10), CONNECTIONS (64), STREAM_RUNS (5),
# PELLIX_PORT / NGINX_PORT (18480 / 18481), KEEP=1 keeps the scratch folder.
#
# Both servers log only warnings and errors (nginx: access_log off; pellix:
# log level 1), so neither writes a line per request.
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../lib/servers.sh
source "$HERE/../lib/servers.sh"
DURATION=${DURATION:-10}
CONNECTIONS=${CONNECTIONS:-64}
PELLIX_PORT=${PELLIX_PORT:-18480}
NGINX_PORT=${NGINX_PORT:-18481}
BIG_MIB=1024

bench_need wrk:wrk
bench_pellix_bin
bench_setup

# ---- files ------------------------------------------------------------------
mkdir -p "$DATA/list"
for i in $(seq -w 1 1000); do printf 'file %s\n' "$i" >"$DATA/list/file-$i.txt"; done
head -c 4096 /dev/urandom >"$DATA/small.bin"
# A sparse file would let both servers skip the disk; write real blocks.
head -c $((BIG_MIB * 1024 * 1024)) /dev/urandom >"$DATA/big.bin"
BIG_SIZE=$(stat -c %s "$DATA/big.bin")
cat "$DATA/big.bin" >/dev/null  # page cache warm for both

# ---- the two servers, the folder mounted through the admin API -------------
bench_start_pellix
bench_start_nginx "" "" "location /list/ { autoindex on; autoindex_format json; }"
bench_wait_ready /preference /small.bin
bench_mount_data
SMALL_URL=$(bench_raw_url /bench/small.bin)
BIG_URL=$(bench_raw_url /bench/big.bin)
LISTED=$(bench_post /file/list '{"rpath":"/bench/list","password":""}' | jq '.data.list | length')
[[ "$LISTED" == 1000 ]] || { echo "pellix lists $LISTED entries, not 1000"; exit 1; }
[[ $(curl -s "$N/list/" | jq length) == 1000 ]] || { echo "nginx autoindex is not 1000 entries"; exit 1; }
cmp -s <(curl -s "$SMALL_URL") "$DATA/small.bin" || { echo "signed link does not give the file"; exit 1; }

# ---- measurements -------------------------------------------------------------
export BENCH_DIR=$HERE
wrkrun() {  # script url -> "rps p99 non2xx errors"
  local script=$1 url=$2
  wrk -t2 -c"$CONNECTIONS" -d"${DURATION}s" -s "$HERE/$script" "$url" | awk '/^RESULT/ {print $2, $3, $4, $5}'
}
ratio() { bench_ratio "$@"; }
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
# One stream is at the mercy of whatever else the machine does at that
# moment: alternate the two servers STREAM_RUNS times and compare medians.
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
NGINX_PIDS=$(bench_nginx_workers)
P_SPEEDS=() N_SPEEDS=()
for _ in $(seq 1 "${STREAM_RUNS:-5}"); do
  read -r bps P_RSS0 P_RSSMAX P_RSS1 <<<"$(stream "$BIG_URL" "$PELLIX_PID")"
  P_SPEEDS+=("$bps")
  # shellcheck disable=SC2086
  read -r bps N_RSS0 N_RSSMAX N_RSS1 <<<"$(stream "$N/big.bin" $NGINX_PIDS)"
  N_SPEEDS+=("$bps")
done
P_BPS=$(printf '%s\n' "${P_SPEEDS[@]}" | median)
N_BPS=$(printf '%s\n' "${N_SPEEDS[@]}" | median)

echo "load after:  $(cut -d' ' -f1-3 /proc/loadavg)"
echo
printf '%-26s %11s %9s %11s %9s %7s\n' "" "pellix r/s" "p99 ms" "nginx r/s" "p99 ms" "ratio"
printf '%s\n' "${ROWS[@]}"
printf '%-26s %11s %9s %11s %9s %7s\n' "1 GiB stream, median MiB/s" \
  "$(awk -v b="$P_BPS" 'BEGIN{printf "%.0f", b/1048576}')" "" \
  "$(awk -v b="$N_BPS" 'BEGIN{printf "%.0f", b/1048576}')" "" "$(ratio "$P_BPS" "$N_BPS")"
echo
echo "RSS during the 1 GiB stream (KiB): pellix before $P_RSS0, peak $P_RSSMAX, after $P_RSS1;" \
  "nginx workers before $N_RSS0, peak $N_RSSMAX, after $N_RSS1"
echo "goals: list, 4 KiB and ranges >= 1.00; stream >= 0.95; RSS flat"
