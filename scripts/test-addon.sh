#!/usr/bin/env bash
# Builds the Node-API test add-on, which links hook-worker, focus-probe and
# frontmost-probe as the host's add-on does, and runs the JavaScript tests
# against it in this machine's node. Needs what scripts/install-deps.sh installs.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="$root/build-addon"

for tool in node npm cmake; do
  command -v "$tool" >/dev/null 2>&1 || { echo "test-addon: '$tool' not found; run scripts/install-deps.sh" >&2; exit 1; }
done
echo "node $(node --version), Node-API $(node -p process.versions.napi), libuv $(node -p process.versions.uv)"

# The pinned node-api-headers, exactly as package-lock.json records them.
(cd tests/addon && npm ci --no-audit --no-fund)

# Its own build folder and only the add-on's targets, so it never depends on,
# or disturbs, another step's build.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVO_BENCHMARKS=OFF -DHALVO_SANITIZE= \
  -DHALVO_NODE_ADDON=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target halvo_test_addon

cd tests/addon
HALVO_TEST_ADDON="$build/tests/addon/halvo_test_addon.node" node --test test/*.test.js
