#!/usr/bin/env bash
# Times the K3 shuffler as an LV2 plug-in inside ffmpeg beside ffmpeg's own
# pass-through filter (anull) on the same long 48 kHz stereo float file, and
# prints the added processor time per frame; ffmpeg's own stereotools filter
# is timed the same way, for scale.
#
# Two figures per filter:
#   added/frame   (filter - anull) on the long file, divided by its frames:
#                 what the filter costs a whole run, start-up included
#   slope/frame   the same from the difference between the long file and a
#                 one-second one, so every fixed cost (loading the module,
#                 reading the Turtle, instantiating) drops out
#   start         the fixed cost left over, in milliseconds
# ffmpeg's lv2 filter hands the plug-in one 512-frame packet per run() and
# walks every port of the plug-in with lilv at each of them; that walk is
# part of what the K3 figures carry.
#
# Usage: scripts/bench-lv2.sh [BUILD_DIR] [RUNS] [MINUTES]
#   BUILD_DIR defaults to build/release (its lib/lv2 holds the bundle), RUNS
#   to 5, MINUTES (the long file's length) to 10.
# Needs ffmpeg (scripts/setup.sh installs it); not part of CI.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/release}
runs=${2:-5}
minutes=${3:-10}
[ -d "$build/lib/lv2/k3.lv2" ] || { echo "bench-lv2: no LV2 bundle in $build/lib/lv2" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "bench-lv2: ffmpeg is missing (scripts/setup.sh installs it)" >&2; exit 1; }
[[ "$(ffmpeg -hide_banner -filters 2>/dev/null)" == *" lv2 "* ]] || { echo "bench-lv2: this ffmpeg has no lv2 filter" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/k3-bench-lv2.XXXXXX")
trap 'rm -rf "$work"' EXIT
export LV2_PATH="$(cd "$build/lib/lv2" && pwd)"
long=$((48000 * 60 * minutes))
short=48000
make_file() { # seconds file
  ffmpeg -hide_banner -loglevel error -f lavfi -i "sine=f=440:r=48000:d=$1" -f lavfi -i "sine=f=660:r=48000:d=$1" \
    -filter_complex "[0][1]amerge=inputs=2" -c:a pcm_f32le "$2"
}
make_file $((60 * minutes)) "$work/long.wav"
make_file 1 "$work/short.wav"

# CPU nanoseconds (user + system) of one ffmpeg run: on a shared machine the
# processor time is steadier than the wall clock.
cpu() { # filter file
  local TIMEFORMAT='%U %S' out
  out=$( { time ffmpeg -hide_banner -nostdin -loglevel error -y -i "$2" -af "$1" -c:a pcm_f32le -f null - ; } 2>&1 )
  awk '{ printf "%.0f\n", ($(NF-1) + $NF) * 1e9 }' <<<"$out"
}

median() { # filter file -> the median of RUNS runs
  local t=()
  for ((i = 0; i < runs; i++)); do
    t+=("$(cpu "$1" "$2")")
  done
  printf '%s\n' "${t[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'
}

declare -A L S
filters=(anull "lv2=p=urn\\\\:k3\\\\:shuffler" stereotools)
names=(anull "k3 shuffler" stereotools)
for f in "${filters[@]}"; do
  L[$f]=$(median "$f" "$work/long.wav")
  S[$f]=$(median "$f" "$work/short.wav")
done

printf '%d frames (%d min), median of %d runs\n' "$long" "$minutes" "$runs"
printf '%-12s %10s %14s %14s %10s\n' filter "long s" "added/frame" "slope/frame" "start"
for i in "${!filters[@]}"; do
  f=${filters[$i]}
  awk -v name="${names[$i]}" -v l="${L[$f]}" -v s="${S[$f]}" -v bl="${L[anull]}" -v bs="${S[anull]}" \
      -v n="$long" -v m="$short" 'BEGIN {
    slope = ((l - s) - (bl - bs)) / (n - m)
    start = (s - bs) - slope * m
    if (name == "anull")
      printf "%-12s %10.3f\n", name, l / 1e9
    else
      printf "%-12s %10.3f %11.1f ns %11.1f ns %7.1f ms\n", name, l / 1e9, (l - bl) / n, slope, start / 1e6 }'
done
