#!/usr/bin/env bash
# Installs the build into a fresh prefix with `cmake --install` and builds and
# runs a small consumer against it, the way a CMake host uses the package:
# find_package(HalvoVoice) and the three modules' imported targets, no path of
# this repository. Uses the plain build folder (or the one named), building
# only what the install needs.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=$(realpath -m "${1:-build}")

[[ -f $build/CMakeCache.txt ]] || cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target halvo-voice-media hook-worker focus-probe frontmost-probe \
  halvo_stand_in_foundation halvo_stand_in_accessibility halvo_stand_in_uiohook

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix="$scratch/prefix"
failures=0
fail() { echo "test-install: $*" >&2; failures=$((failures + 1)); }

cmake --install "$build" --prefix "$prefix" >/dev/null
for file in bin/halvo-voice-media include/halvo-voice/uiohook_worker.h include/halvo-voice/focused_control_mac.h \
  include/halvo-voice/focused_application_mac.h lib/cmake/HalvoVoice/HalvoVoiceConfig.cmake \
  lib/cmake/HalvoVoice/HalvoVoiceTargets.cmake; do
  [[ -e $prefix/$file ]] || fail "no $file in the installed tree"
done
# Libraries, never object files: CMake's Xcode generator refuses to install
# objects when CMAKE_OSX_ARCHITECTURES names two architectures.
for module in hook-worker focus-probe frontmost-probe; do
  [[ -f $prefix/lib/halvo-voice/lib$module.a ]] || fail "no lib/halvo-voice/lib$module.a in the installed tree"
done
if find "$prefix" -name '*.o' | grep -q .; then
  fail "the install holds object files: $(find "$prefix" -name '*.o' | head -3)"
fi
[[ -x $prefix/bin/halvo-voice-media ]] && "$prefix/bin/halvo-voice-media" --self-test >/dev/null 2>&1 ||
  fail "the installed halvo-voice-media does not pass --self-test"
# The package must stand on its own: nothing in it may point back here.
if grep -rl -e "$root" -e "$build" "$prefix/lib/cmake" >/dev/null; then
  fail "the package names paths of the source or build folder: $(grep -rho -e "$root[^\";]*" "$prefix/lib/cmake" | sort -u | head -3)"
fi
# What a host ships comes from the HalvoVoice component alone, and the
# stand-ins are not in it.
cmake --install "$build" --prefix "$scratch/shipped" --component HalvoVoice >/dev/null
if find "$scratch/shipped" -path '*stand-in*' | grep -q .; then
  fail "the HalvoVoice component carries stand-ins: $(find "$scratch/shipped" -path '*stand-in*' | head -3)"
fi

# The consumer finds the package through CMAKE_PREFIX_PATH only.
consumer="$scratch/consumer"
cmake -S tests/install/consumer -B "$consumer" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$consumer" -j "$(nproc)" >/dev/null
if output=$("$consumer/halvo_install_consumer"); then
  echo "consumer: $output"
else
  fail "the consumer failed: $output"
fi

if ((failures > 0)); then
  exit 1
fi
echo "install and consumer: passed"
