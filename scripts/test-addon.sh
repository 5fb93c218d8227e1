#!/usr/bin/env bash
# Builds the Node-API test add-on, which links hook-worker, focus-probe and
# frontmost-probe as the host's add-on does, three ways (CMake, node-gyp with
# electron/native/voice-hook/voice_hook_modules.gypi, cmake-js), and runs the
# same JavaScript tests against each in this machine's node. All three build
# offline against the installed node's headers and the pinned npm packages.
# Also checks the Mac settings node-gyp's gyp writes into an Xcode project
# against cmake/ProductSettings.cmake. Needs what scripts/install-deps.sh installs.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="$root/build-addon"
cmake_js_build="$root/build-addon-cmake-js"
addon="$root/tests/addon"
jobs=$(nproc)

for tool in node npm cmake python3 pkg-config; do
  command -v "$tool" >/dev/null 2>&1 || { echo "test-addon: '$tool' not found; run scripts/install-deps.sh" >&2; exit 1; }
done
echo "node $(node --version), Node-API $(node -p process.versions.napi), libuv $(node -p process.versions.uv)"

# node-gyp reads common.gypi and the headers from the installed node's prefix
# instead of downloading them.
nodedir=$(dirname "$(dirname "$(node -p process.execPath)")")
[[ -f $nodedir/include/node/common.gypi ]] || {
  echo "test-addon: no node headers in $nodedir/include/node (Debian ships them with nodejs)" >&2
  exit 1
}

# The pinned node-api-headers, node-gyp and cmake-js, exactly as package-lock.json
# records them. No install script: npm would run node-gyp on binding.gyp by
# itself, without the variables it needs here.
(cd "$addon" && npm ci --no-audit --no-fund --ignore-scripts)
node_gyp="$addon/node_modules/.bin/node-gyp"
cmake_js="$addon/node_modules/.bin/cmake-js"

suites() {
  local how=$1 module=$2
  printf '\n--- the add-on built by %s: %s\n' "$how" "$module"
  (cd "$addon" && HALVO_TEST_ADDON="$module" node --test test/*.test.js)
}

# CMake: its own build folder and only the add-on's targets, so it never
# depends on, or disturbs, another step's build.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVO_BENCHMARKS=OFF -DHALVO_SANITIZE= \
  -DHALVO_NODE_ADDON=ON >/dev/null
cmake --build "$build" -j "$jobs" --target halvo_test_addon
suites CMake "$build/tests/addon/halvo_test_addon.node"

# node-gyp, Mac settings: gyp's Xcode generator runs here and writes the
# project a Mac build would use, once with libuiohook named by prefix and once
# found through pkg-config. Node's common.gypi adds the architecture of the
# build (--arch) to the .gypi's, so each run names a different one: a .gypi
# that lists only one of the two fails one of them.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cmake -P cmake/PrintProductSettings.cmake 2>"$scratch/product-settings"
xcode_check() {
  local prefix=$1
  shift
  rm -rf "$addon/build"
  (cd "$addon" && "$node_gyp" configure --nodedir="$nodedir" "$@" -- -f xcode -DOS=mac >/dev/null)
  python3 "$addon/gyp/check_xcode_settings.py" "$addon/build/binding.xcodeproj/project.pbxproj" \
    halvo_test_addon "$scratch/product-settings" "$prefix"
}
xcode_check /opt/libuiohook-by-prefix --arch=arm64 --halvo_uiohook_prefix=/opt/libuiohook-by-prefix
mkdir -p "$scratch/pkgconfig"
printf '%s\n' 'prefix=/opt/libuiohook-by-pkg-config' 'includedir=${prefix}/include' 'libdir=${prefix}/lib' \
  'Name: uiohook' 'Description: libuiohook' 'Version: 1.2.0' \
  'Cflags: -I${includedir}' 'Libs: -L${libdir} -luiohook' >"$scratch/pkgconfig/uiohook.pc"
PKG_CONFIG_PATH="$scratch/pkgconfig" xcode_check /opt/libuiohook-by-pkg-config --arch=x64

# node-gyp, this machine: the same .gypi links the stand-ins the CMake build made.
launcher=${CMAKE_CXX_COMPILER_LAUNCHER:+$CMAKE_CXX_COMPILER_LAUNCHER }
rm -rf "$addon/build"
(cd "$addon" && CXX="${launcher}g++" CC="${launcher}gcc" \
  "$node_gyp" rebuild --nodedir="$nodedir" --halvo_stand_in_build_dir="$build" -j "$jobs" --loglevel=warn)
suites node-gyp "$addon/build/Release/halvo_test_addon.node"

# cmake-js: tests/addon as a project of its own, Node-API's headers from the
# pinned node-api-headers (package.json's binary.napi_versions says so).
(cd "$addon" && "$cmake_js" build --out "$cmake_js_build" --parallel "$jobs" --target halvo_test_addon \
  --log-level warn)
suites cmake-js "$cmake_js_build/Release/halvo_test_addon.node"
