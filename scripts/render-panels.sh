#!/usr/bin/env bash
# Draws each component's control panel with `k3 panel --render` into
# doc/panel-*.png, the pictures the README shows. Uses a registry of its own.
#
#   scripts/render-panels.sh [BUILD_DIR]     (default build/dev, already built)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/dev}
k3=$build/bin/k3
[ -x "$k3" ] || { echo "render-panels: $k3 missing: build $build first" >&2; exit 1; }

tmp=$(mktemp -d "${TMPDIR:-/tmp}/k3-panels.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

for c in shuffler imager ms; do
  K3_REGISTRY=$tmp/registry.sqlite3 XDG_STATE_HOME=$tmp/state "$k3" panel --component "$c" \
    --render "doc/panel-$c.png" 2>"$tmp/err" || { cat "$tmp/err" >&2; exit 1; }
  echo "doc/panel-$c.png"
done
