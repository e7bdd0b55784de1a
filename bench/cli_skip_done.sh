#!/usr/bin/env bash
# Times vellumo-cli --skip-done over COUNT photos: a first run, then a second over the same,
# unchanged photos, which should only check its journal. Also times the first run without
# --skip-done, to show what keeping the journal costs. Without DIR, COUNT photos of about
# 2.7 megapixels are made once under build-bench/samples-skip (copies of four pictures).
#
#   bench/cli_skip_done.sh [DIR] [COUNT]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELLUMO_BUILD_UI=OFF \
  -DVELLUMO_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_engine vellumo-cli >/dev/null
cli="$build/cli/vellumo-cli"
dir=${1:-}
count=${2:-1000}
if [ -z "$dir" ]; then
  dir="$build/samples-skip-$count"
  if [ ! -d "$dir" ]; then
    big="$build/samples-skip-big"
    [ -d "$big" ] || "$build/bench/bench_engine" --make-samples "$big" 4 >/dev/null
    small=$(mktemp -d)
    "$cli" -q 92 --max-width 2000 -o "$small" "$big" >/dev/null
    mkdir -p "$dir.part"
    smalls=("$small"/*.jpg)
    for ((i = 0; i < count; i++)); do
      cp "${smalls[i % ${#smalls[@]}]}" "$(printf '%s/photo_%05d.jpg' "$dir.part" "$i")"
    done
    rm -rf "$small"
    mv "$dir.part" "$dir"
  fi
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# Wall seconds of one run of vellumo-cli with the given arguments.
timed() {
  local start end
  start=$(date +%s.%N)
  "$cli" "$@" >/dev/null
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}

plain=$(timed -q 80 -o "$out/plain" --manifest images.json "$dir")
first=$(timed --skip-done -q 80 -o "$out/o" --manifest images.json "$dir")
second=$(timed --skip-done -q 80 -o "$out/o" --manifest images.json "$dir")
cmp -s "$out/plain/images.json" "$out/o/images.json" || { echo "manifests differ" >&2; exit 1; }
photos=$(find "$dir" -maxdepth 1 -iname '*.jp*g' | wc -l)
printf '%d photos: without --skip-done %.2f s; with it, first run %.2f s, second run %.3f s = %.2f %% of the first (cores: %d)\n' \
  "$photos" "$plain" "$first" "$second" "$(awk -v a="$second" -v b="$first" 'BEGIN { print 100 * a / b }')" "$(nproc)"
