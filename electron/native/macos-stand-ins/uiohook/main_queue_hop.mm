// libuiohook 1.2 on macOS looks up typed characters and system keys with
// dispatch_sync_f on the main queue whenever the hook's run loop is not the
// main one, so the hook's thread waits until the main thread serves its run
// loop. The stand-in makes the same wait on GNUstep's run loop of the main
// thread: a main thread that blocks instead freezes the hook here as on a Mac.
#import <Foundation/Foundation.h>

#include "hook_state.h"
#include "uiohook_stand_in_controls.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace {

struct LocalPool {
  NSAutoreleasePool *pool = [[NSAutoreleasePool alloc] init];
  ~LocalPool() { [pool release]; }
};

struct Hops {
  std::mutex lock;
  std::condition_variable served_cv;
  unsigned long requested = 0;
  unsigned long served = 0;
  unsigned abandonments = 0;
  unsigned waiting = 0;
  std::atomic<void (*)()> work{nullptr};
  std::array<std::atomic<bool>, EVENT_MOUSE_WHEEL + 1> kinds{};
  // What a reset saw, so counts start again from zero while the tickets of
  // hops still queued on the main thread stay valid.
  unsigned long requested_at_reset = 0;
  unsigned long served_at_reset = 0;

  Hops() { kinds[EVENT_KEY_TYPED] = true; }
};

// Never destroyed: the hook's thread can still wait on it while exit() runs
// static destructors, and a destroyed condition variable never wakes it.
Hops &hops() {
  static Hops &state = *new Hops;
  return state;
}

void do_the_look_up(event_type type) {
  // Only the typed key's look-up touches the kept layout; a system key's is
  // a conversion of the event alone.
  if (type == EVENT_KEY_TYPED) {
    uiohook_stand_in::look_up_typed_key();
  }
  if (void (*const work)() = hops().work.load()) {
    work();
  }
}

}  // namespace

@interface HalvoMainQueueLookUp : NSObject
- (void)serve:(NSNumber *)type;
@end

@implementation HalvoMainQueueLookUp
- (void)serve:(NSNumber *)type {
  do_the_look_up(static_cast<event_type>([type intValue]));
  Hops &state = hops();
  const std::lock_guard held(state.lock);
  ++state.served;
  state.served_cv.notify_all();
}
@end

namespace uiohook_stand_in {

void meet_the_main_thread() {
  if (syscall(SYS_gettid) == getpid()) {
    const LocalPool pool;
    [NSThread currentThread];
    // A Mac's main run loop exists before anyone hops to it; GNUstep makes
    // one on first use, and a hop that met one still being made hung or
    // crashed the hook's thread under load.
    [NSRunLoop currentRunLoop];
  }
}

std::atomic<bool> &hops_before(event_type type) {
  const auto index = static_cast<std::size_t>(type);
  // The library sends its notices from its run loop's entry and exit
  // observers, which never hop: the enabled one comes before the event tap can
  // deliver anything, so no look-up is ever in flight before it.
  static std::atomic<bool> never{false};
  const bool notice = type == EVENT_HOOK_ENABLED || type == EVENT_HOOK_DISABLED;
  return !notice && index < hops().kinds.size() ? hops().kinds[index] : never;
}

void restore_default_hops() {
  Hops &state = hops();
  for (std::atomic<bool> &kind : state.kinds) {
    kind = false;
  }
  // Typed characters; system keys (media keys, caps lock) arrive as pressed and
  // released events of ordinary key codes, so tests that need them switch those on.
  state.kinds[EVENT_KEY_TYPED] = true;
  state.work = nullptr;
  const std::lock_guard held(state.lock);
  state.requested_at_reset = state.requested;
  state.served_at_reset = state.served;
}

void look_up_on_main_queue(event_type type) {
  const LocalPool pool;
  // The library asks whether its own run loop is the main one; if it is, the
  // look-up runs in place.
  if ([NSThread isMainThread]) {
    do_the_look_up(type);
    return;
  }
  Hops &state = hops();
  std::unique_lock held(state.lock);
  const unsigned long ticket = ++state.requested;
  const unsigned abandonments = state.abandonments;
  ++state.waiting;
  held.unlock();
  static HalvoMainQueueLookUp *const target = [[HalvoMainQueueLookUp alloc] init];
  // Not waitUntilDone:YES, so a test can rescue a hook that a broken worker
  // left waiting forever, and still fail rather than hang.
  [target performSelector:@selector(serve:)
                 onThread:[NSThread mainThread]
               withObject:[NSNumber numberWithInt:static_cast<int>(type)]
            waitUntilDone:NO];
  held.lock();
  state.served_cv.wait(held, [&] { return state.served >= ticket || state.abandonments != abandonments; });
  --state.waiting;
}

void hop_to_main_queue_before(event_type type, bool hop) {
  std::atomic<bool> &kind = hops_before(type);
  if (&kind != &hops_before(EVENT_HOOK_ENABLED)) {
    kind = hop;
  }
}

void on_main_queue(void (*work)()) { hops().work = work; }

HopCounts hop_counts() {
  Hops &state = hops();
  const std::lock_guard held(state.lock);
  return HopCounts{static_cast<unsigned>(state.requested - state.requested_at_reset),
                   static_cast<unsigned>(state.served - state.served_at_reset), state.waiting};
}

void abandon_waiting_hops() {
  Hops &state = hops();
  const std::lock_guard held(state.lock);
  ++state.abandonments;
  state.served_cv.notify_all();
}

}  // namespace uiohook_stand_in
