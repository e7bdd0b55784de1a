#!/usr/bin/env bash
# Installs what is missing, builds Vellumo and starts its window. Arguments go to the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" >/dev/null
build_dir=${BUILD_DIR:-$root/build}
exec "$build_dir/ui/vellumo" "$@"
