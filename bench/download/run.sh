#!/usr/bin/env bash
# Listing and download throughput of pellix side by side with nginx on
# loopback, over the same files, in one run:
#
#   1. POST /file/list of a folder of 1,000 files  vs  nginx JSON autoindex
#   2. GET /fd/... of a 4 KiB file (signed link)   vs  nginx static file
#   3. random 64 KiB ranges (4 KiB aligned) of the 1 GiB file  vs  nginx
#   4. curl streams of a 1 GiB file, the servers alternating STREAM_RUNS (5)
#      times, medians compared (pellix RSS before, peak, after the last)
#
# wrk runs with 64 connections and 2 threads; the servers alternate over
# loads 1-3 ROUNDS times, each wrk run noting the server's peak RSS. Run by
# hand from anywhere:
#
#   bench/download/run.sh
#
# Environment: PELLIX_BIN (a release pellix; built in build-bench-release when
# unset), DURATION (seconds per wrk run, default 5), ROUNDS (3), CONNECTIONS (64), STREAM_RUNS (5),
# PELLIX_PORT / NGINX_PORT (18480 / 18481), KEEP=1 keeps the scratch folder.
#
# Both servers log only warnings and errors (nginx: access_log off; pellix:
# log level 1), so neither writes a line per request.
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../lib/servers.sh
source "$HERE/../lib/servers.sh"
DURATION=${DURATION:-5}
ROUNDS=${ROUNDS:-3}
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
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"

# Samples without forking: bash builtins only, so the sampler costs both
# servers the same.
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
# Every wrk run also records the server's peak RSS (nginx: master and
# workers summed), sampled every 0.1 s while wrk runs.
with_peak_rss() {  # "pids" command... -> the command's line, then the peak KiB
  local pids=$1 peak=0; shift
  "$@" >"$WORK/out" &
  local cmd=$!
  while kill -0 "$cmd" 2>/dev/null; do
    # shellcheck disable=SC2086
    if rss_now $pids && ((RSS > peak)); then peak=$RSS; fi
    sleep 0.1
  done
  wait "$cmd"
  echo "$(cat "$WORK/out") $peak"
}
NGINX_ALL="$(cat "$WORK/nginx/nginx.pid") $(bench_nginx_workers)"
export LIST_RPATH=/bench/list LIST_TOKEN=$TOKEN RANGE_FILE_SIZE=$BIG_SIZE

# The servers alternate, ROUNDS times over the three loads: the machine's
# other work comes and goes, and a ratio means something only between runs
# made at nearly the same moment. Each round gives a ratio; the median counts.
ROWS=()
declare -A RES
NAMES=(list get ranges)
declare -A LABEL=([list]="list 1,000 files" [get]="GET 4 KiB (signed)" [ranges]="random 64 KiB ranges")
for r in $(seq 1 "$ROUNDS"); do
  RES[list:p:$r]=$(with_peak_rss "$PELLIX_PID" wrkrun list.lua "$P/file/list")
  RES[list:n:$r]=$(with_peak_rss "$NGINX_ALL" wrkrun get.lua "$N/list/")
  RES[get:p:$r]=$(with_peak_rss "$PELLIX_PID" wrkrun get.lua "$SMALL_URL")
  RES[get:n:$r]=$(with_peak_rss "$NGINX_ALL" wrkrun get.lua "$N/small.bin")
  RES[ranges:p:$r]=$(with_peak_rss "$PELLIX_PID" wrkrun ranges.lua "$BIG_URL")
  RES[ranges:n:$r]=$(with_peak_rss "$NGINX_ALL" wrkrun ranges.lua "$N/big.bin")
done
for name in "${NAMES[@]}"; do
  prps=() nrps=() ratios=() errs="" ppeak=0 npeak=0
  for r in $(seq 1 "$ROUNDS"); do
    read -r a ap ae as apk <<<"${RES[$name:p:$r]}"
    read -r b bp be bs bpk <<<"${RES[$name:n:$r]}"
    prps+=("$a") nrps+=("$b") ratios+=("$(ratio "$a" "$b")")
    errs+=" p:$ae/$as n:$be/$bs"
    if ((apk > ppeak)); then ppeak=$apk; fi
    if ((bpk > npeak)); then npeak=$bpk; fi
  done
  ROWS+=("$(printf '%-22s %11s %11s %7s  rounds %s; peak RSS KiB p:%s n:%s (%s); errors%s' "${LABEL[$name]}" \
    "$(printf '%s\n' "${prps[@]}" | median)" "$(printf '%s\n' "${nrps[@]}" | median)" \
    "$(printf '%s\n' "${ratios[@]}" | median)" "${ratios[*]}" "$ppeak" "$npeak" "$(ratio "$ppeak" "$npeak")" "$errs")")
