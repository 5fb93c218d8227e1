// The Accessibility calls, answered from the scripted world.
#import "ax_objects.h"

#include "core-foundation/cf_registry.h"
#include "model.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

using ax_stand_in::Element;
using ax_stand_in::ElementId;
using ax_stand_in::Value;
using ax_stand_in::detail::State;
using ax_stand_in::detail::describe;
using ax_stand_in::detail::journal_call;
using ax_stand_in::detail::state;

HalvoAXElement* element_of(AXUIElementRef element) { return (HalvoAXElement*)(id)element; }

bool is_element(const void* object) {
  return object != nullptr && [(id)object isKindOfClass:[HalvoAXElement class]];
}

std::string text_of(CFStringRef string) {
  return string == nullptr ? std::string("(null)") : std::string([(NSString*)string UTF8String]);
}

// The scripted element behind an object, or null when the world has none.
const Element* scripted(State& s, HalvoAXElement* element) {
  if ([element isSystemWide]) return &s.world.system_wide;
  auto found = s.world.elements.find([element element]);
  return found == s.world.elements.end() ? nullptr : &found->second;
}

float timeout_for(State& s, HalvoAXElement* element) {
  const float own = [element timeout];
  return own > 0 ? own : s.global_timeout;
}

// Retained for the caller, as the copy rule wants.
id make_value(const Value& value, const std::string& what) {
  switch (value.kind) {
    case Value::Kind::null:
      return nil;
    case Value::Kind::string:
      return [[HalvoAXString alloc] initWithText:[NSString stringWithUTF8String:value.text.c_str()]
                                            what:[NSString stringWithUTF8String:what.c_str()]];
    case Value::Kind::boolean:
      return [(id)(value.flag ? kCFBooleanTrue : kCFBooleanFalse) retain];
    case Value::Kind::number:
      return [[NSNumber alloc] initWithDouble:value.number];
    case Value::Kind::element:
      return [[HalvoAXElement alloc] initWithElement:value.element];
  }
  return nil;
}

// Waits as long as the answer takes, or out the timeout when it takes longer.
// Returns whether the answer came in time.
bool wait_for_answer(double delay, float timeout) {
  const double waited = std::min(delay, static_cast<double>(timeout));
  if (waited > 0) std::this_thread::sleep_for(std::chrono::duration<double>(waited));
  return delay <= timeout;
}

// Shared by both request kinds: journals it, picks the answer and its delay.
// Returns a status that ends the request before any wait, or success.
template <typename Answer>
AXError begin_request(State& s, HalvoAXElement* element, const std::string& name,
                      std::map<std::string, Answer> Element::*answers, Answer& answer, float& timeout) {
  if (!s.world.trusted) return kAXErrorAPIDisabled;
  const Element* target = scripted(s, element);
  if (target == nullptr) return kAXErrorInvalidUIElement;
  auto found = (target->*answers).find(name);
  if (found == (target->*answers).end()) return kAXErrorAttributeUnsupported;
  answer = found->second;
  timeout = timeout_for(s, element);
  s.requests.push_back(ax_stand_in::Request{describe(element) + " " + name, timeout});
  return kAXErrorSuccess;
}

}  // namespace

