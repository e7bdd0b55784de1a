#!/usr/bin/env bash
# Times vellumo-cli itself over a folder of photos with --jobs 1 and --jobs 2 (whole processes,
# best of REPS each, alternating) and prints the wall-time ratio. Without DIR, a mix is made once
# under build-bench/samples-mix: six 6-megapixel photos and two of 24 megapixels last in name
# order, baseline and progressive; a run that took files in name order would finish on the
# large ones with one worker idle.
#
#   bench/cli_jobs.sh [DIR] [REPS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELLUMO_BUILD_UI=OFF \
  -DVELLUMO_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_engine vellumo-cli >/dev/null
dir=${1:-}
reps=${2:-3}
if [ -z "$dir" ]; then
  dir="$build/samples-mix"
  [ -d "$dir" ] || "$build/bench/bench_engine" --make-mix "$dir" >/dev/null
fi
cli="$build/cli/vellumo-cli"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# Wall seconds of one run.
run() {
  rm -rf "$out/o"
  local start end
  start=$(date +%s.%N)
  "$cli" -q 80 --jobs "$1" -o "$out/o" "$dir" >/dev/null
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}

best1=; best2=
for ((i = 0; i < reps; i++)); do
  t1=$(run 1); t2=$(run 2)
  best1=$(awk -v a="$t1" -v b="${best1:-$t1}" 'BEGIN { print (a < b ? a : b) }')
  best2=$(awk -v a="$t2" -v b="${best2:-$t2}" 'BEGIN { print (a < b ? a : b) }')
  printf 'run %d: --jobs 1 %.2f s, --jobs 2 %.2f s\n' "$((i + 1))" "$t1" "$t2"
done
count=$(find "$dir" -maxdepth 1 -iname '*.jp*g' | wc -l)
printf '%d photos, best of %d: --jobs 1 %.2f s, --jobs 2 %.2f s, ratio %.2f (cores: %d)\n' \
  "$count" "$reps" "$best1" "$best2" "$(awk -v a="$best2" -v b="$best1" 'BEGIN { print a / b }')" "$(nproc)"
