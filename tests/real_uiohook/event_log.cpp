/*
 * Collects what the hook callbacks receive and hands it to the test thread. The callbacks append
 * or count under one mutex, and wait_for sleeps on the condition variable that record signals.
 * Readers get a copy of the log, so they can inspect it while events still arrive. The state is
 * shared by the whole process, so clear_log has to separate runs that are judged on their own.
 */
#include "event_log.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace real_uiohook {
namespace {

std::mutex guard;
std::condition_variable arrived;
Deliveries delivered;
bool stop_returned = false;
std::size_t elsewhere = 0;

}  // namespace

void record(uiohook_event *const event) {
  const std::lock_guard<std::mutex> lock(guard);
  // The event is copied, so the log does not depend on how long the pointer stays valid. The flag
  // is read under the lock that note_stop_returned takes, so an event recorded after that call is
  // marked as late.
  delivered.push_back(Delivery{*event, std::this_thread::get_id(), stop_returned});
  arrived.notify_all();
}

void record_elsewhere(uiohook_event *const) {
  const std::lock_guard<std::mutex> lock(guard);
  ++elsewhere;
}

void clear_log() {
  const std::lock_guard<std::mutex> lock(guard);
  delivered.clear();
  stop_returned = false;
  elsewhere = 0;
}

void note_stop_returned() {
  const std::lock_guard<std::mutex> lock(guard);
  stop_returned = true;
}

Deliveries deliveries() {
  const std::lock_guard<std::mutex> lock(guard);
  return delivered;
}

std::size_t elsewhere_count() {
  const std::lock_guard<std::mutex> lock(guard);
  return elsewhere;
}

bool wait_for(const std::function<bool(const Deliveries &)> &done, const std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(guard);
  // The condition is checked before the first sleep, so events already delivered count. It runs
  // with the mutex held, so `done` must not call deliveries() or another function that locks it.
  return arrived.wait_for(lock, timeout, [&] { return done(delivered); });
}

std::size_t count_of(const Deliveries &seen, const event_type type) {
  std::size_t count = 0;
  for (const Delivery &delivery : seen) {
    count += delivery.event.type == type ? 1 : 0;
  }
  return count;
}

std::string describe(const uiohook_event &event) {
  char line[160];
  const keyboard_event_data &key = event.data.keyboard;
  const mouse_event_data &mouse = event.data.mouse;
  const mouse_wheel_event_data &wheel = event.data.wheel;
  switch (event.type) {
    case EVENT_KEY_PRESSED:
    case EVENT_KEY_RELEASED:
      // The # flag prints zero as a plain 0, which is why expected lines say "mask=0" and not
      // "mask=0x0".
      std::snprintf(line, sizeof line, "key-%s keycode=%#x rawcode=%#x mask=%#x",
                    event.type == EVENT_KEY_PRESSED ? "pressed" : "released", key.keycode, key.rawcode, event.mask);
      break;
    case EVENT_KEY_TYPED:
      std::snprintf(line, sizeof line, "key-typed keychar=%#x keycode=%#x rawcode=%#x mask=%#x", key.keychar,
                    key.keycode, key.rawcode, event.mask);
      break;
    case EVENT_MOUSE_CLICKED:
    case EVENT_MOUSE_PRESSED:
    case EVENT_MOUSE_RELEASED:
    case EVENT_MOUSE_MOVED:
    case EVENT_MOUSE_DRAGGED: {
      // Indexed by distance from EVENT_MOUSE_CLICKED, so the order must match the enum's.
      static const char *const names[] = {"clicked", "pressed", "released", "moved", "dragged"};
      std::snprintf(line, sizeof line, "mouse-%s button=%u clicks=%u at=%d,%d mask=%#x",
                    names[event.type - EVENT_MOUSE_CLICKED], mouse.button, mouse.clicks, mouse.x, mouse.y, event.mask);
      break;
    }
    case EVENT_MOUSE_WHEEL:
      std::snprintf(line, sizeof line, "mouse-wheel rotation=%d amount=%u type=%u direction=%u at=%d,%d",
                    wheel.rotation, wheel.amount, wheel.type, wheel.direction, wheel.x, wheel.y);
      break;
    case EVENT_HOOK_ENABLED:
      return "hook-enabled";
    case EVENT_HOOK_DISABLED:
      return "hook-disabled";
    default:
      std::snprintf(line, sizeof line, "unknown type=%d", static_cast<int>(event.type));
  }
  return line;
}

}  // namespace real_uiohook
