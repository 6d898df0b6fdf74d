#!/bin/sh
# ffmpeg hands the plug-ins 4096-frame packets whatever the file's own are
# (512 frames from a stereo float WAV): the plug-ins welcome power-of-two
# blocks, and ffmpeg's lv2 filter then regroups its input, which costs far
# less per frame than running the plug-in on every 512-frame packet. The
# frames leaving the filter are the ones the plug-in ran on: every one but
# the last holds 4096 frames.
# Usage: check_ffmpeg_packets.sh LV2_PATH
set -eu
export LV2_PATH=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export K3_REGISTRY="$work/registry.sqlite3"
sox /usr/share/sounds/login.wav -e floating-point -b 32 "$work/in.wav"
for plugin in shuffler imager ms; do
  ffmpeg -hide_banner -nostdin -loglevel info -i "$work/in.wav" \
    -af "lv2=p=urn\\\\:k3\\\\:$plugin,ashowinfo" -f null - 2> "$work/log"
  grep -o 'nb_samples:[0-9]*' "$work/log" | cut -d: -f2 > "$work/sizes"
  count=$(wc -l < "$work/sizes")
  whole=$(head -n "$((count - 1))" "$work/sizes" | grep -cx 4096 || true)
  if [ "$count" -lt 2 ] || [ "$whole" -ne "$((count - 1))" ]; then
    echo "$plugin: ffmpeg ran the plug-in on packets of other sizes:"
    sort -n "$work/sizes" | uniq -c
    exit 1
  fi
  echo "$plugin: $count packets, all but the last of 4096 frames"
done
