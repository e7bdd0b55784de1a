#!/usr/bin/env bash
# How soon a run reports its first finished photo: the time from the start of vellumo-cli --json
# --jobs 2 to its first JSON line, as a share of the whole run (best of REPS). A scheduler that
# kills the run keeps what was reported, so the earlier the first line, the less a kill costs.
# Without DIR a folder is made once under build-bench/samples-first-line: the real photos of
# bench/make_photo_mix.sh (baseline, progressive with an ICC profile, some with camera EXIF)
# copied COPIES times (25: 303 photos, the size of folder a site operator reported) under new names, then its three 18- and 24-megapixel ones last in name
# order, where a run reporting in list order would hold every line back behind the large ones.
#
#   bench/cli_first_line.sh [DIR] [REPS] [COPIES]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELLUMO_BUILD_UI=OFF \
  -DVELLUMO_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target vellumo-cli >/dev/null
dir=${1:-}
reps=${2:-3}
copies=${3:-25}
if [ -z "$dir" ]; then
  dir="$build/samples-first-line-$copies"
  if [ ! -d "$dir" ]; then
    mix=$(mktemp -d)
    "$root/bench/make_photo_mix.sh" "$mix" >/dev/null
    mkdir -p "$dir"
    for ((c = 1; c <= copies; c++)); do
      for f in "$mix"/p*.jpg; do cp "$f" "$dir/$(printf 'c%02d-' "$c")$(basename "$f")"; done
    done
    cp "$mix"/z*.jpg "$dir/"
    rm -rf "$mix"
  fi
fi
cli="$build/cli/vellumo-cli"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

now() { date +%s.%N; }
# Prints "first whole" in seconds for one run.
run() {
  rm -rf "$out/o"
  local start
  start=$(now)
  "$cli" --json --jobs 2 -q 80 -o "$out/o" "$dir" 2>/dev/null | {
    IFS= read -r _ || true
    first=$(now)
    cat >/dev/null
    whole=$(now)
    awk -v s="$start" -v f="$first" -v w="$whole" 'BEGIN { printf "%.3f %.3f\n", f - s, w - s }'
  }
}

best=
for ((i = 0; i < reps; i++)); do
  read -r first whole < <(run)
  share=$(awk -v f="$first" -v w="$whole" 'BEGIN { printf "%.1f", 100 * f / w }')
  printf 'run %d: first line at %.2f s of %.2f s (%s %%)\n' "$((i + 1))" "$first" "$whole" "$share"
  if [ -z "$best" ] || awk -v a="$share" -v b="$best" 'BEGIN { exit !(a < b) }'; then
    best=$share; bestFirst=$first; bestWhole=$whole
  fi
done
count=$(find "$dir" -maxdepth 1 -iname '*.jp*g' | wc -l)
printf '%d photos, --jobs 2, best of %d: first --json line at %.2f s of %.2f s: %s %% of the run\n' \
  "$count" "$reps" "$bestFirst" "$bestWhole" "$best"
