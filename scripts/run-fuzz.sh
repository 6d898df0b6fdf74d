#!/usr/bin/env bash
# Builds the fuzz preset (clang, libFuzzer, ASan and UBSan) and runs every fuzz
# target: the persistence stream (what a host hands the module first) for the
# given number of seconds (default 60, what CI uses), every other target for a
# third of that but at least 15 seconds, so that CI stays short.
# Exits non-zero on any finding; the crashing input is left in build/fuzz/findings.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
# libFuzzer reads 0 as "no limit": refuse it along with anything not a number.
if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 [seconds for the persistence target]" >&2
  exit 2
fi
others=$(( seconds / 3 ))
if (( others < 15 )); then others=15; fi
targets=(fuzz_persist_stream fuzz_preset_chunk fuzz_xml_resources fuzz_audio_file)

cmake --preset fuzz >/dev/null
cmake --build build/fuzz --target "${targets[@]}" -j"$(nproc)"

findings=build/fuzz/findings
mkdir -p "$findings"
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

status=0
for t in "${targets[@]}"; do
  corpus="build/fuzz/corpus/$t"
  mkdir -p "$corpus"
  limit=$others
  if [[ "$t" == fuzz_persist_stream ]]; then limit=$seconds; fi
  # A dictionary of the format's words, where there is one, saves the
  # fuzzer from guessing them byte by byte.
  dict=()
  if [[ -f fuzz/dict/$t.dict ]]; then dict=(-dict="fuzz/dict/$t.dict"); fi
  echo "fuzz: $t for ${limit}s"
  if ! "build/fuzz/bin/$t" -max_total_time="$limit" -artifact_prefix="$findings/$t-" \
       "${dict[@]}" -print_final_stats=1 "$corpus" fuzz/corpus/"$t"; then
    echo "fuzz: $t found a fault; inputs in $findings" >&2
    status=1
  fi
done
exit $status
