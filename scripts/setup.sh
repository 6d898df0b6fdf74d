#!/usr/bin/env bash
# Installs every Debian package the project needs. Safe to run again: apt-get
# skips what is already there. Runs as root (or through sudo when available).
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libpugixml-dev libsqlite3-dev libsndfile1-dev libcairo2-dev
  libfontconfig-dev fonts-dejavu-core
  libx11-dev xvfb xauth
  g++-multilib qemu-user-static
  g++-mingw-w64-i686 binutils-mingw-w64-i686
  gnome-audio sox
  googletest
  libcli11-dev nlohmann-json3-dev
  lv2-dev liblilv-dev lilv-utils sordi ffmpeg
  dpkg-dev groff-base man-db
  xdotool valgrind
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