done

cpu_now() {  # pids... -> user + system clock ticks spent so far, in $CPU
  CPU=0
  local pid stat rest
  for pid in "$@"; do
    read -r stat <"/proc/$pid/stat" || return 1
    rest=${stat##*) }  # fields from the third on; the name may hold spaces
    read -r -a f <<<"$rest"
    CPU=$((CPU + f[11] + f[12]))
  done
}
# One stream each, alternating, with the same RSS sampler during both. A
# single stream of 1 GiB lasts about half a second on loopback, so its
# speed swings with whatever else the two cores do at that moment; the
# server's CPU time per GiB does not, and it is what bounds the speed once
# the machine is busy. Both are reported.
stream() {  # url pids... -> "bytes/s before-KiB peak-KiB after-KiB cpu-ticks"
  local url=$1; shift
  rss_now "$@"; local before=$RSS peak=$RSS
  cpu_now "$@"; local cpu0=$CPU
  curl -s -o /dev/null -w '%{speed_download}' "$url" >"$WORK/speed" &
  local curl_pid=$!
  while kill -0 "$curl_pid" 2>/dev/null; do
    if rss_now "$@" && ((RSS > peak)); then peak=$RSS; fi
    sleep 0.1
  done
  wait "$curl_pid"
  rss_now "$@"
  cpu_now "$@"
  echo "$(cat "$WORK/speed") $before $peak $RSS $((CPU - cpu0))"
}
# One stream is at the mercy of whatever else the machine does at that
# moment: alternate the two servers STREAM_RUNS times and compare medians.
NGINX_PIDS=$(bench_nginx_workers)
P_SPEEDS=() N_SPEEDS=() P_TICKS=() N_TICKS=() S_RATIOS=()
for _ in $(seq 1 "${STREAM_RUNS:-5}"); do
  read -r pbps P_RSS0 P_RSSMAX P_RSS1 ticks <<<"$(stream "$BIG_URL" "$PELLIX_PID")"
  P_SPEEDS+=("$pbps") P_TICKS+=("$ticks")
  # shellcheck disable=SC2086
  read -r nbps N_RSS0 N_RSSMAX N_RSS1 ticks <<<"$(stream "$N/big.bin" $NGINX_PIDS)"
  N_SPEEDS+=("$nbps") N_TICKS+=("$ticks") S_RATIOS+=("$(ratio "$pbps" "$nbps")")
done
P_BPS=$(printf '%s\n' "${P_SPEEDS[@]}" | median)
N_BPS=$(printf '%s\n' "${N_SPEEDS[@]}" | median)
TICK_MS=$((1000 / $(getconf CLK_TCK)))
P_CPU=$(($(printf '%s\n' "${P_TICKS[@]}" | median) * TICK_MS))
N_CPU=$(($(printf '%s\n' "${N_TICKS[@]}" | median) * TICK_MS))

echo "load after:  $(cut -d' ' -f1-3 /proc/loadavg)"
echo
printf '%-22s %11s %11s %7s\n' "median of $ROUNDS" "pellix r/s" "nginx r/s" "ratio"
printf '%s\n' "${ROWS[@]}"
printf '%-22s %11s %11s %7s\n' "1 GiB stream, MiB/s" \
  "$(awk -v b="$P_BPS" 'BEGIN{printf "%.0f", b/1048576}')" \
  "$(awk -v b="$N_BPS" 'BEGIN{printf "%.0f", b/1048576}')" "$(ratio "$P_BPS" "$N_BPS")  rounds ${S_RATIOS[*]}"
printf '%-22s %11s %11s %7s\n' "  server CPU ms per GiB" "$P_CPU" "$N_CPU" "$(ratio "$N_CPU" "$P_CPU")"
echo
echo "RSS during the 1 GiB stream (KiB): pellix before $P_RSS0, peak $P_RSSMAX, after $P_RSS1;" \
  "nginx workers before $N_RSS0, peak $N_RSSMAX, after $N_RSS1"
echo "goals: list >= 1.50 and its peak RSS <= nginx's; 4 KiB and ranges >= 1.00; stream >= 0.95; RSS flat"
