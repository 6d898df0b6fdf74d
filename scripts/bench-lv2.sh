#!/usr/bin/env bash
# Times the K3 shuffler as an LV2 plug-in inside ffmpeg beside ffmpeg's own
# pass-through filter (anull) on the same long 48 kHz stereo file, and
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
# ffmpeg's lv2 filter hands the plug-in one packet per run() and walks every
# port of the plug-in with lilv at each of them; that walk is part of what the
# K3 figures carry. Filters get packets as the file gives them: 512 frames
# from a stereo float WAV, 1024 from a 16-bit one, 4608 from FLAC. The K3
# plug-ins welcome power-of-two blocks, so ffmpeg regroups their input into
# 4096-frame packets whatever the file (stereotools and the format round trip
# below keep the file's own). Each table below is one way of storing the same
# sines, anull measured on the same file.
#
# Two rows under stereotools, for what the K3 row carries besides the
# shuffler itself:
#   fltp round trip     aformat=sample_fmts=fltp: ffmpeg converting the
#                       interleaved file to separate channels and back, as
#                       it must for any LV2 plug-in
#   k3 ms (5 ports)     the K3 MS matrix as an LV2 plug-in: five ports and a
#                       kernel of a few operations a frame, so nearly all of
#                       it is the hosting (conversion, ffmpeg's lv2 filter,
#                       its lilv walk of five ports)
#
# The tables:
#   float WAV           ffmpeg's 512-frame packets
#   16-bit WAV          1024-frame packets
#   FLAC                4608-frame packets (decoding cost is in anull too)
#   4096-frame packets  the float file with asetnsamples=n=4096 ahead of
#                       every filter (anull too, so the baseline pays the
#                       regrouping as well): stereotools in the packets the
#                       K3 plug-ins get anyway
#   where K3's time goes  (only where perf can sample) the K3 run on the long
#                       float file (in ffmpeg's 4096-frame packets), its samples split by library and scaled
#                       to the run's CPU time per frame: the kernel library,
#                       the module and the LV2 adapter, lilv with sord and
#                       serd (the host's port walk), and everything else
#                       (perf's own sampling cost lands there too, so the
#                       split is a guide, not a measurement); the first
#                       three are wholly added by the plug-in
#
# Usage: scripts/bench-lv2.sh [BUILD_DIR] [RUNS] [MINUTES]
#   BUILD_DIR defaults to build/release (its lib/lv2 holds the bundle), RUNS
#   to 5, MINUTES (the long file's length) to 10.
# Needs ffmpeg (scripts/setup.sh installs it); uses perf when it is there
# and may sample; not part of CI.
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
make_file() { # seconds file codec
  ffmpeg -hide_banner -loglevel error -f lavfi -i "sine=f=440:r=48000:d=$1" -f lavfi -i "sine=f=660:r=48000:d=$1" \
    -filter_complex "[0][1]amerge=inputs=2" -c:a "$3" "$2"
}
for f in "long.wav pcm_f32le" "long16.wav pcm_s16le" "long.flac flac"; do
  set -- $f
  make_file $((60 * minutes)) "$work/$1" "$2"
  make_file 1 "$work/short${1#long}" "$2"
done

# CPU nanoseconds (user + system) of one ffmpeg run: on a shared machine the
# processor time is steadier than the wall clock.
cpu() { # filter file
  local TIMEFORMAT='%U %S' out
  out=$( { time ffmpeg -hide_banner -nostdin -loglevel error -y -i "$2" -af "$1" -c:a pcm_f32le -f null - ; } 2>&1 )
  awk '{ printf "%.0f\n", ($(NF-1) + $NF) * 1e9 }' <<<"$out"
}

median() { # filter file -> the median of RUNS runs
  local t=() i
  for ((i = 0; i < runs; i++)); do
    t+=("$(cpu "$1" "$2")")
  done
  printf '%s\n' "${t[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'
}

k3filter="lv2=p=urn\\\\:k3\\\\:shuffler"
names=(anull "k3 shuffler" stereotools "fltp round trip" "k3 ms (5 ports)")

# One table: the filters, each behind `ahead` (empty: none), on the long file
# and its one-second twin.
table() { # ahead long-file
  local -A L S
  local filters=(anull "$k3filter" stereotools "aformat=sample_fmts=fltp" "lv2=p=urn\\\\:k3\\\\:ms") f i
  for f in "${filters[@]}"; do
    L[$f]=$(median "$1$f" "$work/$2")
    S[$f]=$(median "$1$f" "$work/short${2#long}")
  done
  printf '%-16s %10s %14s %14s %10s\n' filter "long s" "added/frame" "slope/frame" "start"
  for i in "${!filters[@]}"; do
    f=${filters[$i]}
    awk -v name="${names[$i]}" -v l="${L[$f]}" -v s="${S[$f]}" -v bl="${L[anull]}" -v bs="${S[anull]}" \
        -v n="$long" -v m="$short" 'BEGIN {
      slope = ((l - s) - (bl - bs)) / (n - m)
      start = (s - bs) - slope * m
      if (name == "anull")
        printf "%-16s %10.3f\n", name, l / 1e9
      else
        printf "%-16s %10.3f %11.1f ns %11.1f ns %7.1f ms\n", name, l / 1e9, (l - bl) / n, slope, start / 1e6 }'
  done
  K3LONG=${L[$k3filter]}
}

printf '%d frames (%d min), median of %d runs\n\n' "$long" "$minutes" "$runs"
printf 'float WAV (512-frame packets)\n'
table "" long.wav
k3long=$K3LONG
printf '\n16-bit WAV (1024-frame packets)\n'
table "" long16.wav
printf '\nFLAC (4608-frame packets)\n'
table "" long.flac
printf '\nfloat WAV, 4096-frame packets (asetnsamples=n=4096 ahead of every filter)\n'
table "asetnsamples=n=4096," long.wav

# The K3 run's samples by library, scaled to its CPU time per frame above.
if command -v perf >/dev/null &&
   perf record -q -F 4999 -o "$work/perf.data" -- ffmpeg -hide_banner -nostdin -loglevel error -y \
     -i "$work/long.wav" -af "$k3filter" -c:a pcm_f32le -f null - >/dev/null 2>&1; then
  printf '\nwhere the K3 run'"'"'s time goes (perf samples by library, ns per frame of the float WAV run)\n'
  perf report -i "$work/perf.data" --no-children --sort dso -F sample,dso --stdio 2>/dev/null |
    awk -v t="$k3long" -v n="$long" '
      /^#/ || NF < 2 { next }
      { all += $1
        if ($2 ~ /^k3dsp_/) g["kernel library"] += $1
        else if ($2 == "K3.so" || $2 == "k3_lv2.so") g["module and LV2 adapter"] += $1
        else if ($2 ~ /^lib(lilv|sord|serd)/) g["lilv, sord, serd (host)"] += $1
        else g["everything else (ffmpeg)"] += $1 }
      END {
        if (all == 0) exit
        split("kernel library|module and LV2 adapter|lilv, sord, serd (host)|everything else (ffmpeg)", order, "|")
        for (i = 1; i <= 4; ++i)
          printf "  %-26s %5.1f%% %8.1f ns\n", order[i], 100 * g[order[i]] / all, g[order[i]] / all * t / n }'
else
  printf '\n(perf cannot sample here: no split of the K3 run)\n'
fi
