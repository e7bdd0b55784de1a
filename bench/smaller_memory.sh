#!/usr/bin/env bash
# Peak resident memory (/usr/bin/time -f %M, the whole vellumo-cli process) of one large photo
# re-encoded at quality 80 with each encoding, one job: the smaller encoding streams a
# baseline source as the standard one does, keeping only its packed coefficients for its
# Huffman tables. Without FILE..., two synthetic 24-megapixel photos (baseline and progressive)
# are made once under build-bench/samples-smaller.
#
#   bench/smaller_memory.sh [FILE...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELLUMO_BUILD_UI=OFF \
  -DVELLUMO_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_engine vellumo-cli >/dev/null
files=("$@")
if [ ${#files[@]} -eq 0 ]; then
  dir="$build/samples-smaller"
  [ -d "$dir" ] || "$build/bench/bench_engine" --make-samples "$dir" 2 --half-progressive >/dev/null
  files=("$dir"/*.jpg)
fi
cli="$build/cli/vellumo-cli"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
printf '%-34s %13s %13s %7s %9s %9s\n' photo "standard MB" "smaller MB" ratio "std s" "small s"
for f in "${files[@]}"; do
  declare -A kb seconds
  for enc in standard smaller; do
    rm -rf "$out/o"
    read -r kb[$enc] seconds[$enc] < <(/usr/bin/time -f '%M %U' "$cli" -q 80 --encoding "$enc" -j 1 -o "$out/o" "$f" \
      2>&1 >/dev/null | tail -n 1)
  done
  awk -v n="$(basename "$f")" -v s="${kb[standard]}" -v m="${kb[smaller]}" -v ts="${seconds[standard]}" \
    -v tm="${seconds[smaller]}" 'BEGIN { printf "%-34s %13.1f %13.1f %7.2f %9.2f %9.2f\n", n, s / 1024, m / 1024, m / s, ts, tm }'
done
