#!/usr/bin/env python3
"""Bytes at equal look: the smaller encoder against the standard one and the peers.

For each photo of a folder (bench_quality --make-photos makes a synthetic set) the source is
decoded once with djpeg: the reference. Each encoder makes a curve of encodes over qualities:
  standard   the engine, plain libjpeg (what Vellumo writes with --encoding standard)
  smaller    the engine's smaller encoder (the default)
  cjpeg      cjpeg -optimize (-progressive for progressive sources; a profile only from a PHOTO.icc beside it)
  sharp-moz  sharp with mozjpeg's defaults (trellis, deringing, scan search, progressive, table 3)
  sharp-trellis  sharp with trellis and the standard tables (progressive as the source)
Every encode (qualities 20..97) is compared with the reference by butteraugli_main (max and 3-norm) and by luma
SSIM (the engine's). At the values the standard encode reaches at qualities 60, 70, 80 and 90
the bytes of each encoder are read off its curve (log of the bytes linear in the metric between
neighbouring qualities) and divided by the standard's. Printed: per photo and anchor, then
geometric means per encoder and metric, per kind of photo, the butteraugli max of the smaller
encoder against the standard's at the same quality setting, its look under each metric at the
same setting (what "quality N looks as the standard's N" is checked by), and processor time at
quality 80. The engine's encoders keep the source's colour profile and the peers, fed pixels, write
none, so the summary is printed a second time with the profile's bytes taken off the engine's.

  bench/smaller_quality.py PHOTOS_DIR --build BUILD --sharp SHARP_DIR [--jobs N] [--work DIR]
      [--json OUT.json] [--reuse EARLIER.json[,MORE.json] --encoders smaller [--only]]   (some again)
  bench/smaller_quality.py PHOTOS_DIR --build BUILD --sharp SHARP_DIR --cpu   (processor time alone)

BUILD holds bench/bench_quality (a Release build); SHARP_DIR a folder where `npm install sharp`
was run. Needs djpeg and cjpeg (libjpeg-turbo-progs), butteraugli_main (libjxl-devtools), node.
"""

import argparse
import concurrent.futures as futures
import json
import math
import os
import subprocess
import sys
import threading

QUALITIES = [20, 35, 50, 60, 65, 70, 75, 80, 85, 90, 94, 97]
ANCHORS = [60, 70, 80, 90]
ENCODERS = ["standard", "smaller", "cjpeg", "sharp-moz", "sharp-trellis"]
METRICS = ["b3norm", "bmax", "ssim"]  # butteraugli: lower is better; SSIM: higher


def is_progressive(path, known={}):
    """Whether the JPEG's frame is progressive (SOF2): read from the file, not its name."""
    if path not in known:
        with open(path, "rb") as f:
            data = f.read()
        i, found = 2, False
        while i + 4 <= len(data) and data[i] == 0xFF:
            marker = data[i + 1]
            if marker in (0xC0, 0xC1, 0xC2, 0xC3):
                found = marker == 0xC2
                break
            i += 2 + int.from_bytes(data[i + 2:i + 4], "big")
        known[path] = found
    return known[path]


def kind_of(photo, a, results):
    """flat or textured (the synthetic set says so in its names; a real photo counts as flat when the
    standard encode at q80 takes under 0.6 bits a pixel), and baseline or progressive."""
    src = os.path.join(a.photos, photo + ".jpg")
    texture = photo.split("-")[0]
    if texture not in ("flat", "textured"):
        with open(os.path.join(a.work, photo + ".ppm"), "rb") as f:
            w, h = map(int, f.read(64).split()[1:3])
        texture = "flat" if results[photo]["standard"][80]["bytes"] * 8 < 0.6 * w * h else "textured"
    return texture + ("/progressive" if is_progressive(src) else "/baseline")


def run(cmd, env=None):
    out = subprocess.run(cmd, check=True, capture_output=True, text=True, env=env)
    return out.stdout


class Budget:
    """Megapixels in flight: butteraugli takes about 250 bytes a pixel."""

    def __init__(self, total):
        self.total, self.used, self.cond = total, 0.0, threading.Condition()

    def take(self, amount):
        amount = min(amount, self.total)
        with self.cond:
            self.cond.wait_for(lambda: self.used + amount <= self.total)
            self.used += amount
        return amount

    def give(self, amount):
        with self.cond:
            self.used -= amount
            self.cond.notify_all()


def encode(job):
    photo, enc, q, a = job
    taken = a.budget.take(a.megapixels[photo])
    try:
        return measure(photo, enc, q, a)
    finally:
        a.budget.give(taken)


