#!/usr/bin/env bash
# Peak resident memory of vellumo-cli itself (/usr/bin/time -f %M, whole process) over a folder
# of 24-megapixel photos, half of them progressive, with --jobs 8 under a --memory budget, with
# --jobs 8 alone and with --jobs 1. Without DIR, eight photos are made once under
# build-bench/samples-mem.
#
#   bench/cli_memory.sh [DIR] [BUDGET_MB]   (default budget 300)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELLUMO_BUILD_UI=OFF \
  -DVELLUMO_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_engine vellumo-cli >/dev/null
dir=${1:-}
budget=${2:-300}
if [ -z "$dir" ]; then
  dir="$build/samples-mem"
  [ -d "$dir" ] || "$build/bench/bench_engine" --make-samples "$dir" 8 --half-progressive >/dev/null
fi
cli="$build/cli/vellumo-cli"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

for args in "--jobs 8 --memory $budget" "--jobs 8" "--jobs 1"; do
  rm -rf "$out/o"
  # shellcheck disable=SC2086
  figures=$(/usr/bin/time -f '%M %e' "$cli" -q 80 $args -o "$out/o" "$dir" 2>&1 >/dev/null | tail -n 1)
  read -r kb seconds <<<"$figures"
  printf '%-22s peak %4d MB, %6.1f s\n' "$args" "$((kb / 1024))" "$seconds"
done
