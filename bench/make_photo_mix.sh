#!/usr/bin/env bash
# Makes a folder of photos as a web editor's folder holds them, from the real photos of the
# mate-backgrounds package: the twelve at their own size (every third re-saved progressive, as
# "save for web" exports are, with an RGB profile), then three large ones last in name order:
# an 18-megapixel progressive 4:2:0, a 24-megapixel progressive 4:2:2 and a 24-megapixel
# baseline, each with a little sensor-like noise so they are not smoother than camera pictures.
# Needs ImageMagick (convert).
#
#   bench/make_photo_mix.sh DIR
set -euo pipefail
dir=${1:?usage: make_photo_mix.sh DIR}
src=/usr/share/backgrounds/mate/nature
[ -d "$src" ] || { echo "needs the mate-backgrounds package ($src)" >&2; exit 1; }
icc=/usr/share/color/icc/ghostscript/srgb.icc
mkdir -p "$dir"
n=0
for f in "$src"/*.jpg; do
  n=$((n + 1))
  name=$(printf 'p%02d-%s' "$n" "$(basename "$f")")
  if [ $((n % 3)) -eq 0 ]; then
    profile=()
    [ -f "$icc" ] && profile=(-profile "$icc")
    convert "$f" "${profile[@]}" -quality 90 -interlace Plane "$dir/$name"
  else
    cp "$f" "$dir/$name"
  fi
done
big() {  # NAME WIDTH HEIGHT SAMPLING INTERLACE SOURCE
  convert "$src/$6" -resize "$2x$3!" -attenuate 0.4 +noise Gaussian -quality 92 \
    -sampling-factor "$4" -interlace "$5" "$dir/$1"
}
big z1-progressive-18mp.jpg 5200 3464 2x2 Plane TwoWings.jpg
big z2-progressive-24mp.jpg 6000 4000 2x1 Plane Wood.jpg
big z3-baseline-24mp.jpg 6000 4000 2x2 None LadyBird.jpg
ls -l "$dir"