def measure(photo, enc, q, a):
    src = os.path.join(a.photos, photo + ".jpg")
    ref = os.path.join(a.work, photo + ".ppm")
    out = os.path.join(a.work, "%s.%s.q%02d.jpg" % (photo, enc, q))
    progressive = is_progressive(src)
    icc = os.path.join(a.photos, photo + ".icc")
    seconds = 0.0
    if enc in ("standard", "smaller"):
        seconds = float(run([a.helper, "--encode", src, out, enc, str(q)]))
    elif enc == "cjpeg":
        cmd = ["cjpeg", "-optimize", "-quality", str(q)]
        if progressive:
            cmd.append("-progressive")
        if os.path.exists(icc):
            cmd += ["-icc", icc]
        with open(out, "wb") as f:
            subprocess.run(cmd + [ref], check=True, stdout=f)
    else:
        env = dict(os.environ, NODE_PATH=os.path.join(a.sharp, "node_modules"))
        mode = "moz" if enc == "sharp-moz" else "trellis"
        seconds = float(run(["node", a.sharp_js, ref, out, str(q), mode, "1" if progressive else "0"], env))
    size = os.path.getsize(out)
    for attempt in range(3):  # a comparison killed for want of memory is made again
        try:
            said = run(["butteraugli_main", ref, out, "--pnorm", "3"])
            break
        except subprocess.CalledProcessError:
            if attempt == 2:
                raise
    lines = [l for l in said.split("\n") if l.strip()]
    bmax = float(lines[-2])
    b3 = float(lines[-1].split(":")[1])
    ssim = float(run([a.helper, "--ssim", ref, out]))
    os.remove(out)
    return (photo, enc, q, {"bytes": size, "bmax": bmax, "b3norm": b3, "ssim": ssim, "seconds": seconds})


def profile_bytes(path):
    """Bytes of the colour profile's APP2 segments in a JPEG: the engine's encoders copy them, the peers
    (fed pixels) write none."""
    with open(path, "rb") as f:
        data = f.read()
    i, total = 2, 0
    while i + 4 <= len(data) and data[i] == 0xFF and data[i + 1] != 0xDA:
        length = int.from_bytes(data[i + 2:i + 4], "big")
        if data[i + 1] == 0xE2 and data[i + 4:i + 16] == b"ICC_PROFILE\0":
            total += 2 + length
        i += 2 + length
    return total


def without_profile(results, a):
    """The measurements with the profile's bytes taken off the engine's encodes."""
    bare = {}
    for photo, encs in results.items():
        icc = profile_bytes(os.path.join(a.photos, photo + ".jpg"))
        bare[photo] = {e: {q: dict(m, bytes=m["bytes"] - icc) if e in ("standard", "smaller") else m
                           for q, m in c.items()} for e, c in encs.items()}
    return bare


def bytes_at(curve, metric, value):
    """Bytes on a curve (list of points by quality) where the metric equals value; None outside."""
    pts = sorted(curve, key=lambda p: p["bytes"])
    for a, b in zip(pts, pts[1:]):
        va, vb = a[metric], b[metric]
        if min(va, vb) <= value <= max(va, vb):
            t = 0 if vb == va else (value - va) / (vb - va)
            return math.exp(math.log(a["bytes"]) + t * (math.log(b["bytes"]) - math.log(a["bytes"])))
    return None


def geomean(xs):
    xs = [x for x in xs if x]
    return math.exp(sum(math.log(x) for x in xs) / len(xs)) if xs else float("nan")


def cpu_only(photos, a):
    """Processor seconds of one encode at quality 80, alone on the machine, best of three."""
    timed = ["standard", "smaller", "sharp-moz", "sharp-trellis"]
    print("%-32s %s" % ("photo", " ".join("%13s" % e for e in timed)))
    ratios = {e: [] for e in timed}
    for photo in photos:
        best = {}
        for e in timed:
            best[e] = min(encode_seconds(photo, e, a) for _ in range(3))
            ratios[e].append(best[e] / best["standard"])
        print("%-32s %s" % (photo, " ".join("%13.3f" % best[e] for e in timed)))
    print("\nprocessor time / standard's, geometric mean: " +
          ", ".join("%s %.2f" % (e, geomean(ratios[e])) for e in timed[1:]))


