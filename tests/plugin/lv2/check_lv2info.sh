#!/bin/sh
# What a host lists: for the shuffler its class, the stereo ports, every
# control with its unit and range, the meters' outputs, latency, presets.
# Usage: check_lv2info.sh LV2_PATH
set -eu
# The LV2 schemas beside the bundle: lilv names a class only when it knows it.
export LV2_PATH=$1:/usr/lib/lv2
info=$(lv2info urn:k3:shuffler)
fail=0
expect() {
  if ! printf '%s\n' "$info" | grep -q -- "$1"; then
    echo "lv2info urn:k3:shuffler lacks: $1"
    fail=1
  fi
}
expect 'Class: *Spatial'
expect 'Has latency: *yes'
for symbol in in_l in_r out_l out_r vol width shuffle sf rotation asymmetry swap inv_l inv_r \
              base_trim ms_mode vu_mode peak_l peak_r over_l over_r latency; do
  expect "Symbol: *$symbol\$"
done
expect 'Minimum: *-24.0*$'
expect 'Minimum: *350.0*$'
expect 'Maximum: *1400.0*$'
expect 'K3 Full Reset'
expect 'K3 spatial enhancer'
[ "$fail" -eq 0 ] || { printf '%s\n' "$info"; exit 1; }
# The imager has no shuffler: neither its controls nor its presets.
imager=$(lv2info urn:k3:imager)
if printf '%s\n' "$imager" | grep -q -e 'Symbol: *shuffle$' -e 'spatial enhancer'; then
  echo "the imager lists the shuffler's controls or presets"
  exit 1
fi
# All three plug-ins are listed, each in its class; the MS matrix has audio
# and latency ports only.
plugins=$(lv2ls)
for uri in urn:k3:shuffler urn:k3:imager urn:k3:ms; do
  printf '%s\n' "$plugins" | grep -qx "$uri" || { echo "lv2ls does not list $uri"; exit 1; }
done
printf '%s\n' "$imager" | grep -q 'Class: *Spatial' || { echo "the imager is not a spatial plug-in"; exit 1; }
ms=$(lv2info urn:k3:ms)
printf '%s\n' "$ms" | grep -q 'Class: *Utility' || { echo "the MS matrix is not a utility plug-in"; exit 1; }
symbols=$(printf '%s\n' "$ms" | sed -n 's/^[[:space:]]*Symbol:[[:space:]]*//p' | tr '\n' ' ')
[ "$symbols" = "in_l in_r out_l out_r latency " ] || { echo "the MS matrix's ports: $symbols"; exit 1; }
