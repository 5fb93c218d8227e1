#!/usr/bin/env bash
# Builds the Node-API test add-on, which links hook-worker, focus-probe and
# frontmost-probe as the host's add-on does, three ways (CMake, node-gyp with
# electron/native/voice-hook/voice_hook_modules.gypi, cmake-js), and runs the
# same JavaScript tests against each in this machine's node. All three build
# offline against the installed node's headers and the pinned npm packages.
# Also checks the Mac settings against cmake/ProductSettings.cmake in the
# Makefiles node-gyp writes on a Mac (gyp's Mac flavour forced, for x64 and
# arm64, with a host's add-on whose own settings must stay its own) and in the
# Xcode project gyp writes. Needs what scripts/install-deps.sh installs, and
# the macOS SDK copy at ../shared/macos-sdk (or $HALVO_MACOS_SDK).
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

# The README's x64ArchFiles line for each packager, matched against the
# helper's place in a bundle as @electron/universal finds and matches it.
printf '\n--- %s\n' "the packagers' x64ArchFiles lines in the README"
(cd "$addon" && node --test packaging/)

# node-gyp, Mac settings, as node-gyp builds on a Mac: with gyp's Makefile
# generator, one architecture per run. node-gyp runs here with gyp's Mac
# flavour forced and writes the Makefiles of a host's add-on (macOS 13.0, ARC)
# for --arch=x64 and --arch=arm64; `make -n` shows their compile and link
# lines, which must build our sources for exactly that architecture with our
# settings, and the host's with its own (tests/addon/gyp/check_mac_makefiles.py).
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cmake -P cmake/PrintProductSettings.cmake 2>"$scratch/product-settings"
sdk=${HALVO_MACOS_SDK:-$root/../shared/macos-sdk}
python3 "$addon/gyp/check_mac_makefiles.py" "$node_gyp" "$nodedir" "$scratch/product-settings" "$sdk"

# The same settings as gyp's Xcode generator writes them (it runs here and
# writes the project Xcode would use), once with libuiohook named by prefix
# and once found through pkg-config.
xcode_check() {
  local prefix=$1 arch=$2
  shift 2
  rm -rf "$addon/build"
  (cd "$addon" && "$node_gyp" configure --nodedir="$nodedir" "$@" -- -f xcode -DOS=mac >/dev/null)
  python3 "$addon/gyp/check_xcode_settings.py" "$addon/build/binding.xcodeproj/project.pbxproj" \
    halvo_test_addon "$scratch/product-settings" "$prefix" "$arch"
}
xcode_check /opt/libuiohook-by-prefix arm64 --arch=arm64 --halvo_uiohook_prefix=/opt/libuiohook-by-prefix
mkdir -p "$scratch/pkgconfig"
printf '%s\n' 'prefix=/opt/libuiohook-by-pkg-config' 'includedir=${prefix}/include' 'libdir=${prefix}/lib' \
  'Name: uiohook' 'Description: libuiohook' 'Version: 1.2.0' \
  'Cflags: -I${includedir}' 'Libs: -L${libdir} -luiohook' >"$scratch/pkgconfig/uiohook.pc"
PKG_CONFIG_PATH="$scratch/pkgconfig" xcode_check /opt/libuiohook-by-pkg-config x86_64 --arch=x64

# node-gyp, this machine: the same .gypi links the stand-ins the CMake build made.
launcher=${CMAKE_CXX_COMPILER_LAUNCHER:+$CMAKE_CXX_COMPILER_LAUNCHER }
rm -rf "$addon/build"
(cd "$addon" && CXX="${launcher}g++" CC="${launcher}gcc" \
  "$node_gyp" rebuild --nodedir="$nodedir" --halvo_stand_in_build_dir="$build" --halvo_werror=1 -j "$jobs" \
  --loglevel=warn)
suites node-gyp "$addon/build/Release/halvo_test_addon.node"

# cmake-js: tests/addon as a project of its own, Node-API's headers from the
# pinned node-api-headers (package.json's binary.napi_versions says so).
(cd "$addon" && "$cmake_js" build --out "$cmake_js_build" --parallel "$jobs" --target halvo_test_addon \
  --log-level warn)
suites cmake-js "$cmake_js_build/Release/halvo_test_addon.node"
