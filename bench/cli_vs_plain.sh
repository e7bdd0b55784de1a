#!/usr/bin/env bash
# vellumo-cli as users run it, next to the plain whole-picture loop (bench_engine --plain-loop:
# decode whole with libjpeg, encode whole at quality 80, progressive for a progressive source,
# write), both as whole processes timed in turn by farm-bench, which prints wall, CPU and peak
# memory with the ratio taken pair by pair. The standard encoding, whose bytes are the plain
# loop's. Without DIR, bench/make_photo_mix.sh makes a folder from real photos once, under
# build-bench/photo-mix: baseline and progressive, with EXIF and profiles, the three largest
# last in name order.
#
#   bench/cli_vs_plain.sh [DIR] [RUNS]
#
# Prints, each as farm-bench reports it:
#   1. -q 80 --jobs 1 against the plain loop, the whole folder;
#   2. the same on the folder's progressive photos alone;
#   3. the same on its largest progressive photo alone (peak memory);
#   4. --jobs 2 against --jobs 1, the whole folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELLUMO_BUILD_UI=OFF \
  -DVELLUMO_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_engine vellumo-cli >/dev/null
dir=${1:-$build/photo-mix}
runs=${2:-5}
[ -d "$dir" ] || "$root/bench/make_photo_mix.sh" "$dir" >/dev/null
dir=$(cd "$dir" && pwd)
cli="$build/cli/vellumo-cli"
plain="$build/bench/bench_engine"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The progressive photos by their frame header, and the largest of them.
mkdir -p "$work/progressive" "$work/largest"
largest= largestPixels=0
for f in "$dir"/*.jpg "$dir"/*.jpeg; do
  [ -f "$f" ] || continue
  read -r interlace width height < <(identify -format '%[interlace] %w %h\n' "$f" 2>/dev/null | head -n 1) || continue
  [ "$interlace" = JPEG ] || continue
  ln -s "$f" "$work/progressive/"
  if [ $((width * height)) -gt "$largestPixels" ]; then largest=$f largestPixels=$((width * height)); fi
done
[ -n "$largest" ] && ln -s "$largest" "$work/largest/"

compare() {  # TITLE FOLDER
  echo "== $1: vellumo-cli -q 80 --jobs 1 --encoding standard / plain loop"
  farm-bench -n "$runs" --timeout 1800 --vs "$plain --plain-loop $2 $work/plain" -- \
    "$cli" -q 80 --jobs 1 --encoding standard -o "$work/cli" "$2"
  # The plain loop neither keeps an original whose result is not smaller nor carries a colour
  # profile over, so those files differ; every other result must be the same bytes.
  local differ=0 kept=0 profiled=0 f
  for f in "$work/cli"/*; do
    cmp -s "$f" "$work/plain/$(basename "$f")" && continue
    differ=$((differ + 1))
    if cmp -s "$f" "$2/$(basename "$f")"; then kept=$((kept + 1));
    elif [ -n "$(identify -format '%[profile:icc]' "$f" 2>/dev/null)" ]; then profiled=$((profiled + 1)); fi
  done
  echo "results: $differ differ from the plain loop's ($kept originals kept as not smaller, $profiled with a colour profile)"
  [ "$differ" -eq $((kept + profiled)) ] || echo "!! results differ from the plain loop's for another reason"
  rm -rf "$work/cli" "$work/plain"
}
compare "whole folder ($(ls "$dir" | wc -l) photos)" "$dir"
compare "progressive photos alone ($(ls "$work/progressive" | wc -l))" "$work/progressive"
[ -n "$largest" ] && compare "largest progressive photo ($(basename "$largest"), $largestPixels pixels)" "$work/largest"
echo "== whole folder: --jobs 2 / --jobs 1 (cores: $(nproc))"
farm-bench -n "$runs" --timeout 1800 --vs "$cli -q 80 --jobs 1 --encoding standard -o $work/one $dir" -- \
  "$cli" -q 80 --jobs 2 --encoding standard -o "$work/two" "$dir"
diff -r -q "$work/one" "$work/two" >/dev/null || echo "!! --jobs 2 wrote other bytes than --jobs 1"
