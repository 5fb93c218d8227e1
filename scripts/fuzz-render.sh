#!/usr/bin/env bash
# The render callback's hot-path audit and a bounded fuzz run.
#  1. tap_render.cpp, built at -O2 by clang++ and by g++, may reference no
#     outside symbol but memset (plus the CPU feature word and compiler
#     bookkeeping, which are data, not calls).
#  2. The libFuzzer target, built straight from tap_render.cpp with clang and
#     AddressSanitizer + UndefinedBehaviorSanitizer, runs a bounded number of
#     inputs. Any finding ends the script with a nonzero status.
# Usage: scripts/fuzz-render.sh [runs] (default 200000; FUZZ_SEED picks the seed)
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-200000}
seed=${FUZZ_SEED:-1}
out=build-fuzz
mkdir -p "$out/corpus"

includes=(-Ielectron/native/macos-stand-ins/include -Ielectron/native/voice-media -Itests/voice_media/unit)
source_file=electron/native/voice-media/tap_render.cpp

for compiler in clang++ g++; do
  object="$out/tap_render.$compiler.o"
  "$compiler" -std=c++20 -O2 -Wall -Wextra -Werror "${includes[@]}" -c "$source_file" -o "$object"
  unexpected=$(nm -u "$object" | awk '{print $NF}' |
    grep -vxE 'memset|__cpu_model|_GLOBAL_OFFSET_TABLE_|__gxx_personality_v0' || true)
  if [[ -n "$unexpected" ]]; then
    echo "render reaches outside itself ($compiler): $unexpected" >&2
    exit 1
  fi
done
echo "render hot path: no outside call but memset (clang++ and g++)"

clang++ -std=c++20 -O2 -g -Wall -Wextra -Werror \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer \
  "${includes[@]}" fuzz/tap_render_fuzz.cpp "$source_file" -o "$out/tap_render_fuzz"

# libFuzzer exits nonzero on the first finding and writes the input to $out;
# its progress goes to a log, shown in full only when something was found.
log="$out/fuzz.log"
if ! "$out/tap_render_fuzz" -runs="$runs" -seed="$seed" -max_len=8192 -artifact_prefix="$out/" \
  -print_final_stats=1 "$out/corpus" >"$log" 2>&1; then
  cat "$log" >&2
  echo "render fuzz: finding, see $out/crash-* (reproduce: $out/tap_render_fuzz <file>)" >&2
  exit 1
fi
grep -E '^Done|average_exec_per_sec' "$log"
echo "render fuzz: $runs runs, no finding"
