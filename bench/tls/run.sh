#!/usr/bin/env bash
# HTTPS: pellix and nginx (two workers, sendfile on, its TLS defaults:
# session tickets on) side by side on loopback with the same certificates and
# files, the order alternating from round to round:
#
#   keepalive   4 KiB GET over kept-alive TLS connections (wrk -t1 -c64)
#   new         4 KiB GET, a new TLS connection each (wrk -t1 -c16,
#               Connection: close; wrk offers each new connection the
#               session of the last, so most of these handshakes resume)
#   full        the same from tls_connect: THREADS clients, full handshakes
#   resumed     tls_connect offering each connection its thread's last
#               session (tickets); the share resumed is printed beside it
#   ecdsa-*     full and resumed handshakes of a client that accepts only
#               ECDSA signatures, so both servers answer with the ECDSA
#               certificate (with ECDSA=1)
#   download    one 1 GiB download with curl (MB/s)
#
# Each line gives, per server, the figure and the server's CPU (user and
# kernel) per unit of work in brackets: microseconds per request or
# connection, milliseconds per GiB; then the ratio of the figures. The CPU
# figures hold still on a machine that others share; the rates do not.
# nginx 1.22 speaks TLS 1.2 alone unless told otherwise (NGINX_PROTOCOLS=
# "TLSv1.2 TLSv1.3" is what later versions do); pellix speaks 1.2 and 1.3, so
# every client here takes 1.3 from it. Run by hand:
#
#   PELLIX_BIN=build/pellix bench/tls/run.sh
#
# Environment: PELLIX_BIN, DURATION (6), ROUNDS (3), THREADS (16), ECDSA (1),
# NGINX_PROTOCOLS (nginx's ssl_protocols; its default when unset),
# WORKLOADS (a list of the names above; all by default), HOLD=1 (start the
# servers, print their pids and addresses, and wait: for profiling by hand),
# PELLIX_PORT / NGINX_PORT (18570 / 18571), KEEP=1 keeps the scratch folder.
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../lib/servers.sh
source "$HERE/../lib/servers.sh"
DURATION=${DURATION:-6}
ROUNDS=${ROUNDS:-3}
THREADS=${THREADS:-16}
ECDSA=${ECDSA:-1}
PELLIX_PORT=${PELLIX_PORT:-18570}
NGINX_PORT=${NGINX_PORT:-18571}

bench_need wrk:wrk g++:g++ /usr/include/openssl/ssl.h:libssl-dev
bench_pellix_bin
bench_setup

# ---- certificates, client, files ----------------------------------------------
openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj /CN=localhost -keyout "$WORK/rsa.key" \
  -out "$WORK/rsa.pem" 2>/dev/null
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 30 -subj /CN=localhost \
  -keyout "$WORK/ecdsa.key" -out "$WORK/ecdsa.pem" 2>/dev/null
