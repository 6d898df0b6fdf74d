#!/bin/sh
# The bundle's Turtle against the LV2 schemas: lv2_validate must report no
# error and no warning. Its own two lines (the schema file it skips, the
# closing count) are not about the bundle; the count must be 0.
# Usage: check_bundle.sh BUNDLE_DIR
set -eu
bundle=$1
for f in manifest.ttl k3.ttl presets.ttl; do
  [ -s "$bundle/$f" ] || { echo "missing $bundle/$f"; exit 1; }
done
out=$(lv2_validate "$bundle/manifest.ttl" "$bundle/k3.ttl" "$bundle/presets.ttl" 2>&1) || {
  echo "$out"; exit 1; }
rest=$(printf '%s\n' "$out" | grep -v -e '^Skipping file /usr/lib/lv2/' -e '^Found 0 errors among' || true)
if [ -n "$rest" ] || ! printf '%s\n' "$out" | grep -q '^Found 0 errors among'; then
  echo "$out"
  exit 1
fi
