#!/usr/bin/env bash
# Installs what the project needs, builds everything (g++, and clang for the
# warning check) and runs the test suite with CTest.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
jobs=$(nproc)

cmake --preset dev >/dev/null
cmake --build --preset dev -j"$jobs"
ctest --preset dev -j"$jobs"
