#!/usr/bin/env bash
# The test command (what CI runs). Installs what is needed, then runs these
# stages, stopping at the first that fails:
#   plain    Release build in build/: every test, the web client's included;
#   fuzz     the libFuzzer targets built with clang in build-fuzz, each run
#            briefly on its seed corpus (scripts/fuzz-smoke.sh);
#   thread   ThreadSanitizer build in build-tsan: the tests of state shared
#            between threads (listed in tests/CMakeLists.txt);
#   address  AddressSanitizer + UBSan build in build-asan: the unit,
#            end-to-end and browser tests.
# At the end (failed or not) it prints each stage's wall-clock and CPU time
# and the machine's load, since a busy machine stretches the wall clock.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${PELLIX_JOBS:-$(nproc)}
times=()

# CPU milliseconds (user + system) of every child process ended so far, into cpu:
# unlike the wall clock, little changed by other work on the machine. The
# builtin runs in this shell (a command substitution would ask a subshell).
cpu_file=$(mktemp)
children_cpu() {
    times >"$cpu_file"
    cpu=$(sed -n 2p "$cpu_file" | tr 'ms' '  ' | awk '{printf "%d", ($1 * 60 + $2 + $3 * 60 + $4) * 1000}')
}

# stage <name> <command...>: runs the command and notes its time.
stage() {
    local name=$1 start=$SECONDS before rc=0
    children_cpu
    before=$cpu
    shift
    echo "==> $name" >&2
    "$@" || rc=$?
    children_cpu
    times+=("$(printf '%-14s %6d s %7d s%s' "$name" $((SECONDS - start)) $(((cpu - before) / 1000)) \
        "$([ $rc = 0 ] || echo "  FAILED ($rc)")")")
    return $rc
}

report() {
    children_cpu
    rm -f "$cpu_file"
    echo
    echo "stage            wall      cpu"
    printf '%s\n' "${times[@]}"
    printf '%-14s %6d s %7d s\n' total $SECONDS $((cpu / 1000))
    echo "load average:$(uptime | sed 's/.*load average://')"
}
trap report EXIT
# Interrupted (a CI time limit, ^C), it still tells how far it came.
trap 'exit 130' INT
trap 'exit 143' TERM

# Commands of a stage run with errexit off (they are tested by ||), hence &&.
build_plain() {
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release &&
        cmake --build build -j "$jobs"
}

stage deps scripts/install-deps.sh
stage "plain build" build_plain
stage "plain tests" ctest --test-dir build --output-on-failure -j "$jobs"
stage fuzz bash scripts/fuzz-smoke.sh
# The smaller sanitized build first, so its findings come sooner.
stage "thread build" scripts/test-sanitized.sh thread build
stage "thread tests" scripts/test-sanitized.sh thread test
stage "address build" scripts/test-sanitized.sh address build
stage "address tests" scripts/test-sanitized.sh address test
