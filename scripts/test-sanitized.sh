#!/usr/bin/env bash
# Builds with AddressSanitizer and UndefinedBehaviorSanitizer into
# build-asan and runs every test there (the web client's own unit and
# dist checks run only in the plain build; its browser tests drive the
# sanitized server). Undefined behaviour stops the process like a memory
# error, and a report in a server's standard error fails the end-to-end
# test that started it. Memory figures are not measured under the
# sanitizer. Takes about four times the plain build's time.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPELLIX_SANITIZE=ON
cmake --build build-asan
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-asan --output-on-failure -j2 -E '^web_(unit|dist_in_sync)$'
