#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the plain build, the
# AddressSanitizer+UndefinedBehaviorSanitizer build, ThreadSanitizer over the
# threaded pieces, the hook worker against the real libuiohook under Xvfb,
# clang's syntax check of the product sources, Debug and Release builds of the
# product and the modules (Debug without the responsible-app lookup), the
# product sources compiled and link-checked
# against Apple's macOS SDK and the project configured for a Mac alone and
# inside two host projects, a bounded
# fuzz run of the render callback, the stand-in headers checked against the
# SDK, the voice media runner's Node tests against the plain build's helper,
# the Node add-on tests (built by CMake, node-gyp and cmake-js) with
# node-gyp's Mac Makefiles and Xcode project checked, the install and its
# consumer, and mac-smoke.sh against the simulated machine and, for its Mac
# half, against stand-ins of Apple's tools.
#
# The suites mostly wait on real time, so the compiles that depend on no
# suite's outcome (the sanitizer builds, the Debug and Release builds, the
# syntax and SDK checks) run in a second lane beside them, at the lowest
# priority: a waiting suite still gets the CPU the moment it asks, and the
# lane gets what the suites leave idle. Each lane step's output is shown
# where the main lane needs it or at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
source scripts/sanitizer-options.sh

bash scripts/install-deps.sh

jobs=$(nproc)
# Black-box tests mostly wait on real time, so run more of them than cores.
test_jobs=$((jobs * 3))

# Each step's time is kept and printed at the end, also when a step fails, so
# a slow run shows where its minutes went.
timings=()
current_step=
step_started=$SECONDS
end_step() {
  [[ -n $current_step ]] && timings+=("$(printf '%6ds  %s' $((SECONDS - step_started)) "$current_step")")
  current_step=
}
step() {
  end_step
  printf '\n=== %s\n' "$*"
  current_step=$*
  step_started=$SECONDS
}
print_timings() {
  end_step
  printf '\n=== time of each step (whole run %dm%02ds)\n' $((SECONDS / 60)) $((SECONDS % 60))
  printf '%s\n' "${timings[@]}"
}

# Every runner's verdict is kept, so the run can close with one total.
verdicts=$(mktemp)
lane_dir=$(mktemp -d)
lane_pid=
end_lane() {
  if [[ -n $lane_pid ]]; then kill -- -"$lane_pid" 2>/dev/null || true; fi
  lane_pid=
}
trap 'status=$?; end_lane; rm -rf "$verdicts" "$lane_dir"; ((status == 0)) || print_timings; exit $status' EXIT
counted() { "$@" 2>&1 | tee -a "$verdicts"; return "${PIPESTATUS[0]}"; }

# The second lane: the steps, in order, each a command line run by bash.
lane_names=()
lane_commands=()
beside() {
  lane_names+=("$1")
  lane_commands+=("$2")
}
beside "AddressSanitizer + UndefinedBehaviorSanitizer build" \
  "cmake -S . -B build-asan -DHALVO_SANITIZE=address -DHALVO_BENCHMARKS=OFF >/dev/null && cmake --build build-asan -j $jobs"
beside "ThreadSanitizer build of the threaded pieces" \
  "cmake -S . -B build-tsan -DHALVO_SANITIZE=thread -DHALVO_BENCHMARKS=OFF >/dev/null &&
   cmake --build build-tsan -j $jobs --target hook_worker_tests hook_worker_schedules voice_media_unit_tests focus_tests focus_schedules"
beside "clang syntax check of the product sources" "bash scripts/check-syntax.sh"
# Every build type must compile the product and the modules under -Werror; the
# tests and benchmarks are already compiled by the plain and sanitizer builds.
# Debug leaves the helper's responsible-app lookup out, and the helper is then
# searched for the private function's name (Release's must have it).
beside "Debug (responsible-app lookup off) and Release builds of the product and the modules (not run); the helper searched for the private function's name" \
  "bash scripts/build-types.sh -j $jobs"
beside "product sources against Apple's macOS SDK: arm64 and x86_64 objects, undefined symbols, CMake on Apple alone and in host projects" \
  "bash scripts/check-sdk.sh --quiet"

