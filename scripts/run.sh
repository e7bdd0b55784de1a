#!/usr/bin/env bash
# Installs what is missing, builds Vellumo and starts its window. Arguments go to the program.
# Only the window's program is built (no tests, no benchmarks), with the build's progress shown:
# the first build takes a few minutes on a small machine, later ones only what changed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
build_dir=${BUILD_DIR:-$root/build}
echo "Building Vellumo in $build_dir ..."
BUILD_TARGETS=vellumo "$root/scripts/build.sh"
exec "$build_dir/ui/vellumo" "$@"
