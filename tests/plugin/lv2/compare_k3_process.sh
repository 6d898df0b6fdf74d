#!/bin/sh
# An LV2 host over the bundle and `k3 process --format float` with the same
# settings give the same samples, bit for bit, for every component, on a real
# recording stored as 32-bit float; and the output is not the input (both
# sides really processed). The host is lv2apply or ffmpeg's lv2 filter.
#
# ffmpeg decodes the float WAV to its planar float format and encodes
# pcm_f32le back: both are exact copies of the 32-bit values, so no sample
# changes on the way. Its lv2 filter adds no delay and no padding (it regroups
# the decoded frames into 4096-frame packets for these plug-ins, the last one
# shorter, and ignores the latency port, which is 0 here anyway), so its raw
# output lines up with k3's data chunk from sample 0 and has the same length;
# the test checks both.
# Usage: compare_k3_process.sh K3_BINARY LV2_PATH lv2apply|ffmpeg
set -eu
k3=$1
export LV2_PATH=$2
host=$3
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

# The plug-in over in.wav into raw interleaved floats: host URI CONTROLS OUT,
# CONTROLS as "symbol=value ...".
run_host() {
  case $host in
    lv2apply)
      args=
      for c in $3; do args="$args -c ${c%%=*} ${c#*=}"; done
      # shellcheck disable=SC2086
      lv2apply -i "$work/in.wav" -o "$work/lv2.wav" $args "$2" > /dev/null
      samples "$work/lv2.wav" "$4"
      ;;
    ffmpeg)
      # The filter graph and the filter's options each take ':' as a
      # separator, so the URI's colons are escaped once for each.
      uri=$(printf '%s' "$2" | sed 's/:/\\\\:/g')
      controls=$(printf '%s' "$3" | tr ' ' '|')
      ffmpeg -hide_banner -nostdin -loglevel error -y -i "$work/in.wav" \
        -af "lv2=p=$uri${controls:+:c=$controls}" -c:a pcm_f32le -f f32le "$4"
      ;;
    *)
      echo "unknown host $host"
      exit 2
      ;;
  esac
}

fail=0
# component | LV2 URI | k3 settings | the same as LV2 controls
while IFS='|' read -r component uri k3args controls; do
  [ -n "$component" ] || continue
  # shellcheck disable=SC2086
  "$k3" process "$work/in.wav" "$work/k3-$component.wav" --component "$component" --format float \
    --quiet $k3args
  samples "$work/k3-$component.wav" "$work/k3-$component.f32"
  run_host "$component" "$uri" "$controls" "$work/lv2-$component.f32"
  if [ "$(wc -c < "$work/k3-$component.f32")" -ne "$(wc -c < "$work/in.f32")" ]; then
    echo "$component: k3 process wrote $(wc -c < "$work/k3-$component.f32") bytes of samples for $(wc -c < "$work/in.f32")"
    fail=1
  fi
  if ! cmp -s "$work/k3-$component.f32" "$work/lv2-$component.f32"; then
    echo "$component: $host and k3 process differ: $(cmp "$work/k3-$component.f32" "$work/lv2-$component.f32" 2>&1 || true)"
    fail=1
  fi
  if cmp -s "$work/in.f32" "$work/lv2-$component.f32"; then
    echo "$component: the output is the input"
    fail=1
  fi
done <<'CASES'
shuffler|urn:k3:shuffler|--set Width=1.5 --set Shuffling=2 --set Freq=800 --set BassTrim=1 --set Gain=-2|width=1.5 shuffle=2 sf=800 base_trim=1 vol=-2
imager|urn:k3:imager|--set Width=0.5 --set Rotation=10 --set Asymmetry=-20 --state PARAM_SWAP=1 --state PARAM_MS_MODE=1|width=0.5 rotation=10 asymmetry=-20 swap=1 ms_mode=1
ms|urn:k3:ms||
CASES
exit "$fail"