# Runs the lane's steps one after another; the first failure ends it. Each
# leaves its output in N.log and "status seconds" in N.done.
run_lane() {
  local index started status
  for index in "${!lane_commands[@]}"; do
    started=$SECONDS
    status=0
    bash -c "set -euo pipefail; ${lane_commands[$index]}" >"$lane_dir/$index.log" 2>&1 </dev/null || status=$?
    echo "$status $((SECONDS - started))" >"$lane_dir/$index.done"
    ((status == 0)) || return "$status"
  done
}
# Its own process group (set -m), so that a failure anywhere ends all of it.
start_lane() {
  set -m
  (
    renice -n 19 -p "$BASHPID" >/dev/null
    run_lane
  ) &
  lane_pid=$!
  set +m
}
# Shows the lane's steps in their order: lane_step NAME waits for each step
# up to NAME that is not shown yet, shows its output and time, and fails the
# run at a step that failed.
lane_shown=0
lane_step() {
  local name=$1 index current status seconds waited
  while ((lane_shown < ${#lane_names[@]})); do
    index=$lane_shown
    current=${lane_names[$index]}
    end_step
    printf '\n=== %s (in the second lane)\n' "$current"
    waited=$SECONDS
    while [[ ! -f $lane_dir/$index.done ]]; do
      if ! kill -0 "$lane_pid" 2>/dev/null; then
        echo "the second lane ended before this step finished" >&2
        return 1
      fi
      sleep 1
    done
    read -r status seconds <"$lane_dir/$index.done"
    cat "$lane_dir/$index.log"
    timings+=("$(printf '%6ds  %s (second lane; waited %ds for it)' "$seconds" "$current" $((SECONDS - waited)))")
    lane_shown=$((index + 1))
    ((status == 0)) || { echo "FAILED: $current (status $status)" >&2; return "$status"; }
    [[ $current == "$name" ]] && return 0
  done
  echo "test.sh: no lane step '$name' left to show" >&2
  return 1
}

start_lane

step "plain build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
step "tests"
counted ctest --test-dir build -j "$test_jobs" --output-on-failure
step "voice media runner (Node module) against that build's halvo-voice-media on the simulated machine"
HALVO_VOICE_MEDIA="$root/build/electron/native/voice-media/halvo-voice-media" \
  counted node --test electron/voice-media-runner/test/*.test.js

lane_step "AddressSanitizer + UndefinedBehaviorSanitizer build"
step "tests under AddressSanitizer + UndefinedBehaviorSanitizer"
sanitizer_options address
counted ctest --test-dir build-asan -j "$test_jobs" --output-on-failure
sanitizer_options none

lane_step "ThreadSanitizer build of the threaded pieces"
step "tests under ThreadSanitizer: the hook worker, and the render callback and Tap against the simulated IO thread"
sanitizer_options thread
counted ctest --test-dir build-tsan -j "$jobs" --no-tests=error --output-on-failure \
  -R '^(Worker|WorkerTest|HookWorkerSchedules|UiohookStandIn|StandInHook|TapLifecycle|TapRender|TapRecord|RunLoopWait|Lifetime)'
step "tests under ThreadSanitizer: focus checks from several threads, and their random schedules"
counted ctest --test-dir build-tsan -j "$jobs" --no-tests=error --output-on-failure \
  -R '^(focus_schedules|FocusedApplication/TwoThreads\.|EachCallOutsideTheTurn/CheckHeld\.|FocusTest\.(HookRunsBeforeEachCallTakesEffect|CallerHeldInTheHookLetsOthersThrough)$)'
sanitizer_options none

if [[ -f scripts/test-real-uiohook.sh ]]; then
  step "hook worker against the real libuiohook 1.2 under Xvfb: shared, static, ThreadSanitizer"
  counted bash scripts/test-real-uiohook.sh
fi

if [[ -f scripts/test-addon.sh ]]; then
  step "Node add-on tests: the add-on built by CMake, node-gyp and cmake-js; node-gyp's Mac Makefiles and Xcode project"
  counted bash scripts/test-addon.sh
fi

step "cmake --install into a fresh prefix, and a consumer built against the package"
bash scripts/test-install.sh build

step "scripts/mac-smoke.sh: its verdicts, simulated and with stand-ins of Apple's tools"
counted bash tests/mac_smoke/run.sh

# These two keep one core busy each, so they run here, where the second lane
# still has its Debug, Release and SDK builds to go, rather than after them.
if [[ -f scripts/fuzz-render.sh ]]; then
  step "bounded fuzz run of the render callback"
  bash scripts/fuzz-render.sh
fi

step "stand-in headers against Apple's macOS SDK: values, layouts, types and annotations"
bash scripts/check-stand-in-fidelity.sh

lane_step "${lane_names[-1]}"

# ctest closes with "… tests failed out of N", node's runner with "# pass N"
# and "# fail N".
passed=0
failed=0
skipped=0
while read -r line; do
  [[ $line =~ \(Skipped\)$ ]] && skipped=$((skipped + 1))
  if [[ $line =~ tests\ failed\ out\ of\ ([0-9]+) ]]; then
    total=${BASH_REMATCH[1]}
    [[ $line =~ ([0-9]+)\ tests\ failed ]] && failed=$((failed + BASH_REMATCH[1]))
    passed=$((passed + total))
  elif [[ $line =~ ^\#\ pass\ ([0-9]+) ]]; then
    passed=$((passed + BASH_REMATCH[1]))
  elif [[ $line =~ ^\#\ fail\ ([0-9]+) ]]; then
    # node's "# pass" counts passes alone, where ctest's total counts failures too
    failed=$((failed + BASH_REMATCH[1]))
    passed=$((passed + BASH_REMATCH[1]))
  fi
done <"$verdicts"
passed=$((passed - failed - skipped))
print_timings
step "all test steps passed"
echo "$passed passed, $failed failed, $skipped skipped"
