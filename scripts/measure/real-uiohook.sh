#!/usr/bin/env bash
# Measures the hook worker on the real libuiohook 1.2 (X11 backend) under an
# Xvfb of its own: start/stop latency and memory over 1,000 cycles, delay and
# throughput of delivered events, instructions per event (callgrind), and the
# library's leak per cycle (LeakSanitizer at 10 and 110 cycles). Uses the
# library that scripts/test-real-uiohook.sh installed in build-real-uiohook/.
# Figures go to standard output; nothing here is a pass/fail test.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
prefix="$root/build-real-uiohook/prefix-shared"
[[ -f $prefix/lib/pkgconfig/uiohook.pc ]] || { echo "run scripts/test-real-uiohook.sh first" >&2; exit 1; }
bash scripts/install-deps.sh valgrind

for kind in plain asan; do
  sanitize=; [[ $kind == asan ]] && sanitize=address
  PKG_CONFIG_PATH="$prefix/lib/pkgconfig" cmake -S tests/real_uiohook -B "build-measure-$kind" \
    -DHALVO_SANITIZE=$sanitize -DHALVO_REAL_UIOHOOK_MEASURE=ON >/dev/null
  cmake --build "build-measure-$kind" -j "$(nproc)" --target real_uiohook_measure >/dev/null
done
measure="build-measure-plain/bench/real_uiohook_measure"

ready=$(mktemp)
Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$ready" 2>/dev/null &
server=$!
trap 'kill $server 2>/dev/null; rm -f "$ready"' EXIT
until [[ -s $ready ]]; do sleep 0.1; done
export DISPLAY=":$(tr -dc 0-9 <"$ready")"

echo "machine: $(nproc) cores, $(uptime | sed 's/.*load/load/')"
echo "=== $measure cycles 1000"
"$measure" cycles 1000
echo "=== $measure events 2000"
"$measure" events 2000
echo "=== $measure burst 20000"
"$measure" burst 20000
echo "=== valgrind --tool=callgrind $measure burst 5000"
valgrind --tool=callgrind --callgrind-out-file=build-measure-plain/callgrind.out "$measure" burst 5000 2>/dev/null
callgrind_annotate --auto=no build-measure-plain/callgrind.out | grep -E 'worker_dispatch|hook_event_proc' || true
callgrind_annotate --auto=no --inclusive=yes build-measure-plain/callgrind.out | grep -E 'hook_event_proc|_XReply' || true
for cycles in 10 110; do
  echo "=== LeakSanitizer, build-measure-asan/bench/real_uiohook_measure cycles $cycles"
  ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=fast_unwind_on_malloc=0 \
    build-measure-asan/bench/real_uiohook_measure cycles $cycles >"build-measure-asan/leaks-$cycles.txt" 2>&1 || true
  grep SUMMARY "build-measure-asan/leaks-$cycles.txt" || echo "no leak reported"
done
echo "(the difference of the two summaries / 100 is the leak per cycle; stacks in build-measure-asan/leaks-*.txt)"
