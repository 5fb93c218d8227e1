// The hook worker driven from JavaScript. The counting callbacks run on the
// worker thread, where no JavaScript may be called: they only touch atomics,
// which the JavaScript thread reads whenever it likes.
#include "bindings.h"
#include "napi_helpers.h"

#include "uiohook_worker.h"

#include <CoreFoundation/CoreFoundation.h>
#include <uiohook.h>

#include <pthread.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <mutex>

namespace {

using namespace addon;

// Slot 0 takes any type beyond libuiohook's own, so a stray value shows up.
constexpr std::size_t slots = EVENT_MOUSE_WHEEL + 1;

// One per callback, so a second start can be seen not to replace the first's.
struct Tally {
  std::array<std::atomic<std::uint64_t>, slots> count{};
  // A sum over the fields of each event, against which the tests check that
  // the records arrive as they were posted.
  std::array<std::atomic<std::int64_t>, slots> payload{};
  std::atomic<std::uint64_t> on_javascript_thread{0};
};

std::array<Tally, 2> tallies;

// The thread that runs JavaScript for the environment that loaded us first.
std::atomic<pthread_t> javascript_thread{};
std::atomic<bool> javascript_thread_known{false};

// The environment whose start made the running worker; only its teardown stops it.
std::atomic<napi_env> worker_owner{nullptr};

std::int64_t fingerprint(const uiohook_event& event) {
  std::int64_t sum = event.mask;
  switch (event.type) {
    case EVENT_KEY_TYPED:
    case EVENT_KEY_PRESSED:
    case EVENT_KEY_RELEASED:
      sum += event.data.keyboard.keycode + event.data.keyboard.rawcode + event.data.keyboard.keychar;
      break;
    case EVENT_MOUSE_CLICKED:
    case EVENT_MOUSE_PRESSED:
    case EVENT_MOUSE_RELEASED:
    case EVENT_MOUSE_MOVED:
    case EVENT_MOUSE_DRAGGED:
      sum += event.data.mouse.button + event.data.mouse.clicks + event.data.mouse.x + event.data.mouse.y;
      break;
    case EVENT_MOUSE_WHEEL:
      sum += event.data.wheel.clicks + event.data.wheel.x + event.data.wheel.y + event.data.wheel.type +
             event.data.wheel.amount + event.data.wheel.rotation + event.data.wheel.direction;
      break;
    default:
      break;
  }
  return sum;
}

template <std::size_t Table>
void count_event(uiohook_event* const event) {
  Tally& tally = tallies[Table];
  const std::size_t slot = event->type >= 1 && static_cast<std::size_t>(event->type) < slots ? event->type : 0;
  tally.payload[slot].fetch_add(fingerprint(*event), std::memory_order_relaxed);
  if (javascript_thread_known.load(std::memory_order_acquire) &&
      pthread_equal(pthread_self(), javascript_thread.load(std::memory_order_relaxed)))
    tally.on_javascript_thread.fetch_add(1, std::memory_order_relaxed);
  // Last, with release order: a reader that sees the count sees the payload too.
  tally.count[slot].fetch_add(1, std::memory_order_release);
}

std::size_t table_of(napi_env env, napi_value value) {
  if (is_nullish(env, value)) return 0;
  const std::int32_t table = int32_of(env, value, "table");
  if (table < 0 || static_cast<std::size_t>(table) >= tallies.size()) throw bad_argument("table must be 0 or 1");
  return static_cast<std::size_t>(table);
}

// process.exit() and a fatal exception go straight to exit(), without the
// environment's teardown, and exit() runs the exit handlers of everything
// loaded, libuiohook's among them, while the hook thread may still be inside
// hook_run. Stopping first leaves nothing pulled from under that thread.
void stop_at_exit() { uiohook_worker_stop(); }
std::once_flag exit_handler;

napi_value start(napi_env env, napi_callback_info info) {
  const std::size_t table = table_of(env, arguments(env, info, 1)[0]);
  const int status = uiohook_worker_start(table == 0 ? count_event<0> : count_event<1>);
  if (status == 0) worker_owner.store(env);
  // Registered after libuiohook's first use, so it runs before the handlers
  // that use registered: exit handlers run in reverse order.
  std::call_once(exit_handler, [] { std::atexit(stop_at_exit); });
  return make_number(env, status);
}

napi_value stop(napi_env env, napi_callback_info) {
  const int status = uiohook_worker_stop();
  if (status == 0) worker_owner.store(nullptr);
  return make_number(env, status);
}

std::uint16_t u16_field(napi_env env, napi_value fields, const char* name) {
  const std::optional<napi_value> value = property(env, fields, name);
  if (!value) return 0;
  const std::int32_t number = int32_of(env, *value, name);
  if (number < 0 || number > 0xFFFF) throw bad_argument(std::string(name) + " must fit 16 unsigned bits");
  return static_cast<std::uint16_t>(number);
}

std::int16_t i16_field(napi_env env, napi_value fields, const char* name) {
  const std::optional<napi_value> value = property(env, fields, name);
  if (!value) return 0;
  const std::int32_t number = int32_of(env, *value, name);
  if (number < -0x8000 || number > 0x7FFF) throw bad_argument(std::string(name) + " must fit 16 signed bits");
  return static_cast<std::int16_t>(number);
}

std::uint8_t u8_field(napi_env env, napi_value fields, const char* name) {
  const std::uint16_t number = u16_field(env, fields, name);
  if (number > 0xFF) throw bad_argument(std::string(name) + " must fit 8 unsigned bits");
  return static_cast<std::uint8_t>(number);
}

// post(type, fields): the record goes to libuiohook's hook_post_event, which
// queues it for the hook's own thread.
napi_value post(napi_env env, napi_callback_info info) {
  const std::vector<napi_value> args = arguments(env, info, 2);
  const std::int32_t type = int32_of(env, args[0], "type");
  if (type < EVENT_HOOK_ENABLED || type > EVENT_MOUSE_WHEEL) throw bad_argument("type must be a libuiohook event type");
  napi_value fields = args[1];
  if (is_nullish(env, fields)) fields = make_object(env);
  else if (type_of(env, fields) != napi_object) throw bad_argument("fields must be an object");

  uiohook_event event{};
  event.type = static_cast<event_type>(type);
  event.time = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
  event.mask = u16_field(env, fields, "mask");
  switch (event.type) {
    case EVENT_KEY_TYPED:
    case EVENT_KEY_PRESSED:
    case EVENT_KEY_RELEASED:
      event.data.keyboard.keycode = u16_field(env, fields, "keycode");
      event.data.keyboard.rawcode = u16_field(env, fields, "rawcode");
      event.data.keyboard.keychar = u16_field(env, fields, "keychar");
      break;
    case EVENT_MOUSE_CLICKED:
    case EVENT_MOUSE_PRESSED:
    case EVENT_MOUSE_RELEASED:
    case EVENT_MOUSE_MOVED:
    case EVENT_MOUSE_DRAGGED:
      event.data.mouse.button = u16_field(env, fields, "button");
      event.data.mouse.clicks = u16_field(env, fields, "clicks");
      event.data.mouse.x = i16_field(env, fields, "x");
      event.data.mouse.y = i16_field(env, fields, "y");
      break;
    case EVENT_MOUSE_WHEEL:
      event.data.wheel.clicks = u16_field(env, fields, "clicks");
      event.data.wheel.x = i16_field(env, fields, "x");
      event.data.wheel.y = i16_field(env, fields, "y");
      event.data.wheel.type = u8_field(env, fields, "scroll");
      event.data.wheel.amount = u16_field(env, fields, "amount");
      event.data.wheel.rotation = i16_field(env, fields, "rotation");
      event.data.wheel.direction = u8_field(env, fields, "direction");
      break;
    default:
      break;
  }
  hook_post_event(&event);
  return make_undefined(env);
}

// counts(table): {count, payload} arrays indexed by event type, and how many
// callbacks ran on the JavaScript thread.
napi_value counts(napi_env env, napi_callback_info info) {
  const Tally& tally = tallies[table_of(env, arguments(env, info, 1)[0])];
  std::vector<napi_value> count, payload;
  for (std::size_t slot = 0; slot < slots; ++slot) {
    count.push_back(make_number(env, static_cast<double>(tally.count[slot].load(std::memory_order_acquire))));
    payload.push_back(make_number(env, static_cast<double>(tally.payload[slot].load(std::memory_order_relaxed))));
  }
  napi_value result = make_object(env);
  set(env, result, "count", make_array(env, count));
  set(env, result, "payload", make_array(env, payload));
  set(env, result, "onJavaScriptThread",
      make_number(env, static_cast<double>(tally.on_javascript_thread.load(std::memory_order_relaxed))));
  return result;
}

napi_value reset_counts(napi_env env, napi_callback_info) {
  for (Tally& tally : tallies) {
    for (auto& count : tally.count) count.store(0);
    for (auto& payload : tally.payload) payload.store(0);
    tally.on_javascript_thread.store(0);
  }
  return make_undefined(env);
}

// serveMainQueue(ms): runs this thread's run loop for `ms` milliseconds, or
// one pass without. libuiohook on macOS looks typed characters up on the main
// queue, which Electron's main thread serves whenever JavaScript is idle; plain
// node never does, so tests waiting on the hook from the main thread turn it
// themselves.
napi_value serve_main_queue(napi_env env, napi_callback_info info) {
  const napi_value ms = arguments(env, info, 1)[0];
  const double seconds = is_nullish(env, ms) ? 0.0 : int32_of(env, ms, "ms") / 1000.0;
  if (seconds < 0 || seconds > 1) throw bad_argument("ms must lie between 0 and 1000");
  CFRunLoopRunInMode(kCFRunLoopDefaultMode, seconds, false);
  return make_undefined(env);
}

// A host's callback forwards into the environment that started the worker, so
// the worker must not outlive it; a normal end of node also passes here, before
// the exit handlers run.
void stop_with_environment(void* env) {
  if (worker_owner.load() == static_cast<napi_env>(env) && uiohook_worker_stop() == 0) worker_owner.store(nullptr);
}

}  // namespace

namespace addon {

napi_value hook_exports(napi_env env) {
  if (!javascript_thread_known.load()) {
    javascript_thread.store(pthread_self(), std::memory_order_relaxed);
    javascript_thread_known.store(true, std::memory_order_release);
  }
  check(env, napi_add_env_cleanup_hook(env, stop_with_environment, env), "napi_add_env_cleanup_hook");
  return function_group(env, {
                                 {"start", guarded<start>},
                                 {"stop", guarded<stop>},
                                 {"post", guarded<post>},
                                 {"counts", guarded<counts>},
                                 {"resetCounts", guarded<reset_counts>},
                                 {"serveMainQueue", guarded<serve_main_queue>},
                             });
}

}  // namespace addon
