#!/usr/bin/env bash
# Builds the Debian package vellumo_<version>_<arch>.deb into dist/ (or $DIST_DIR), from a release
# build of its own in build-package/ (or $PACKAGE_BUILD_DIR). Needs dpkg-shlibdeps (dpkg-dev) for the
# dependencies and help2man for the manual pages; scripts/setup.sh installs both.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${PACKAGE_BUILD_DIR:-$root/build-package}
dist_dir=${DIST_DIR:-$root/dist}

for tool in dpkg-shlibdeps help2man cpack; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "package.sh: $tool is missing; run scripts/setup.sh first" >&2
    exit 1
  fi
done

BUILD_DIR=$build_dir BUILD_TYPE=Release "$root/scripts/build.sh" \
  -DVELLUMO_BUILD_UI=ON -DVELLUMO_BUILD_TESTS=OFF -DVELLUMO_BUILD_BENCH=OFF
mkdir -p "$dist_dir"
(cd "$build_dir" && cpack -G DEB -B "$dist_dir")
# CPack's working folder is of no use once the package exists.
rm -rf "$dist_dir/_CPack_Packages"
ls -1 "$dist_dir"/vellumo_*.deb