def encode_seconds(photo, enc, a):
    src = os.path.join(a.photos, photo + ".jpg")
    ref = os.path.join(a.work, photo + ".ppm")
    out = os.path.join(a.work, "%s.%s.cpu.jpg" % (photo, enc))
    if enc in ("standard", "smaller"):
        seconds = float(run([a.helper, "--encode", src, out, enc, "80"]))
    else:
        env = dict(os.environ, NODE_PATH=os.path.join(a.sharp, "node_modules"))
        mode = "moz" if enc == "sharp-moz" else "trellis"
        seconds = float(run(["node", a.sharp_js, ref, out, "80", mode, "1" if is_progressive(src) else "0"], env))
    os.remove(out)
    return seconds


def main():
    p = argparse.ArgumentParser()
    p.add_argument("photos")
    p.add_argument("--build", required=True)
    p.add_argument("--sharp", required=True)
    p.add_argument("--jobs", type=int, default=os.cpu_count())
    p.add_argument("--work", default="/tmp/smaller-quality")
    p.add_argument("--json", help="also write every measurement here")
    p.add_argument("--cpu", action="store_true",
                   help="only processor time at quality 80, one encode at a time, best of three")
    p.add_argument("--megapixels", type=float, default=60, help="megapixels compared at once (memory)")
    p.add_argument("--reuse", help="measurements of earlier runs (--json, comma-separated; later ones win) to take "
                   "instead of measuring again")
    p.add_argument("--encoders", default=",".join(ENCODERS), help="the encoders to measure (others from --reuse)")
    p.add_argument("--only", action="store_true", help="measure only --encoders, write --json, print nothing")
    p.add_argument("--resume", action="store_true", help="measure nothing that --reuse already has")
    a = p.parse_args()
    a.megapixels_total = a.megapixels
    a.helper = os.path.join(a.build, "bench", "bench_quality")
    a.sharp_js = os.path.join(os.path.dirname(os.path.abspath(__file__)), "sharp_jpeg.js")
    os.makedirs(a.work, exist_ok=True)
    photos = sorted(f[:-4] for f in os.listdir(a.photos) if f.endswith(".jpg"))
    for photo in photos:
        # Always three channels: a greyscale source would otherwise give a PGM, which the SSIM helper
        # and the sharp script refuse, and cjpeg alone would then write a one-channel JPEG.
        with open(os.path.join(a.work, photo + ".ppm"), "wb") as f:
            subprocess.run(["djpeg", "-rgb", "-pnm", os.path.join(a.photos, photo + ".jpg")], check=True, stdout=f)
    if a.cpu:
        return cpu_only(photos, a)
    results = {}
    for earlier in a.reuse.split(",") if a.reuse else []:
        with open(earlier) as f:  # later files win
            for ph, encs in json.load(f).items():
                if ph in photos:
                    for e, c in encs.items():
                        results.setdefault(ph, {}).setdefault(e, {}).update({int(q): m for q, m in c.items()})
    chosen = a.encoders.split(",")
    def measured(ph, e, q):
        return q in results.get(ph, {}).get(e, {})

    jobs = [(ph, e, q, a) for ph in photos for e in ENCODERS for q in QUALITIES
            if (e in chosen and not (a.resume and measured(ph, e, q))) or (not a.only and not measured(ph, e, q))]
    # Largest photos first, so the last jobs are short.
    jobs.sort(key=lambda j: -os.path.getsize(os.path.join(a.work, j[0] + ".ppm")))
    a.megapixels = {ph: os.path.getsize(os.path.join(a.work, ph + ".ppm")) / 3e6 for ph in photos}
    a.budget = Budget(a.megapixels_total)
    def save():
        if a.json:
            with open(a.json + ".part", "w") as f:
                json.dump(results, f)
            os.replace(a.json + ".part", a.json)

    # Every measurement is kept as it comes, so a run cut short keeps what it measured.
    with futures.ThreadPoolExecutor(a.jobs) as pool:
        pending = [pool.submit(encode, job) for job in jobs]
        for done in futures.as_completed(pending):
            try:
                photo, enc, q, m = done.result()
            except Exception as e:  # one failed measurement leaves a gap in one curve
                print("failed: %s" % e, file=sys.stderr)
                continue
            results.setdefault(photo, {}).setdefault(enc, {})[q] = m
            save()
    if a.only:
        return 0

    summarise(photos, results, a, True)
    print("\nthe same without the colour profile's bytes, which the engine keeps and the peers drop (%d of %d photos "
          "carry one):" % (sum(profile_bytes(os.path.join(a.photos, ph + ".jpg")) > 0 for ph in photos), len(photos)))
    summarise(photos, without_profile(results, a), a, False)
    same_setting(photos, results)