chmod 644 "$WORK"/*.key
g++ -O2 -std=c++20 -o "$WORK/tls_connect" "$HERE/tls_connect.cpp" -lssl -lcrypto -pthread
head -c 4096 /dev/urandom >"$DATA/small.bin"
head -c $((1024 * 1024 * 1024)) /dev/urandom >"$DATA/big.bin"
cat "$DATA/big.bin" >/dev/null  # page cache warm for both
chmod -R a+rwX "$DATA"

# ---- servers ------------------------------------------------------------------
PELLIX_HTTPS=true
PELLIX_SERVER_EXTRA="ssl_cert_pem = $WORK/rsa.pem
ssl_key_pem = $WORK/rsa.key"
NGINX_CERTS="ssl_certificate $WORK/rsa.pem; ssl_certificate_key $WORK/rsa.key;"
[[ -n ${NGINX_PROTOCOLS:-} ]] && NGINX_CERTS+=" ssl_protocols $NGINX_PROTOCOLS;"
if [[ $ECDSA == 1 ]]; then
  PELLIX_SERVER_EXTRA+="
ssl_ecdsa_cert_pem = $WORK/ecdsa.pem
ssl_ecdsa_key_pem = $WORK/ecdsa.key"
  NGINX_CERTS+=" ssl_certificate $WORK/ecdsa.pem; ssl_certificate_key $WORK/ecdsa.key;"
fi
bench_start_pellix
NGINX_SSL=1 bench_start_nginx "" "" "$NGINX_CERTS location / { }"
P=https://127.0.0.1:$PELLIX_PORT
N=https://127.0.0.1:$NGINX_PORT
export CURL_HOME=$WORK  # the helpers' curl takes the self-signed certificates
echo insecure >"$WORK/.curlrc"
bench_wait_ready /preference /small.bin
bench_mount_data
SMALL_URL=$(bench_raw_url /bench/small.bin)
BIG_URL=$(bench_raw_url /bench/big.bin)
cmp -s <(curl -s "$SMALL_URL") "$DATA/small.bin" || { echo "pellix's signed link does not give the file"; exit 1; }
declare -A SMALL=([pellix]=$SMALL_URL [nginx]=$N/small.bin)
declare -A BIG=([pellix]=$BIG_URL [nginx]=$N/big.bin)
declare -A PORT=([pellix]=$PELLIX_PORT [nginx]=$NGINX_PORT)
declare -A PIDS=([pellix]=$PELLIX_PID [nginx]="$(bench_nginx_workers)")
TICK_US=$((1000000 / $(getconf CLK_TCK)))

# HOLD=1: only serve, for profiling by hand (perf record -g -p PID).
if [[ ${HOLD:-0} == 1 ]]; then
  echo "pellix $PELLIX_PID ${SMALL[pellix]} ${BIG[pellix]}"
  echo "nginx $(bench_nginx_workers) ${SMALL[nginx]} ${BIG[nginx]}"
  echo "client $WORK/tls_connect"
  sleep infinity
fi

# ---- measurements -------------------------------------------------------------
wrk_rps() { wrk "$@" | awk '/^Requests\/sec/ {printf "%.0f", $2}'; }
connect_rate() {  # server new|reuse [sigalgs] -> "rate resumed-share"
  local s=$1 url=${SMALL[$1]} rate share failed
  local path=/${url#https://*/}
  read -r rate share failed <<<"$("$WORK/tls_connect" 127.0.0.1 "${PORT[$s]}" "$path" "$THREADS" "$DURATION" "$2" ${3:-})"
  ((failed == 0)) || echo "$s: $failed connections failed" >&2
  echo "$rate $share"
}
measure_figure() {  # workload server -> "figure [extra]"
  local w=$1 s=$2
  case $w in
    keepalive) wrk_rps -t1 -c64 -d"${DURATION}s" "${SMALL[$s]}" ;;
    new) wrk_rps -t1 -c16 -d"${DURATION}s" -H "Connection: close" "${SMALL[$s]}" ;;
    full) connect_rate "$s" new ;;
    resumed) connect_rate "$s" reuse ;;
    ecdsa-full) connect_rate "$s" new ECDSA+SHA256 ;;
    ecdsa-resumed) connect_rate "$s" reuse ECDSA+SHA256 ;;
    download) curl -sk -o /dev/null -w '%{speed_download} %{time_total}' "${BIG[$s]}" |
      awk '{printf "%.0f %.3f", $1 / 1e6, $2}' ;;
  esac
}
measure() {  # workload server -> "figure (server CPU per unit)"
  local w=$1 s=$2 t0 t1 out figure cpu
  t0=$(bench_cpu_ticks ${PIDS[$s]})
  out=$(measure_figure "$w" "$s")
  t1=$(bench_cpu_ticks ${PIDS[$s]})
  read -r figure extra <<<"$out"
  if [[ $w == download ]]; then  # ms per GiB
    cpu=$(awk -v t=$(((t1 - t0) * TICK_US)) 'BEGIN { printf "%.0fms", t / 1000 }')
    echo "$figure ($cpu)"
  else  # us per request or connection
    cpu=$(awk -v t=$(((t1 - t0) * TICK_US)) -v r="$figure" -v d="$DURATION" \
      'BEGIN { if (r > 0) printf "%.0fus", t / (r * d); else print "-" }')
    if [[ $w == *resumed ]]; then echo "$figure ($cpu, ${extra} resumed)"; else echo "$figure ($cpu)"; fi
  fi
}

if [[ -n ${WORKLOADS:-} ]]; then
  read -r -a WORKLOADS <<<"$WORKLOADS"
elif [[ $ECDSA == 1 ]]; then
  WORKLOADS=(keepalive new full resumed ecdsa-full ecdsa-resumed download)
else
  WORKLOADS=(keepalive new full resumed download)
fi
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores; THREADS=$THREADS DURATION=${DURATION}s"
printf '%-6s %-14s %28s %28s %7s\n' round workload pellix nginx ratio
ORDER=(pellix nginx)
for round in $(seq 1 "$ROUNDS"); do
  for w in "${WORKLOADS[@]}"; do
    declare -A GOT=()
    for s in "${ORDER[@]}"; do GOT[$s]=$(measure "$w" "$s"); done
    printf '%-6s %-14s %28s %28s %7s\n' "$round" "$w" "${GOT[pellix]}" "${GOT[nginx]}" \
      "$(bench_ratio "${GOT[pellix]%% *}" "${GOT[nginx]%% *}")"
  done
  ORDER=("${ORDER[1]}" "${ORDER[0]}")
done
