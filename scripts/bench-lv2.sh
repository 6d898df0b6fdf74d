#!/usr/bin/env bash
# Times the K3 shuffler as an LV2 plug-in inside ffmpeg beside ffmpeg's own
# pass-through filter (anull) on the same two-minute 48 kHz stereo float file,
# and prints the added processor time per frame. ffmpeg's own stereotools filter is
# timed the same way, for scale.
#
# Usage: scripts/bench-lv2.sh [BUILD_DIR] [RUNS]
#   BUILD_DIR defaults to build/release (its lib/lv2 holds the bundle), RUNS to 5.
# Needs ffmpeg (apt-get install ffmpeg); not part of CI.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/release}
runs=${2:-5}
[ -d "$build/lib/lv2/k3.lv2" ] || { echo "bench-lv2: no LV2 bundle in $build/lib/lv2" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "bench-lv2: ffmpeg is missing (apt-get install ffmpeg)" >&2; exit 1; }
[[ "$(ffmpeg -hide_banner -filters 2>/dev/null)" == *" lv2 "* ]] || { echo "bench-lv2: this ffmpeg has no lv2 filter" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/k3-bench-lv2.XXXXXX")
trap 'rm -rf "$work"' EXIT
export LV2_PATH="$(cd "$build/lib/lv2" && pwd)"
frames=$((48000 * 120))
ffmpeg -hide_banner -loglevel error -f lavfi -i "sine=f=440:r=48000:d=120" -f lavfi -i "sine=f=660:r=48000:d=120" \
  -filter_complex "[0][1]amerge=inputs=2" -c:a pcm_f32le "$work/in.wav"

# CPU seconds (user + system) of one ffmpeg run: on a shared machine the
# processor time is steadier than the wall clock.
cpu() {
  local TIMEFORMAT='%U %S' out
  out=$( { time ffmpeg -hide_banner -loglevel error -y -i "$work/in.wav" -af "$1" -c:a pcm_f32le -f null - ; } 2>&1 )
  awk '{ printf "%.0f\n", ($(NF-1) + $NF) * 1e9 }' <<<"$out"
}

run() { # filter -> nanoseconds of CPU time (median of RUNS)
  local t=()
  for ((i = 0; i < runs; i++)); do
    t+=("$(cpu "$1")")
  done
  printf '%s\n' "${t[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'
}

base=$(run anull)
k3=$(run "lv2=p=urn\\\\:k3\\\\:shuffler")
st=$(run stereotools)
awk -v b="$base" -v k="$k3" -v s="$st" -v n="$frames" 'BEGIN {
  printf "anull        %.3f s\n", b / 1e9
  printf "k3 shuffler  %.3f s   added %.1f ns/frame\n", k / 1e9, (k - b) / n
  printf "stereotools  %.3f s   added %.1f ns/frame\n", s / 1e9, (s - b) / n }'
