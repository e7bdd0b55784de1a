#!/usr/bin/env bash
# Which engine code the fuzz corpus reaches: builds the fuzz target with clang's source-based
# coverage in its own folder (build-fuzz-cov/), runs every input of the corpus and the seeds once
# and prints the per-file summary and the functions that a run must reach, with their counts.
# Usage: scripts/fuzz-coverage.sh [CORPUS_DIR]   (default build-fuzz/corpus, grown by fuzz.sh)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
corpus=${1:-$root/build-fuzz/corpus}
build_dir=${FUZZ_COV_BUILD_DIR:-$root/build-fuzz-cov}
clangxx=${FUZZ_CXX:-$(command -v clang++ || command -v clang++-14 || true)}
version=$("$clangxx" --version | sed -n 's/.*clang version \([0-9]*\).*/\1/p')
profdata=$(command -v "llvm-profdata-$version" || command -v llvm-profdata)
cov=$(command -v "llvm-cov-$version" || command -v llvm-cov)
launcher=()
if command -v ccache >/dev/null 2>&1; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$clangxx" "${launcher[@]}" \
  -DCMAKE_CXX_FLAGS="-fprofile-instr-generate -fcoverage-mapping" \
  -DCMAKE_EXE_LINKER_FLAGS="-fprofile-instr-generate" \
  -DVELLUMO_BUILD_FUZZ=ON -DVELLUMO_BUILD_UI=OFF -DVELLUMO_BUILD_TESTS=OFF -DVELLUMO_BUILD_BENCH=OFF >/dev/null
cmake --build "$build_dir" --target fuzz_engine --parallel "$(nproc)" >/dev/null

rm -f "$build_dir"/*.profraw
export VELLUMO_FUZZ_WORK=${VELLUMO_FUZZ_WORK:-/dev/shm}
LLVM_PROFILE_FILE="$build_dir/run-%p.profraw" "$build_dir/fuzz/fuzz_engine" -runs=0 -rss_limit_mb=2048 \
  "$corpus" "$build_dir/fuzz/seeds" >"$build_dir/coverage-run.log" 2>&1
"$profdata" merge -sparse "$build_dir"/*.profraw -o "$build_dir/fuzz.profdata"
binary=$build_dir/fuzz/fuzz_engine
"$cov" report "$binary" -instr-profile="$build_dir/fuzz.profdata" "$root"/engine/*.cpp
# The functions every path of a run goes through, with how often the corpus entered them.
"$cov" export "$binary" -instr-profile="$build_dir/fuzz.profdata" >"$build_dir/coverage.json"
cxxfilt=$(command -v "llvm-cxxfilt-$version" || command -v c++filt)
python3 - "$build_dir/coverage.json" "$cxxfilt" <<'PY'
import json, re, subprocess, sys
data = json.load(open(sys.argv[1]))["data"][0]["functions"]
names = [f["name"].split(":")[-1] for f in data]
plain = subprocess.run([sys.argv[2]], input="\n".join(names), capture_output=True, text=True).stdout.splitlines()
wanted = re.compile(r"RecodeRaw|CompressStreamed|SaveCompressed|SaveUncompressed|TAtomicFile::(Write|Commit)|"
                    r"WriteFileAtomic|MakeThumbnail|CollectMarkers|UprightExif|TDecodeCache::(Take|Put|FindDerived|PutDerived)|"
                    r"JpegLacksEndMarker|AlterGraphics|ReduceScale")
print("%-90s %10s" % ("function", "entered"))
for f, name in zip(data, plain):
    if wanted.search(name):
        print("%-90s %10d" % (name[:90], f["count"]))
PY
