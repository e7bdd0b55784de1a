#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test; builds the Debian package with
# its hardening flags and checks it (SKIP_PACKAGE=1 leaves that out); then builds the engine, the
# batch core, the command line and their tests again with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-asan/ (or $ASAN_BUILD_DIR) and runs those tests there.
# SKIP_SANITIZE=1 leaves the second build out.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
(cd "${BUILD_DIR:-$root/build}" && ctest --output-on-failure --parallel "$(nproc)" --timeout 600)

# The Debian package, built as a packager builds it (Debian's hardening flags, where a format
# string that is data is an error), checked with lintian and hardening-check: a change that
# breaks the package fails here. SKIP_PACKAGE=1 leaves it out.
if [ "${SKIP_PACKAGE:-0}" != 1 ]; then
  PACKAGE_BUILD_DIR=${PACKAGE_BUILD_DIR:-$root/build-package} DIST_DIR=${DIST_DIR:-$root/dist} \
    "$root/scripts/package.sh"
fi

if [ "${SKIP_SANITIZE:-0}" != 1 ]; then
  # Damaged photos must never make the code that reads them touch memory it does not own: any
  # sanitizer report ends its test with a failure.
  asan_dir=${ASAN_BUILD_DIR:-$root/build-asan}
  BUILD_DIR=$asan_dir "$root/scripts/build.sh" -DVELLUMO_SANITIZE=ON -DVELLUMO_BUILD_UI=OFF -DVELLUMO_BUILD_BENCH=OFF
  cd "$asan_dir"
  ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --output-on-failure --parallel "$(nproc)" --timeout 600
fi
