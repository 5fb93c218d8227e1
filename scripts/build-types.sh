#!/usr/bin/env bash
# Builds every target in the Debug and Release configurations (build-debug,
# build-release), so no build type escapes our warnings-as-errors. The tests
# run in the RelWithDebInfo and sanitizer builds; these are only built.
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
  cmake -S . -B "$folder" -DCMAKE_BUILD_TYPE="$type" >/dev/null
  cmake --build "$folder" -j "$jobs" >"$folder/build.log" 2>&1 || {
    tail -n 60 "$folder/build.log" >&2
    echo "$type build FAILED (whole log: $folder/build.log)" >&2
    exit 1
  }
  echo "$type build: all targets built"
done
