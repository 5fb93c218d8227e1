#!/usr/bin/env bash
# Builds the product and the modules (with the stand-ins they link off Apple)
# in the Debug and Release configurations (build-debug, build-release), so no
# build type escapes our warnings-as-errors. The tests and benchmarks are
# compiled, and run, by the RelWithDebInfo and sanitizer builds; optimisation
# changes what the compiler warns about in the code we ship, so that is what
# these builds prove.
#
# Debug also builds the helper with its responsible-app lookup left out
# (HALVO_RESPONSIBLE_APP_LOOKUP=OFF, the build for the Mac App Store), so that
# form compiles under -Werror too, and checks that the helper then holds no
# reference to the private system function's name; Release builds the
# default and checks that the name is there (else the first check proves
# nothing). The two checks cost no build of their own.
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

private_function=responsibility_get_pid_responsible_for_pid

for type in "${types[@]}"; do
  folder=build-${type,,}
  lookup=ON
  [[ $type == Debug ]] && lookup=OFF
  echo "building $type in $folder (HALVO_RESPONSIBLE_APP_LOOKUP=$lookup)"
  cmake -S . -B "$folder" -DCMAKE_BUILD_TYPE="$type" -DHALVO_TESTS=OFF -DHALVO_BENCHMARKS=OFF \
    -DHALVO_RESPONSIBLE_APP_LOOKUP="$lookup" >/dev/null
  cmake --build "$folder" -j "$jobs" >"$folder/build.log" 2>&1 || {
    tail -n 60 "$folder/build.log" >&2
    echo "$type build FAILED (whole log: $folder/build.log)" >&2
    exit 1
  }
  echo "$type build: the product and the modules built"

  helper=$folder/electron/native/voice-media/halvo-voice-media
  # Any mention counts: a symbol, a string for the run-time lookup, debug information.
  if LC_ALL=C grep -q -a -F "$private_function" "$helper"; then mentioned=true; else mentioned=false; fi
  if [[ $lookup == OFF ]] && $mentioned; then
    echo "$type build FAILED: built with HALVO_RESPONSIBLE_APP_LOOKUP=OFF, $helper still mentions $private_function:" >&2
    (nm -a "$helper" 2>/dev/null; strings -a "$helper") | grep -F "$private_function" | sort -u | head -n 10 >&2
    exit 1
  elif [[ $lookup == ON ]] && ! $mentioned; then
    echo "$type build FAILED: built with HALVO_RESPONSIBLE_APP_LOOKUP=ON, $helper never mentions $private_function" >&2
    exit 1
  fi
  echo "$type build: the helper $($mentioned && echo mentions || echo "holds no mention of") $private_function (lookup $lookup)"
done
