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

# The package of a build that found a real libuiohook through pkg-config finds
# it again in the host. Where pkg-config has no uiohook module, a QUIET find
# must leave HalvoVoice not found with a message naming the module, and the
# host's configure goes on; a REQUIRED one fails with that message. The
# package's own files are written when such a build is configured, so a
# configure against libuiohook 1.2 built from its source gives them, and they
# stand in for the installed ones over the libraries installed above.
uiohook_source=${HALVO_UIOHOOK_SOURCE:-$root/../shared/libuiohook-1.2}
# probe NAME PKG-CONFIG-PATH [CMAKE-ARGS...]: the host in tests/install/probe,
# with pkg-config seeing only PKG-CONFIG-PATH and the system's libuv.
probe() {
  local name=$1 path=$2
  shift 2
  PKG_CONFIG_PATH=$path PKG_CONFIG_LIBDIR="$scratch/no-pkgconfig" cmake -S tests/install/probe \
    -B "$scratch/probe-$name" -DCMAKE_PREFIX_PATH="$real_prefix" "$@" 2>&1
}
if [[ -f $uiohook_source/CMakeLists.txt ]]; then
  cmake -S "$uiohook_source" -B "$scratch/uiohook-build" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
    -DCMAKE_INSTALL_PREFIX="$scratch/uiohook" >/dev/null
  cmake --build "$scratch/uiohook-build" -j "$(nproc)" >/dev/null
  cmake --install "$scratch/uiohook-build" >/dev/null
  uiohook_pc="$scratch/uiohook/lib/pkgconfig"
  PKG_CONFIG_PATH=$uiohook_pc cmake -S . -B "$scratch/real-build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DHALVO_TESTS=OFF -DHALVO_BENCHMARKS=OFF >/dev/null
  real_prefix="$scratch/real-prefix"
  cp -a "$prefix" "$real_prefix"
  cp "$scratch/real-build/HalvoVoiceConfig.cmake" "$real_prefix/lib/cmake/HalvoVoice/"
  cp "$scratch"/real-build/CMakeFiles/Export/*/HalvoVoiceTargets*.cmake "$real_prefix/lib/cmake/HalvoVoice/"
  grep -q 'UIOHOOK=uiohook' "$real_prefix/lib/cmake/HalvoVoice/HalvoVoiceConfig.cmake" ||
    fail "the package of a build against libuiohook from pkg-config does not name it"
  mkdir -p "$scratch/no-pkgconfig"
  failures_before=$failures

  output=$(probe found "$uiohook_pc") || fail "with uiohook.pc, the host's configure failed: $output"
  grep -q 'probe found=1$' <<<"$output" && grep -q 'probe targets=hook-worker;focus-probe;frontmost-probe$' <<<"$output" ||
    fail "with uiohook.pc, the package was not found whole: $(grep 'probe ' <<<"$output")"

  output=$(probe missing "") || fail "without uiohook.pc, a QUIET find stopped the host's configure: $output"
  grep -q 'probe found=0$' <<<"$output" && grep -q 'probe targets=$' <<<"$output" ||
    fail "without uiohook.pc, the package was found: $(grep 'probe ' <<<"$output")"
  grep -q "probe message=HalvoVoice could not be found because pkg-config did not find 'uiohook'" <<<"$output" ||
    fail "without uiohook.pc, the message does not name what is missing: $(grep 'probe message' <<<"$output")"

  if output=$(probe required "" -DPROBE_REQUIRED=ON); then
    fail "without uiohook.pc, a REQUIRED find let the host's configure pass"
  elif ! grep -q "pkg-config did not find 'uiohook'" <<<"$output"; then
    fail "without uiohook.pc, a REQUIRED find failed without naming what is missing: $output"
  fi

  # The consumer links the real library through the package.
  PKG_CONFIG_PATH=$uiohook_pc cmake -S tests/install/consumer -B "$scratch/consumer-real" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_PREFIX_PATH="$real_prefix" >/dev/null &&
    cmake --build "$scratch/consumer-real" -j "$(nproc)" >/dev/null ||
    fail "the consumer does not build against the package of a build with libuiohook from pkg-config"
  ((failures > failures_before)) ||
    echo "package with libuiohook from pkg-config: found with uiohook.pc, not found (and named) without"
elif [[ ${CI:-} == true ]]; then
  fail "no libuiohook 1.2 source at $uiohook_source, which CI needs"
else
  echo "package with libuiohook from pkg-config: skipped, no libuiohook 1.2 source at $uiohook_source"
fi

if ((failures > 0)); then
  exit 1
fi
echo "install and consumer: passed"
