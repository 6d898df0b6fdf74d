#!/usr/bin/env bash
# Times whole-file processing with k3 (the shuffler) beside a plain copy of
# the same file with sox, which is the floor: reading and writing the file.
# Both write a 32-bit float WAV from a two-minute 48 kHz stereo float WAV.
#
# Usage: scripts/bench-k3.sh [K3_BINARY] [RUNS]
#   K3_BINARY defaults to build/release/bin/k3 (build it with
#   cmake --preset release && cmake --build --preset release), RUNS to 7.
# Prints the median and the best time of each and the ratio of the medians.
set -euo pipefail
cd "$(dirname "$0")/.."

k3=${1:-build/release/bin/k3}
runs=${2:-7}
[ -x "$k3" ] || { echo "bench-k3: no k3 binary at $k3" >&2; exit 1; }
command -v sox >/dev/null || { echo "bench-k3: sox is missing (scripts/setup.sh installs it)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/k3-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
export K3_REGISTRY="$work/registry.sqlite3"

sox -n -r 48000 -c 2 -b 32 -e floating-point "$work/in.wav" synth 120 sine 440 sine 660

# Warm up: page cache, first-use registration, dynamic loading.
"$k3" process "$work/in.wav" "$work/k3.wav" --component shuffler --format float --quiet
sox "$work/in.wav" "$work/sox.wav"

# Seconds of wall-clock time for one command.
elapsed() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null
  end=$(date +%s%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f\n", (b - a) / 1e9 }'
}

k3_times=() sox_times=()
for ((i = 0; i < runs; i++)); do
  # Alternate so that both see the same background load.
  k3_times+=("$(elapsed "$k3" process "$work/in.wav" "$work/k3.wav" --component shuffler --format float --quiet)")
  sox_times+=("$(elapsed sox "$work/in.wav" "$work/sox.wav")")
done

median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
best() { printf '%s\n' "$@" | sort -g | head -n1; }

k3_med=$(median "${k3_times[@]}") sox_med=$(median "${sox_times[@]}")
k3_best=$(best "${k3_times[@]}") sox_best=$(best "${sox_times[@]}")
printf 'input      2 min, 48 kHz, stereo, 32-bit float WAV (%s bytes)\n' "$(stat -c %s "$work/in.wav")"
printf 'k3         median %.3f s   best %.3f s   (shuffler, float)\n' "$k3_med" "$k3_best"
printf 'sox copy   median %.3f s   best %.3f s\n' "$sox_med" "$sox_best"
awk -v km="$k3_med" -v sm="$sox_med" -v kb="$k3_best" -v sb="$sox_best" \
  'BEGIN { printf "ratio      %.2f x (medians)   %.2f x (best)   target <= 1.25 x\n", km / sm, kb / sb }'