extern "C" {

Boolean AXIsProcessTrusted(void) {
  ax_stand_in::detail::LocalPool pool;
  State& s = state();
  std::unique_lock<std::mutex> hold(s.lock);
  journal_call(s, hold, "AXIsProcessTrusted");
  return s.world.trusted ? 1 : 0;
}

CFTypeID AXUIElementGetTypeID(void) {
  static const CFTypeID type = halvo_cf_register_class([HalvoAXElement class]);
  return type;
}

AXUIElementRef AXUIElementCreateSystemWide(void) {
  ax_stand_in::detail::LocalPool pool;
  State& s = state();
  std::unique_lock<std::mutex> hold(s.lock);
  journal_call(s, hold, "AXUIElementCreateSystemWide");
  if (s.world.system_wide_create_fails) return nullptr;
  HalvoAXElement* element = [[HalvoAXElement alloc] initSystemWide];
  ax_stand_in::detail::hand_out(s, element, "system-wide");
  return (AXUIElementRef)element;
}

AXUIElementRef AXUIElementCreateApplication(pid_t pid) {
  ax_stand_in::detail::LocalPool pool;
  State& s = state();
  std::unique_lock<std::mutex> hold(s.lock);
  journal_call(s, hold, "AXUIElementCreateApplication " + std::to_string(pid));
  if (s.world.application_create_fails.count(pid) != 0) return nullptr;
  HalvoAXElement* element = [[HalvoAXElement alloc] initWithElement:ElementId{pid, 0}];
  ax_stand_in::detail::hand_out(s, element, describe(element));
  return (AXUIElementRef)element;
}

AXError AXUIElementSetMessagingTimeout(AXUIElementRef element, float timeoutInSeconds) {
  ax_stand_in::detail::LocalPool pool;
  State& s = state();
  std::unique_lock<std::mutex> hold(s.lock);
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%g", static_cast<double>(timeoutInSeconds));
  if (!is_element(element)) {
    journal_call(s, hold, std::string("AXUIElementSetMessagingTimeout (not an element) ") + seconds);
    return kAXErrorInvalidUIElement;
  }
  HalvoAXElement* target = element_of(element);
  journal_call(s, hold, "AXUIElementSetMessagingTimeout " + describe(target) + " " + seconds);
  if (!(timeoutInSeconds >= 0)) return kAXErrorIllegalArgument;
  if (const Element* scripted_element = scripted(s, target))
    if (scripted_element->timeout_status != kAXErrorSuccess) return scripted_element->timeout_status;
  // On the system-wide element it is the whole process's timeout; 0 restores the default.
  if ([target isSystemWide])
    s.global_timeout = timeoutInSeconds > 0 ? timeoutInSeconds : ax_stand_in::default_timeout;
  else
    [target setTimeout:timeoutInSeconds];
  return kAXErrorSuccess;
}

AXError AXUIElementCopyAttributeValue(AXUIElementRef element, CFStringRef attribute, CFTypeRef* value) {
  ax_stand_in::detail::LocalPool pool;
  State& s = state();
  std::unique_lock<std::mutex> hold(s.lock);
  const std::string name = text_of(attribute);
  if (!is_element(element) || attribute == nullptr || value == nullptr) {
    journal_call(s, hold, "AXUIElementCopyAttributeValue (bad arguments) " + name);
    return kAXErrorIllegalArgument;
  }
  HalvoAXElement* target = element_of(element);
  const std::string what = name + " of " + describe(target);
  journal_call(s, hold, "AXUIElementCopyAttributeValue " + describe(target) + " " + name);

  ax_stand_in::Reply reply;
  float timeout = 0;
  AXError status = begin_request(s, target, name, &Element::attributes, reply, timeout);
  if (status == kAXErrorSuccess) {
    hold.unlock();
    const bool answered = wait_for_answer(reply.delay, timeout);
    hold.lock();
    status = answered ? reply.status : kAXErrorCannotComplete;
    if (status == kAXErrorSuccess) {
      id object = make_value(reply.value, what);
      if (object != nil) ax_stand_in::detail::hand_out(s, object, what);
      *value = (CFTypeRef)object;
    }
  }
  ax_stand_in::detail::count_read(s);
  return status;
}

AXError AXUIElementIsAttributeSettable(AXUIElementRef element, CFStringRef attribute, Boolean* settable) {
  ax_stand_in::detail::LocalPool pool;
  State& s = state();
  std::unique_lock<std::mutex> hold(s.lock);
  const std::string name = text_of(attribute);
  if (!is_element(element) || attribute == nullptr || settable == nullptr) {
    journal_call(s, hold, "AXUIElementIsAttributeSettable (bad arguments) " + name);
    return kAXErrorIllegalArgument;
  }
  HalvoAXElement* target = element_of(element);
  journal_call(s, hold, "AXUIElementIsAttributeSettable " + describe(target) + " " + name);

  ax_stand_in::Settability answer;
  float timeout = 0;
  AXError status = begin_request(s, target, name, &Element::settability, answer, timeout);
  if (status == kAXErrorSuccess) {
    hold.unlock();
    const bool answered = wait_for_answer(answer.delay, timeout);
    hold.lock();
    if (answered) {
      status = answer.status;
      if (answer.settable) *settable = *answer.settable ? 1 : 0;
    } else {
      status = kAXErrorCannotComplete;
    }
  }
  ax_stand_in::detail::count_read(s);
  return status;
}

AXError AXUIElementGetPid(AXUIElementRef element, pid_t* pid) {
  ax_stand_in::detail::LocalPool pool;
  State& s = state();
  std::unique_lock<std::mutex> hold(s.lock);
  if (!is_element(element) || pid == nullptr) {
    journal_call(s, hold, "AXUIElementGetPid (bad arguments)");
    return kAXErrorIllegalArgument;
  }
  HalvoAXElement* target = element_of(element);
  journal_call(s, hold, "AXUIElementGetPid " + describe(target));
  if (const Element* scripted_element = scripted(s, target))
    if (scripted_element->pid_status != kAXErrorSuccess) return scripted_element->pid_status;
  if ([target isSystemWide]) return kAXErrorIllegalArgument;
  *pid = [target element].pid;
  return kAXErrorSuccess;
}

}  // extern "C"
