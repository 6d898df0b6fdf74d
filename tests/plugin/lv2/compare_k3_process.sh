#!/bin/sh
# lv2apply over the bundle and `k3 process --format float` with the same
# settings give the same samples, bit for bit, for every component; and the
# output is not the input (both sides really processed).
# Usage: compare_k3_process.sh K3_BINARY LV2_PATH
set -eu
k3=$1
export LV2_PATH=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export K3_REGISTRY="$work/registry.sqlite3"
sox /usr/share/sounds/login.wav -e floating-point -b 32 "$work/in.wav"

# The float samples of a WAV file as they stand in its data chunk (sox would
# take them through its 32-bit integer samples, clipping above full scale).
samples() {
  at=$(LC_ALL=C grep -obUa 'data' "$1" | head -n 1 | cut -d: -f1)
  tail -c +"$((at + 9))" "$1" > "$2"
}
samples "$work/in.wav" "$work/in.f32"

fail=0
# component | k3 settings | lv2apply settings
while IFS='|' read -r component uri k3args lv2args; do
  [ -n "$component" ] || continue
  # shellcheck disable=SC2086
  "$k3" process "$work/in.wav" "$work/k3-$component.wav" --component "$component" --format float \
    --quiet $k3args
  # shellcheck disable=SC2086
  lv2apply -i "$work/in.wav" -o "$work/lv2-$component.wav" $lv2args "$uri" > /dev/null
  samples "$work/k3-$component.wav" "$work/k3-$component.f32"
  samples "$work/lv2-$component.wav" "$work/lv2-$component.f32"
  if [ "$(wc -c < "$work/k3-$component.f32")" -ne "$(wc -c < "$work/in.f32")" ]; then
    echo "$component: k3 process wrote $(wc -c < "$work/k3-$component.f32") bytes of samples for $(wc -c < "$work/in.f32")"
    fail=1
  fi
  if ! cmp -s "$work/k3-$component.f32" "$work/lv2-$component.f32"; then
    echo "$component: lv2apply and k3 process differ: $(cmp "$work/k3-$component.f32" "$work/lv2-$component.f32" 2>&1 || true)"
    fail=1
  fi
  if cmp -s "$work/in.f32" "$work/lv2-$component.f32"; then
    echo "$component: the output is the input"
    fail=1
  fi
done <<'CASES'
shuffler|urn:k3:shuffler|--set Width=1.5 --set Shuffling=2 --set Freq=800 --set BassTrim=1 --set Gain=-2|-c width 1.5 -c shuffle 2 -c sf 800 -c base_trim 1 -c vol -2
imager|urn:k3:imager|--set Width=0.5 --set Rotation=10 --set Asymmetry=-20 --state PARAM_SWAP=1 --state PARAM_MS_MODE=1|-c width 0.5 -c rotation 10 -c asymmetry -20 -c swap 1 -c ms_mode 1
ms|urn:k3:ms|--state PARAM_MS_MODE=1|-c ms_mode 1
CASES
exit "$fail"