def summarise(photos, results, a, detail):
    """Bytes at equal look against the standard encode's and the smaller encoder's against sharp-moz's."""
    ratios = {(e, m): [] for e in ENCODERS for m in METRICS}
    by_kind = {}
    if detail:
        print("%-32s %3s %-6s | %s" % ("photo", "q", "metric", " ".join("%13s" % e for e in ENCODERS[1:])))
    for photo in photos:
        kind = kind_of(photo, a, results)
        for q in ANCHORS:
            std = results[photo]["standard"][q]
            for m in METRICS:
                row = []
                for e in ENCODERS[1:]:
                    b = bytes_at(list(results[photo][e].values()), m, std[m])
                    r = b / std["bytes"] if b else None
                    row.append("%13s" % ("%.3f" % r if r else "-"))
                    if r:
                        ratios[(e, m)].append(r)
                        by_kind.setdefault((kind, e, m), []).append(r)
                if detail:
                    print("%-32s %3d %-6s | %s" % (photo, q, m, " ".join(row)))
    print("\nbytes at equal look / standard's, geometric mean over photos and the anchors q60..q90:")
    print("%-14s %8s %8s %8s" % ("encoder", "b3norm", "bmax", "ssim"))
    for e in ENCODERS[1:]:
        print("%-14s %8.3f %8.3f %8.3f" % (e, *(geomean(ratios[(e, m)]) for m in METRICS)))
    print("\nsmaller / sharp-moz, bytes at equal look (geometric means):")
    print("%-14s %8s %8s %8s" % ("", "b3norm", "bmax", "ssim"))
    print("%-14s %8.3f %8.3f %8.3f" % ("all", *(geomean(ratios[("smaller", m)]) / geomean(ratios[("sharp-moz", m)]) for m in METRICS)))
    for kind in sorted({k for k, _, _ in by_kind}):
        vals = []
        for m in METRICS:
            s, z = by_kind.get((kind, "smaller", m)), by_kind.get((kind, "sharp-moz", m))
            vals.append(geomean(s) / geomean(z) if s and z else float("nan"))
        print("%-22s %8.3f %8.3f %8.3f" % (kind, *vals))
    for photo in photos if detail else []:
        vals = []
        for m in METRICS:
            s = [bytes_at(list(results[photo]["smaller"].values()), m, results[photo]["standard"][q][m]) for q in ANCHORS]
            z = [bytes_at(list(results[photo]["sharp-moz"].values()), m, results[photo]["standard"][q][m]) for q in ANCHORS]
            pairs = [x / y for x, y in zip(s, z) if x and y]
            vals.append(geomean(pairs))
        print("%-22s %8.3f %8.3f %8.3f" % (photo, *vals))


def same_setting(photos, results):
    """The smaller encoder's look, bytes and time against the standard's at the same quality setting."""
    print("\nbutteraugli max at the same quality setting, smaller / standard (worst photo, photos worse by > 2 %):")
    for q in ANCHORS:
        rs = [results[ph]["smaller"][q]["bmax"] / results[ph]["standard"][q]["bmax"] for ph in photos]
        print("  q%d: geometric mean %.3f, worst %.3f, worse on %d of %d" % (q, geomean(rs), max(rs), sum(r > 1.02 for r in rs), len(rs)))
    print("\nthe look at the same quality setting, smaller / standard (geometric means; SSIM as 1 - SSIM; above 1 "
          "looks worse):")
    print("%5s %8s %8s %8s %8s" % ("", "b3norm", "bmax", "1-ssim", "bytes"))
    for q in [q for q in QUALITIES if q >= 35]:
        same = lambda f: geomean([f(results[ph]["smaller"][q], results[ph]["standard"][q]) for ph in photos])
        print("%5s %8.3f %8.3f %8.3f %8.3f" % ("q%d" % q, same(lambda s, t: s["b3norm"] / t["b3norm"]),
              same(lambda s, t: s["bmax"] / t["bmax"]), same(lambda s, t: (1 - s["ssim"]) / max(1e-5, 1 - t["ssim"])),
              same(lambda s, t: s["bytes"] / t["bytes"])))
    print("\nprocessor time of one encode at quality 80 / standard's (geometric mean; sharp inside node, one thread):")
    for e in ("smaller", "sharp-moz", "sharp-trellis"):
        rs = [results[ph][e][80]["seconds"] / max(1e-6, results[ph]["standard"][80]["seconds"]) for ph in photos]
        print("  %-14s %.2f" % (e, geomean(rs)))


if __name__ == "__main__":
    sys.exit(main())
