#!/usr/bin/env bash
# Builds the fuzz target with clang (ASan + UBSan + libFuzzer) in its own folder and runs it for
# SECONDS (default 60), one job. Usage: scripts/fuzz.sh [SECONDS]
# Findings (crashing inputs) land in $FUZZ_BUILD_DIR/findings; the script then fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build_dir=${FUZZ_BUILD_DIR:-$root/build-fuzz}
clangxx=${FUZZ_CXX:-$(command -v clang++ || command -v clang++-14 || true)}
if [ -z "$clangxx" ]; then
  echo "fuzz.sh: clang is not installed (scripts/setup.sh installs it)" >&2
  exit 2
fi
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER="$clangxx" "${launcher[@]}" \
  -DVELLUMO_BUILD_FUZZ=ON -DVELLUMO_BUILD_UI=OFF -DVELLUMO_BUILD_TESTS=OFF -DVELLUMO_BUILD_BENCH=OFF >/dev/null
cmake --build "$build_dir" --target fuzz_engine --parallel "$(nproc)" >/dev/null

corpus=$build_dir/corpus   # grows from run to run
findings=$build_dir/findings
mkdir -p "$corpus" "$findings"
export TMPDIR=${TMPDIR:-/tmp}
# Every input is written to disk several times, each write flushed: on a RAM disk that is cheap.
if [ -z "${VELLUMO_FUZZ_WORK:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export VELLUMO_FUZZ_WORK=/dev/shm
fi
log=$build_dir/fuzz.log
# A finding stops the run with a non-zero status.
status=0
"$build_dir/fuzz/fuzz_engine" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len=65536 \
  -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" "$build_dir/fuzz/seeds" >"$log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  tail -n 80 "$log"
  echo "fuzz.sh: the fuzzer found a fault; the input is in $findings (full log: $log)" >&2
else
  grep -E '^(#[0-9]+[[:space:]]+(INITED|DONE)|Done [0-9]+ runs|stat::)' "$log"
fi
exit "$status"
