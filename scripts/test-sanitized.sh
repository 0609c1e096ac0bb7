#!/usr/bin/env bash
# Usage: scripts/test-sanitized.sh address|thread [build|test]
#
# address: AddressSanitizer + UBSan, built into build-asan; runs the unit,
#   end-to-end and browser tests (the web client's own unit and dist checks
#   run only in the plain build). Undefined behaviour stops the process like a
#   memory error.
# thread: ThreadSanitizer, built into build-tsan; that build holds only the
#   tests of state shared between threads (the list in tests/CMakeLists.txt)
#   and the server they start.
#
# A report in a server's standard error fails the end-to-end test that
# started it; a report in a test binary fails that binary. Memory figures are
# not measured under either. Both build at -O1 with line tables only.
# With no step it installs what is needed, builds and tests; scripts/test.sh
# calls the two steps separately to time them.
set -euo pipefail
cd "$(dirname "$0")/.."

sanitizer=${1:-}
step=${2:-all}
case $sanitizer in
    address) dir=build-asan ;;
    thread) dir=build-tsan ;;
    *) echo "usage: $0 address|thread [build|test]" >&2; exit 2 ;;
esac

build() {
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPELLIX_SANITIZE="$sanitizer"
    cmake --build "$dir" -j "${PELLIX_JOBS:-$(nproc)}"
}

run_tests() {
    export ASAN_OPTIONS=detect_leaks=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    # Reports inside libraries that are not built with the sanitizer, and
    # only those, are suppressed (each with its reason in the file).
    export TSAN_OPTIONS="second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp"
    ctest --test-dir "$dir" --output-on-failure -j "${PELLIX_JOBS:-$(nproc)}"
}

case $step in
    build) build ;;
    test) run_tests ;;
    all) scripts/install-deps.sh && build && run_tests ;;
    *) echo "usage: $0 address|thread [build|test]" >&2; exit 2 ;;
esac
