#!/usr/bin/env bash
# Bytes at equal look for our AVIF, WebP and JPEG against sharp's AVIF and WebP at its defaults,
# and the encode times. For each photo: sharp's result at its defaults; ours at a sweep of
# qualities; butteraugli's 3-norm (libjxl's butteraugli_main) and luma SSIM of every result
# against the source's pixels; then our bytes interpolated (log-linear) to sharp's score.
#
#   bench/formats_vs_sharp.sh SHARP_DIR WORK_DIR photo.jpg...
#
# SHARP_DIR: a scratch folder where `npm install sharp` was run (outside the repository).
# Needs butteraugli_main (apt-get install libjxl-devtools). THREADS (default nproc) is given to
# both encoders; BA_JOBS (default 2) butteraugli runs go at once (each takes 5 GB on 24 MP).
# The first lines of ours-avif.tsv name our AVIF settings.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
sharp=${1:?usage: formats_vs_sharp.sh SHARP_DIR WORK_DIR photo.jpg...}
work=${2:?usage}
shift 2
threads=${THREADS:-$(nproc)}
build="$root/build-bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELLUMO_BUILD_UI=OFF \
  -DVELLUMO_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_formats >/dev/null
bench="$build/bench/bench_formats"
mkdir -p "$work"

# SCORE_ONLY=1 keeps the encodes of an earlier run in WORK_DIR and only scores and tabulates.
# Photo by photo, ours then sharp's, so that both meet the same load on a shared machine; REPEAT
# (default 1) times each encode that many times and keeps the fastest, on both sides.
if [ -z "${SCORE_ONLY:-}" ]; then
  : >"$work/ours-avif.tsv"; : >"$work/ours-webp.tsv"; : >"$work/ours-jpeg.tsv"; : >"$work/sharp.tsv"
  for photo in "$@"; do
    "$bench" --out "$work" --threads "$threads" --repeat "${REPEAT:-1}" --formats avif \
      --qualities 40,50,60,70,80,90 "$photo" >>"$work/ours-avif.tsv"
    "$bench" --out "$work" --threads "$threads" --repeat "${REPEAT:-1}" --formats webp \
      --qualities 50,60,70,80,90,95 "$photo" >>"$work/ours-webp.tsv"
    "$bench" --out "$work" --threads "$threads" --formats jpeg --qualities 50,60,70,80,90,95 "$photo" >>"$work/ours-jpeg.tsv"
    REPEAT=${REPEAT:-1} NODE_PATH="$sharp/node_modules" node "$root/bench/sharp_formats.js" "$work" "$threads" "$photo" \
      >>"$work/sharp.tsv"
  done
fi

# Every result's butteraugli 3-norm and SSIM against its photo's source pixels; a score already
# in scores.tsv (from a run that stopped) is kept, and a run that failed (out of memory) is tried
# again next time.
export bench
touch "$work/scores.tsv"
awk -F'\t' '$2 != "" {print $1}' "$work/scores.tsv" | sort -u >"$work/scored.txt"
find "$work" -name "*.ppm" ! -name "*.src.ppm" | while read -r f; do
  grep -qxF "$(basename "$f" .ppm)" "$work/scored.txt" || echo "$f"
done | xargs -r -P "${BA_JOBS:-2}" -I{} sh -c '
  f={}; base=$(basename "$f" .ppm); stem=${base%%.*}; src=$(dirname "$f")/$stem.src.ppm
  ba=$(butteraugli_main "$src" "$f" --pnorm 3 2>/dev/null | sed -n "s/^3-norm: //p")
  [ -z "$ba" ] || printf "%s\t%s\t%s\n" "$base" "$ba" "$("$bench" --ssim "$src" "$f")"' >>"$work/scores.tsv"

python3 - "$work" <<'PY'
import csv, math, sys, collections
work = sys.argv[1]
scores = {}
for row in csv.reader(open(f"{work}/scores.tsv"), delimiter="\t"):
    if len(row) == 3 and row[1]: scores[row[0]] = (float(row[1]), float(row[2]))
