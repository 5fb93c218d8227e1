#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the plain build, the
# AddressSanitizer+UndefinedBehaviorSanitizer build, ThreadSanitizer over the
# threaded pieces, clang's syntax check of the product sources, a bounded fuzz
# run of the render callback, and the Node add-on tests.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/install-deps.sh

jobs=$(nproc)
# Black-box tests mostly wait on real time, so run more of them than cores.
test_jobs=$((jobs * 3))

step() { printf '\n=== %s\n' "$*"; }

step "plain build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
step "tests"
ctest --test-dir build -j "$test_jobs" --output-on-failure

step "AddressSanitizer + UndefinedBehaviorSanitizer build"
cmake -S . -B build-asan -DHALVO_SANITIZE=address -DHALVO_BENCHMARKS=OFF >/dev/null
cmake --build build-asan -j "$jobs"
step "tests under AddressSanitizer + UndefinedBehaviorSanitizer"
# Full stacks: GNUstep Base has no frame pointers, and the suppressions need
# to see whole stacks to tell its start-up state from our leaks.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:fast_unwind_on_malloc=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS="suppressions=$root/tests/sanitizer/lsan-gnustep.supp:print_suppressions=0"
ctest --test-dir build-asan -j "$test_jobs" --output-on-failure
unset ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS

if [[ -f tests/hook_worker/CMakeLists.txt ]]; then
  step "ThreadSanitizer build of the threaded pieces"
  cmake -S . -B build-tsan -DHALVO_SANITIZE=thread -DHALVO_BENCHMARKS=OFF >/dev/null
  cmake --build build-tsan -j "$jobs" --target hook_worker_tests
  step "tests under ThreadSanitizer"
  TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan -j "$jobs" -R '^(Worker|WorkerTest|UiohookStandIn|StandInHook)' --no-tests=error --output-on-failure
fi

step "clang syntax check of the product sources"
bash scripts/check-syntax.sh

if [[ -f scripts/fuzz-render.sh ]]; then
  step "bounded fuzz run of the render callback"
  bash scripts/fuzz-render.sh
fi

if [[ -f scripts/test-addon.sh ]]; then
  step "Node add-on tests"
  bash scripts/test-addon.sh
fi

step "all test steps passed"
