#!/usr/bin/env bash
# The hook worker against the real libuiohook 1.2 (X11 backend), built from its
# source beside the repository and linked the way a host links it: through
# pkg-config, once as a shared library (PKG_CONFIG_PATH), once as a static one
# (CMAKE_PREFIX_PATH), and once shared under ThreadSanitizer with the library
# instrumented too. Each suite runs under an Xvfb of its own, with real input
# injected by xdotool; a second Xvfb without the RECORD extension serves the
# refused start. The libraries go to private prefixes in build-real-uiohook/,
# so no other build ever sees them.
#
# Without the source the suite is skipped, except in CI, where that fails.
# HALVO_UIOHOOK_SOURCE names another copy of the source.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
source_dir=${HALVO_UIOHOOK_SOURCE:-$root/../shared/libuiohook-1.2}
work="$root/build-real-uiohook"
jobs=$(nproc)

if [[ ! -f $source_dir/CMakeLists.txt || ! -f $source_dir/src/x11/input_hook.c ]]; then
  if [[ ${CI:-} == true ]]; then
    echo "real libuiohook suite: no libuiohook 1.2 source at $source_dir, which CI needs" >&2
    exit 1
  fi
  echo "real libuiohook suite skipped: no libuiohook 1.2 source at $source_dir"
  exit 0
fi
for tool in Xvfb xdotool pkg-config cmake; do
  command -v "$tool" >/dev/null 2>&1 || { echo "real libuiohook suite: '$tool' not found; run scripts/install-deps.sh" >&2; exit 1; }
done

# library NAME CMAKE-ARGS...: builds the library out of its source tree and
# installs it to $work/prefix-NAME.
library() {
  local name=$1
  shift
  cmake -S "$source_dir" -B "$work/lib-$name" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_INSTALL_PREFIX="$work/prefix-$name" "$@" >/dev/null
  cmake --build "$work/lib-$name" -j "$jobs" >/dev/null
  cmake --install "$work/lib-$name" >/dev/null
}

# suite NAME CMAKE-ARGS...: configures and builds only the worker and the suite.
suite() {
  local name=$1
  shift
  cmake -S tests/real_uiohook -B "$work/suite-$name" "$@" >/dev/null
  cmake --build "$work/suite-$name" -j "$jobs" --target real_uiohook_tests
}

echo "--- libuiohook from $source_dir: shared, static, and shared with ThreadSanitizer"
library shared -DBUILD_SHARED_LIBS=ON
library static -DBUILD_SHARED_LIBS=OFF
library tsan -DBUILD_SHARED_LIBS=ON -DCMAKE_C_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
  -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread

echo "--- the worker and the suite, linked through pkg-config"
PKG_CONFIG_PATH="$work/prefix-shared/lib/pkgconfig" suite shared -DHALVO_SANITIZE=
suite static -DHALVO_SANITIZE= -DCMAKE_PREFIX_PATH="$work/prefix-static"
PKG_CONFIG_PATH="$work/prefix-tsan/lib/pkgconfig" suite tsan -DHALVO_SANITIZE=thread

# The link is what each build claims: the shared one loads the library, the
# static one carries it.
linked() { ldd "$work/suite-$1/real_uiohook_tests" | grep -c 'libuiohook\.so' || true; }
if [[ $(linked shared) -ne 1 || $(linked tsan) -ne 1 || $(linked static) -ne 0 ]]; then
  echo "real libuiohook suite: the shared builds must load libuiohook.so and the static one must not" >&2
  exit 1
fi

servers=()
stop_servers() {
  local pid
  for pid in "${servers[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  servers=()
}
trap stop_servers EXIT

# xvfb VARIABLE ARGS...: starts an Xvfb on a free display and stores its name
# in VARIABLE. The server writes its display number once it accepts clients.
xvfb() {
  local variable=$1
  shift
  local ready
  ready=$(mktemp)
  Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 "$@" 3>"$ready" 2>/dev/null &
  servers+=($!)
  local tries=0
  until [[ -s $ready ]]; do
    ((++tries <= 100)) || { echo "real libuiohook suite: Xvfb did not start" >&2; rm -f "$ready"; exit 1; }
    sleep 0.1
  done
  printf -v "$variable" ':%s' "$(tr -dc 0-9 <"$ready")"
  rm -f "$ready"
}

# run NAME [ENV...]: the suite of one build, one test at a time (the hook is
# global to the X server, so two tests at once would hear each other's input).
status=0
run() {
  local name=$1
  shift
  local display without_record
  xvfb display
  xvfb without_record -extension RECORD
  echo "--- real libuiohook suite ($name) on $display, $without_record without RECORD"
  env DISPLAY="$display" HALVO_DISPLAY_WITHOUT_RECORD="$without_record" "$@" \
    ctest --test-dir "$work/suite-$name" --no-tests=error --output-on-failure || status=1
  stop_servers
}
run shared
run static
# GNUstep (under the Core Foundation stand-in) keeps the suppressions of its
# own start-up the other ThreadSanitizer runs use.
run tsan TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(pwd)/tests/sanitizer/tsan-gnustep.supp"
exit $status
