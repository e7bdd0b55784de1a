#!/usr/bin/env bash
# Builds the benchmarks in release mode and runs the engine benchmark over DIR's JPEGs.
# Without DIR, synthetic 24-megapixel photos are made once under build-bench/samples.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELLUMO_BUILD_UI=OFF \
  -DVELLUMO_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_engine >/dev/null
dir=${1:-}
if [ -z "$dir" ]; then
  dir="$build/samples"
  [ -d "$dir" ] || "$build/bench/bench_engine" --make-samples "$dir" 4
fi
"$build/bench/bench_engine" "$dir" "${@:2}"
