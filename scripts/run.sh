#!/usr/bin/env bash
# Installs what is missing, builds Vellumo and starts it. Arguments go to the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" >/dev/null
build_dir=${BUILD_DIR:-$root/build}
if [ $# -eq 0 ]; then
  set -- --help
fi
exec "$build_dir/cli/vellumo-cli" "$@"
