#!/usr/bin/env bash
# The helper's main job on the default simulated machine: installs what is
# missing, builds, runs the self-test and the probe, then a ducking session
# whose picture lands in out/main-job/heard-levels.png, a session on the
# same machine with audio capture denied (out/main-job/heard-levels-denied.png),
# and one whose output is a Bluetooth headset that switches to hands-free while
# ducked (out/main-job/heard-levels-headset.png).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target halvo-voice-media
helper=build/electron/native/voice-media/halvo-voice-media

echo "=== halvo-voice-media --self-test"
"$helper" --self-test
echo "=== halvo-voice-media --probe (default machine)"
"$helper" --probe
echo "=== halvo-voice-media <heartbeat> (default machine)"
python3 scripts/main_job/session.py "$helper" out/main-job 5
echo "=== halvo-voice-media <heartbeat> (default machine, audio capture denied: must refuse, status 1)"
python3 scripts/main_job/session.py "$helper" out/main-job 5 --denied
echo "=== halvo-voice-media <heartbeat> (Bluetooth headset whose microphone opens 0.5 s into ducking: must build again)"
python3 scripts/main_job/session.py "$helper" out/main-job 3 --headset
