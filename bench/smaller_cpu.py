#!/usr/bin/env python3
"""Processor time of the smaller encoding against the standard one, per photo, without peers.

For each photo (*.jpg of the folders or files given), best of RUNS:
  encode   the encode alone from decoded pixels (bench_quality --encode, as smaller_quality.py
           --cpu times it), smaller / standard
  command  a whole `vellumo-cli -j 1 -q Q` run on the photo (decode, encode, write: what a user
           runs), user + system time of the process, smaller / standard
and the geometric means of both ratios, for baseline and progressive sources apart.

  bench/smaller_cpu.py PHOTO_OR_DIR... --build BUILD [--quality 80] [--runs 5]

BUILD is a Release build with bench/bench_quality and cli/vellumo-cli. The machine's other load
shows in wall time more than in processor time; the best of several runs is quoted.
"""

import argparse
import math
import os
import resource
import shutil
import subprocess
import sys
import tempfile


def progressive(path):
    """Whether the JPEG's first frame marker is a progressive one (SOF2)."""
    with open(path, "rb") as f:
        data = f.read()
    i = 2
    while i + 4 <= len(data) and data[i] == 0xFF:
        marker = data[i + 1]
        if marker in (0xC2, 0xC6, 0xCA, 0xCE):
            return True
        if marker in (0xC0, 0xC1, 0xC3):
            return False
        i += 2 + int.from_bytes(data[i + 2:i + 4], "big")
    return False


def encode_seconds(a, photo, encoding, out):
    said = subprocess.run([a.helper, "--encode", photo, out, encoding, str(a.quality)], check=True,
                          capture_output=True, text=True).stdout
    return float(said)


def command_seconds(a, photo, encoding, work):
    shutil.rmtree(work, ignore_errors=True)
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run([a.cli, "-q", str(a.quality), "--encoding", encoding, "-j", "1", "-o", work, photo], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def geomean(xs):
    return math.exp(sum(math.log(x) for x in xs) / len(xs)) if xs else float("nan")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("photos", nargs="+")
    p.add_argument("--build", required=True)
    p.add_argument("--quality", type=int, default=80)
    p.add_argument("--runs", type=int, default=5)
    a = p.parse_args()
    a.helper = os.path.join(a.build, "bench", "bench_quality")
    a.cli = os.path.join(a.build, "cli", "vellumo-cli")
    photos = []
    for given in a.photos:
        if os.path.isdir(given):
            photos += sorted(os.path.join(given, f) for f in os.listdir(given) if f.lower().endswith(".jpg"))
        else:
            photos.append(given)
    work = tempfile.mkdtemp(prefix="smaller-cpu-")
    ratios = {}  # (kind, what) -> ratios
    print("%-28s %-11s %9s %9s %6s %9s %9s %6s" % ("photo", "kind", "enc std", "enc sm", "ratio", "cmd std",
                                                  "cmd sm", "ratio"))
    try:
        for photo in photos:
            kind = "progressive" if progressive(photo) else "baseline"
            best = {}
            for what in ("encode", "command"):
                for encoding in ("standard", "smaller"):
                    runs = []
                    for _ in range(a.runs):
                        if what == "encode":
                            runs.append(encode_seconds(a, photo, encoding, os.path.join(work, "out.jpg")))
                        else:
                            runs.append(command_seconds(a, photo, encoding, os.path.join(work, "out")))
                    best[what, encoding] = min(runs)
                ratio = best[what, "smaller"] / best[what, "standard"]
                ratios.setdefault((kind, what), []).append(ratio)
                ratios.setdefault(("all", what), []).append(ratio)
            print("%-28s %-11s %9.4f %9.4f %6.2f %9.4f %9.4f %6.2f" % (
                os.path.basename(photo)[:28], kind, best["encode", "standard"], best["encode", "smaller"],
                best["encode", "smaller"] / best["encode", "standard"], best["command", "standard"],
                best["command", "smaller"], best["command", "smaller"] / best["command", "standard"]))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("\nprocessor time smaller / standard at quality %d, geometric mean (best of %d runs):" % (a.quality,
                                                                                                  a.runs))
    for kind in ("baseline", "progressive", "all"):
        if (kind, "encode") in ratios:
            print("  %-11s encode alone %.2f, whole command %.2f (%d photos)" % (
                kind, geomean(ratios[kind, "encode"]), geomean(ratios[kind, "command"]), len(ratios[kind, "encode"])))
    return 0


if __name__ == "__main__":
    sys.exit(main())
