#!/usr/bin/env bash
# The main job: install what is needed, build, and run K3 over a real stereo
# recording (login.wav from Debian's gnome-audio) with a factory preset.
# Writes out/login-k3.wav and out/login-k3.png and prints the report.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)"

mkdir -p out
input=/usr/share/sounds/login.wav
export K3_REGISTRY="${K3_REGISTRY:-$PWD/out/registry.sqlite3}"
build/release/bin/k3 process "$input" out/login-k3.wav \
  --component shuffler --preset "K3 spatial enhancer" --format float \
  --graph out/login-k3.png
echo "wrote out/login-k3.wav and out/login-k3.png"