ours = collections.defaultdict(list)  # (photo, format) -> [(quality, bytes, ms, ba, ssim)]
for fmt in ("avif", "webp", "jpeg"):
    for row in csv.reader(open(f"{work}/ours-{fmt}.tsv"), delimiter="\t"):
        if row[0].startswith("#") or row[0] == "photo": continue
        photo, f, q, b, ms, _ = row
        ba, ssim = scores[f"{photo}.{f}.q{q}"]
        ours[(photo, f)].append((int(q), int(b), float(ms), ba, ssim))
sharp = {}
for photo, f, b, ms in csv.reader(open(f"{work}/sharp.tsv"), delimiter="\t"):
    sharp[(photo, f.split("-")[1])] = (int(b), float(ms)) + scores[f"{photo}.{f}"]

def at(points, key, target, better_low):
    # Bytes (and ms of the nearer encode) at a score, log-linear between the two sweep points
    # around it; None outside the sweep.
    pts = sorted(points, key=lambda p: p[key])
    for a, b in zip(pts, pts[1:]):
        lo, hi = a[key], b[key]
        if lo <= target <= hi and hi > lo:
            t = (target - lo) / (hi - lo)
            by = math.exp(math.log(a[1]) + t * (math.log(b[1]) - math.log(a[1])))
            return by, (a if t < 0.5 else b)[2]
    return None, None

photos = sorted({p for p, _ in sharp})
print("| photo | MP | fmt | sharp KB (BA, SSIM) | ours/sharp bytes @BA | ours/sharp @SSIM | our JPEG/sharp @BA | ours ms / sharp ms |")
print("|---|---|---|---|---|---|---|---|")
ratios = collections.defaultdict(list)
for photo in photos:
    for f in ("avif", "webp"):
        sb, sms, sba, sssim = sharp[(photo, f)]
        ob, oms = at(ours[(photo, f)], 3, sba, True)
        os_, _ = at(ours[(photo, f)], 4, sssim, False)
        jb, _ = at(ours[(photo, "jpeg")], 3, sba, True)
        with open(f"{work}/{photo}.src.ppm", "rb") as src:
            src.readline(); w, h = map(int, src.readline().split())
        mp = f"{w * h / 1e6:.1f}"
        fmt = lambda v: f"{v:.2f}" if v else "n/a"
        r_ba = ob / sb if ob else None
        r_ss = os_ / sb if os_ else None
        r_j = jb / sb if jb else None
        r_t = oms / sms if oms else None
        for k, v in (("ba", r_ba), ("ssim", r_ss), ("jpeg", r_j), ("time", r_t)):
            if v: ratios[(f, k)].append(v)
        if ob and jb: ratios[(f, "vsjpeg")].append(ob / jb)
        print(f"| {photo} | {mp} | {f} | {sb/1024:.0f} ({sba:.2f}, {sssim:.4f}) | {fmt(r_ba)} | {fmt(r_ss)} | {fmt(r_j)} | {fmt(r_t)} |")
gm = lambda v: math.exp(sum(map(math.log, v)) / len(v)) if v else float("nan")
print()
print(open(f"{work}/ours-avif.tsv").readline().strip())
for f in ("avif", "webp"):
    print(f"{f}: geometric means over {len(ratios[(f,'ba')])} photos: ours/sharp bytes at equal butteraugli {gm(ratios[(f,'ba')]):.2f}, "
          f"at equal SSIM {gm(ratios[(f,'ssim')]):.2f}; ours/our JPEG at equal butteraugli {gm(ratios[(f,'vsjpeg')]):.2f}; "
          f"encode time ours/sharp {gm(ratios[(f,'time')]):.2f} (slowest photo {max(ratios[(f,'time')], default=float('nan')):.2f})")
PY
