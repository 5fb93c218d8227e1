// Cost per input event from the hook's dispatch to the host's callback, with
// the worker in between, beside the same callback called directly and the hook
// dispatching straight to it. The worker's own cost is the difference.
#include "uiohook_stand_in_controls.h"
#include "uiohook_worker.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

uint64_t delivered = 0;

void host_callback(uiohook_event *const event) {
  benchmark::DoNotOptimize(event);
  ++delivered;
}

uiohook_event key_event() {
  uiohook_event event{};
  event.type = EVENT_KEY_PRESSED;
  event.data.keyboard.keycode = 30;
  return event;
}

void require_all_delivered(benchmark::State &state, uint64_t before) {
  if (delivered - before != static_cast<uint64_t>(state.iterations())) {
    state.SkipWithError("events went missing");
  }
  state.SetItemsProcessed(state.iterations());
}

void DirectCall(benchmark::State &state) {
  // Through a pointer the compiler cannot see through, as the hook calls it.
  dispatcher_t volatile callback = host_callback;
  uiohook_event event = key_event();
  const uint64_t before = delivered;
  for (auto _ : state) {
    callback(&event);
  }
  require_all_delivered(state, before);
}

void HookStraightToCallback(benchmark::State &state) {
  hook_set_dispatch_proc(host_callback);
  uiohook_event event = key_event();
  const uint64_t before = delivered;
  for (auto _ : state) {
    uiohook_stand_in::dispatch(&event);
  }
  require_all_delivered(state, before);
}

void HookThroughWorker(benchmark::State &state) {
  if (uiohook_worker_start(host_callback) != 0) {
    state.SkipWithError("worker did not start");
    return;
  }
  uiohook_event event = key_event();
  const uint64_t before = delivered;
  for (auto _ : state) {
    uiohook_stand_in::dispatch(&event);
  }
  require_all_delivered(state, before);
  uiohook_worker_stop();
}

BENCHMARK(DirectCall);
BENCHMARK(HookStraightToCallback);
BENCHMARK(HookThroughWorker);

}  // namespace

BENCHMARK_MAIN();
