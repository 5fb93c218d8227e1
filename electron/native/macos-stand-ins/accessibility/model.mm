#import <Foundation/Foundation.h>

#include "model.h"

#include "core-foundation/cf_registry.h"

namespace ax_stand_in::detail {

namespace {

void observe_release(CFTypeRef object) {
  State& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  // The newest outstanding hand-out of this address is the one being let go:
  // an address comes back only after its earlier owner freed it.
  std::optional<std::size_t> match;
  for (std::size_t i = s.handouts.size(); i-- > 0;) {
    if (s.handouts[i].object != object) continue;
    if (!match) match = i;
    if (s.handouts[i].releases == 0) {
      match = i;
      break;
    }
  }
  if (!match) return;
  ++s.handouts[*match].releases;
  s.release_order.push_back(*match);
}

}  // namespace

LocalPool::LocalPool() : pool_([[NSAutoreleasePool alloc] init]) {}

LocalPool::~LocalPool() { [(NSAutoreleasePool*)pool_ release]; }

State& state() {
  static State* const instance = [] {
    State* created = new State;
    halvo_cf_set_release_observer(observe_release);
    return created;
  }();
  return *instance;
}

void hand_out(State& s, const void* object, std::string what) {
  s.handouts.push_back(Handout{std::move(what), object, 0});
}

void journal_call(State& s, std::unique_lock<std::mutex>& hold, std::string line) {
  s.journal.push_back(line);
  if (!s.before_call) return;
  // A copy: the hook may be replaced or cleared while this one runs.
  const std::function<void(const std::string&)> hook = s.before_call;
  hold.unlock();
  hook(line);
  hold.lock();
}

void count_read(State& s) {
  ++s.reads;
  // An edit may schedule more; take the due ones out before running them.
  std::vector<Scheduled> due;
  for (auto it = s.scheduled.begin(); it != s.scheduled.end();) {
    if (it->after <= s.reads) {
      due.push_back(std::move(*it));
      it = s.scheduled.erase(it);
    } else {
      ++it;
    }
  }
  for (Scheduled& entry : due) entry.edit(s.world);
}

}  // namespace ax_stand_in::detail
