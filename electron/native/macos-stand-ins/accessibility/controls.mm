#import <Foundation/Foundation.h>

#include "model.h"

namespace ax_stand_in {

using detail::State;
using detail::state;

void bring_to_front(World& world, pid_t pid) {
  world.frontmost = pid;
  world.system_wide.attributes["AXFocusedApplication"] = Reply{kAXErrorSuccess, Value::application(pid), 0};
}

void move_focus(World& world, ElementId element) {
  Reply& focus = world.elements[ElementId{element.pid, 0}].attributes["AXFocusedUIElement"];
  focus.status = kAXErrorSuccess;
  focus.value = Value::of(element);
}

void reset(World world) {
  std::vector<id> reclaimed;
  {
    State& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    // What a caller never released is ours to free, so that one leaking test
    // does not leak into the next.
    for (const Handout& handout : s.handouts)
      if (handout.releases == 0) reclaimed.push_back((id)handout.object);
    s.world = std::move(world);
    s.global_timeout = default_timeout;
    s.reads = 0;
    s.scheduled.clear();
    s.before_call = nullptr;
    s.journal.clear();
    s.requests.clear();
    s.comparisons.clear();
    s.handouts.clear();
    s.release_order.clear();
  }
  for (id object : reclaimed) [object release];
}

void change(const std::function<void(World&)>& edit) {
  State& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  edit(s.world);
}

void before_each_call(std::function<void(const std::string& call)> hook) {
  State& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  s.before_call = std::move(hook);
}

void after_reads(unsigned reads, std::function<void(World&)> edit) {
  State& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  s.scheduled.push_back(detail::Scheduled{reads, std::move(edit)});
}

std::vector<std::string> journal() {
  State& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.journal;
}

std::vector<Request> requests() {
  State& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.requests;
}

std::vector<Comparison> comparisons() {
  State& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.comparisons;
}

std::vector<Handout> handouts() {
  State& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.handouts;
}

std::vector<std::size_t> release_order() {
  State& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.release_order;
}

float global_timeout() {
  State& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.global_timeout;
}

std::size_t live_running_applications() {
  State& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.live_running_applications;
}

}  // namespace ax_stand_in
