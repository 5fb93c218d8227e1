#!/usr/bin/env bash
# Builds the product and the modules (with the stand-ins they link off Apple)
# in the Debug and Release configurations (build-debug, build-release), so no
# build type escapes our warnings-as-errors. The tests and benchmarks are
# compiled, and run, by the RelWithDebInfo and sanitizer builds; optimisation
# changes what the compiler warns about in the code we ship, so that is what
# these builds prove.
#   bash scripts/build-types.sh [-j N] [Debug|Release ...]
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
if [[ ${1:-} == -j ]]; then
  jobs=$2
  shift 2
fi
types=("$@")
((${#types[@]})) || types=(Debug Release)

for type in "${types[@]}"; do
  folder=build-${type,,}
  echo "building $type in $folder"
  cmake -S . -B "$folder" -DCMAKE_BUILD_TYPE="$type" -DHALVO_TESTS=OFF -DHALVO_BENCHMARKS=OFF >/dev/null
  cmake --build "$folder" -j "$jobs" >"$folder/build.log" 2>&1 || {
    tail -n 60 "$folder/build.log" >&2
    echo "$type build FAILED (whole log: $folder/build.log)" >&2
    exit 1
  }
  echo "$type build: the product and the modules built"
done
