#!/usr/bin/env bash
# Installs the Debian packages Vellumo needs to build, run and test. Skips what is already installed.
set -euo pipefail

packages=(build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libxkbcommon-dev libjpeg62-turbo-dev nlohmann-json3-dev
  libgtest-dev libbenchmark-dev xvfb xauth fonts-dejavu-core openbox x11-utils
  libexif-dev liblcms2-dev libwebp-dev libavif-dev
  desktop-file-utils appstream help2man lintian devscripts
  clang libclang-rt-14-dev)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  # A Debian installed with a root password has no sudo; say what to do rather than fail on it.
  if ! command -v sudo >/dev/null 2>&1; then
    {
      echo "setup.sh: these Debian packages are missing: ${missing[*]}"
      echo "Installing them needs root, and sudo is not installed. Either run this script as root"
      echo "(su -, then $0), or install sudo as root (apt-get install sudo, then adduser $(id -un) sudo,"
      echo "and log in again) and run it again."
    } >&2
    exit 1
  fi
  sudo_cmd=(sudo)
fi
echo "Installing: ${missing[*]}"
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
