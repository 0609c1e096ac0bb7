#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang into build-fuzz and runs
# each one briefly on its seed corpus; fails on any crash, leak, undefined
# behaviour or broken property. FUZZ_SECONDS sets the time per target.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${FUZZ_SECONDS:-10}"
# Stack traces with function names, where LLVM's symbolizer is installed.
if command -v llvm-symbolizer >/dev/null; then export ASAN_SYMBOLIZER_PATH="$(command -v llvm-symbolizer)"; fi

CC=clang-16 CXX=clang++-16 cmake -S . -B build-fuzz -G Ninja -DPELLIX_FUZZ=ON -DBUILD_TESTING=OFF \
  -DCMAKE_BUILD_TYPE=Fuzz -DCMAKE_CXX_FLAGS_FUZZ="-O1 -gline-tables-only" >/dev/null
cmake --build build-fuzz --target fuzz -j2

# New inputs go to a scratch folder, so the corpus in the repository stays
# as checked in; an input that fails is kept in build-fuzz/artifacts.
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p build-fuzz/artifacts
failed=()
run() {
  local t="$1"
  mkdir -p "$scratch/$t"
  if ! build-fuzz/fuzz/fuzz_"$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 \
       -artifact_prefix="build-fuzz/artifacts/$t-" "$scratch/$t" "fuzz/corpus/$t" >"$scratch/$t.log" 2>&1; then
    echo "fuzz: $t failed" >&2
    tail -n 40 "$scratch/$t.log" >&2
    return 1
  fi
  echo "fuzz: $t ok ($(grep -c '' "$scratch/$t.log") log lines)"
}
# Two targets at a time.
targets=()
for src in fuzz/*.cpp; do targets+=("$(basename "$src" .cpp)"); done
for ((i = 0; i < ${#targets[@]}; i += 2)); do
  pids=()
  for t in "${targets[@]:i:2}"; do
    run "$t" & pids+=("$!:$t")
  done
  for p in "${pids[@]}"; do
    wait "${p%%:*}" || failed+=("${p#*:}")
  done
done
if ((${#failed[@]})); then
  echo "fuzz: failing targets: ${failed[*]}" >&2
  exit 1
fi
