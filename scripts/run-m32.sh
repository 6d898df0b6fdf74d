#!/usr/bin/env bash
# Builds the 32-bit Linux kernel libraries, the fixed-capacity string and
# their tests (preset m32, build/m32), then runs the tests. This machine's
# kernel cannot start 32-bit programs itself: CTest runs them, and lists
# their cases, through qemu-i386-static (see cmake/toolchains/linux-i686.cmake).
#
# Usage: scripts/run-m32.sh     (JOBS=n to change the build parallelism)
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${JOBS:-2}"

command -v qemu-i386-static >/dev/null ||
  { echo "run-m32: qemu-i386-static not found (scripts/setup.sh installs qemu-user-static)" >&2; exit 1; }

cmake --preset m32
cmake --build --preset m32 -j"$jobs"
ctest --preset m32 -j"$jobs"
