// The macOS library's one piece of look-up state: the keyboard layout that
// the last typed key was looked up in. Each look-up on the main queue copies
// the current layout and releases the one kept before; the clean-up releases
// the one kept and forgets it. Nothing guards that variable in the library,
// and the clean-up runs twice per stop: in hook_stop on the caller's thread,
// and in the exit observer on the hook's thread. Here every layout is a
// number whose releases are counted instead of an object that a second
// release would free again, so a release too many shows as a count, not as a
// crash in the test, while the read, the release and the forgetting stay
// three steps that two threads can interleave as they do in the library.
#include "hook_state.h"
#include "uiohook_stand_in_controls.h"

#include <functional>
#include <mutex>
#include <vector>

namespace uiohook_stand_in {
namespace {

struct Layouts {
  // 0: no layout kept. Atomic only so the model itself is no data race; the
  // library's steps around it are modelled as separate steps all the same.
  std::atomic<unsigned> kept{0};
  std::mutex lock;
  // Releases of layout n at index n - 1.
  std::vector<unsigned> releases;
  std::function<void(clean_up_site)> at_clean_up;
};

// Never destroyed: a hook's thread can still clean up while exit() runs.
Layouts &layouts() {
  static Layouts &state = *new Layouts;
  return state;
}

void release(unsigned layout) {
  Layouts &state = layouts();
  const std::lock_guard held(state.lock);
  // A layout from before a reset is no longer counted.
  if (layout <= state.releases.size()) {
    ++state.releases[layout - 1];
  }
}

}  // namespace

void look_up_typed_key() {
  Layouts &state = layouts();
  unsigned current = 0;
  {
    const std::lock_guard held(state.lock);
    state.releases.push_back(0);
    current = static_cast<unsigned>(state.releases.size());
  }
  if (const unsigned kept = state.kept.load()) {
    release(kept);
    state.kept.store(0);
  }
  state.kept.store(current);
}

void unload_input_helper(clean_up_site site) {
  Layouts &state = layouts();
  const unsigned kept = state.kept.load();
  // Between the read and the release, where another clean-up can read the
  // same layout.
  std::function<void(clean_up_site)> hook;
  {
    const std::lock_guard held(state.lock);
    hook = state.at_clean_up;
  }
  if (hook) {
    hook(site);
  }
  if (kept != 0) {
    release(kept);
    state.kept.store(0);
  }
}

void at_clean_up(std::function<void(clean_up_site)> hook) {
  Layouts &state = layouts();
  const std::lock_guard held(state.lock);
  state.at_clean_up = std::move(hook);
}

LayoutCounts layout_counts() {
  Layouts &state = layouts();
  const std::lock_guard held(state.lock);
  LayoutCounts counts;
  counts.copied = static_cast<unsigned>(state.releases.size());
  for (const unsigned releases : state.releases) {
    counts.released += releases;
    counts.released_more_than_once += releases > 1 ? 1 : 0;
  }
  counts.kept = state.kept.load() != 0;
  return counts;
}

void reset_layouts() {
  Layouts &state = layouts();
  const std::lock_guard held(state.lock);
  state.kept.store(0);
  state.releases.clear();
  state.at_clean_up = nullptr;
}

}  // namespace uiohook_stand_in
