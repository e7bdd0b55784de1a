#!/usr/bin/env bash
# Builds the Debian package vellumo_<version>_<arch>.deb into dist/ (or $DIST_DIR), from a release
# build of its own in build-package/ (or $PACKAGE_BUILD_DIR). Needs dpkg-shlibdeps (dpkg-dev) for the
# dependencies and help2man for the manual pages; scripts/setup.sh installs both. When lintian is
# installed, the package is checked with it at the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${PACKAGE_BUILD_DIR:-$root/build-package}
dist_dir=${DIST_DIR:-$root/dist}

for tool in dpkg-shlibdeps dpkg-buildflags help2man gzip cpack; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "package.sh: $tool is missing; run scripts/setup.sh first" >&2
    exit 1
  fi
done

# Debian's build flags with all hardening: stack protector, fortified libc calls, format checks,
# full RELRO with immediate binding (and PIE, the compiler's default). The release build's -O3
# comes after their -O2 and wins, so the programs are as fast as a plain release build. Stack
# clash and control-flow protection are added by hand, as later Debian releases' hardening=+all
# does; Debian 12's dpkg lacks them. (hardening-check still reports no control-flow integrity on
# Debian 12: its C start-up files carry no CET note, so no program linked there gets one.)
export DEB_BUILD_MAINT_OPTIONS=${DEB_BUILD_MAINT_OPTIONS:-hardening=+all}
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
cxxflags+=" -fstack-clash-protection -fcf-protection"
ldflags=$(dpkg-buildflags --get LDFLAGS)

# A distribution's package asks nothing of the network unasked: the update check at start is off
# until the user turns it on in Settings.
BUILD_DIR=$build_dir BUILD_TYPE=Release "$root/scripts/build.sh" \
  -DVELLUMO_BUILD_UI=ON -DVELLUMO_BUILD_TESTS=OFF -DVELLUMO_BUILD_BENCH=OFF \
  -DVELLUMO_UPDATE_CHECK_DEFAULT=OFF \
  "-DCMAKE_CXX_FLAGS=$cxxflags" "-DCMAKE_EXE_LINKER_FLAGS=$ldflags" \
  "-DCMAKE_SHARED_LINKER_FLAGS=$ldflags" "-DCMAKE_MODULE_LINKER_FLAGS=$ldflags"
mkdir -p "$dist_dir"
(cd "$build_dir" && cpack -G DEB -B "$dist_dir")
# CPack's working folder is of no use once the package exists.
rm -rf "$dist_dir/_CPack_Packages"
deb=$(ls -1t "$dist_dir"/vellumo_*.deb | head -n 1)
echo "$deb"
# The package was clean when it was made: a new error or warning fails the build.
if command -v lintian >/dev/null 2>&1; then
  lintian --pedantic --fail-on error,warning "$deb"
else
  echo "package.sh: lintian is not installed; the package was not checked" >&2
fi
# The programs in the package carry every hardening feature the flags above give. Control-flow
# integrity cannot be had on Debian 12 (see above), so it is reported but not required; stack
# clash protection is only reported by this hardening-check.
if command -v hardening-check >/dev/null 2>&1; then
  unpacked=$(mktemp -d)
  trap 'rm -rf "$unpacked"' EXIT
  dpkg-deb -x "$deb" "$unpacked"
  hardening-check --nocfprotection "$unpacked"/usr/bin/vellumo "$unpacked"/usr/bin/vellumo-cli
else
  echo "package.sh: hardening-check (devscripts) is not installed; the programs were not checked" >&2
fi
