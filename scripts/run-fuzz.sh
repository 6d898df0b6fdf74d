#!/usr/bin/env bash
# Builds the fuzz preset (clang, libFuzzer, ASan and UBSan) and runs every fuzz
# target for the given number of seconds each (default 60, what CI uses).
# Exits non-zero on any finding; the crashing input is left in build/fuzz/findings.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
targets=(fuzz_persist_stream)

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
  echo "fuzz: $t for ${seconds}s"
  if ! "build/fuzz/bin/$t" -max_total_time="$seconds" -artifact_prefix="$findings/$t-" \
       -print_final_stats=1 "$corpus" fuzz/corpus/"$t"; then
    echo "fuzz: $t found a fault; inputs in $findings" >&2
    status=1
  fi
done
exit $status
