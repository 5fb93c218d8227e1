// Test controls of the simulated Accessibility interface and NSWorkspace.
// Tests script a world with these; product code never includes this header.
#pragma once

#include <ApplicationServices/ApplicationServices.h>
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace ax_stand_in {

// A delay meaning the target never answers.
inline constexpr double never = std::numeric_limits<double>::infinity();

// The process-wide messaging timeout until someone sets one, and again after
// 0 is set on the system-wide element. AXUIElement.h calls it only "its
// default value"; about 6 s is what users of the interface report.
inline constexpr float default_timeout = 6.0f;

// One element of the simulated desktop. Id 0 is the application element of `pid`.
struct ElementId {
  pid_t pid = 0;
  int id = 0;
  friend bool operator==(const ElementId& a, const ElementId& b) { return a.pid == b.pid && a.id == b.id; }
  friend bool operator<(const ElementId& a, const ElementId& b) {
    return a.pid != b.pid ? a.pid < b.pid : a.id < b.id;
  }
};

// What an attribute holds. Elements come back as fresh objects that compare
// equal (CFEqual) to every other object for the same element, as on macOS.
struct Value {
  enum class Kind { null, string, boolean, number, element };
  Kind kind = Kind::null;
  std::string text;
  bool flag = false;
  double number = 0;
  ElementId element;

  static Value null() { return Value{}; }
  static Value string(std::string text) {
    Value value;
    value.kind = Kind::string;
    value.text = std::move(text);
    return value;
  }
  static Value boolean(bool flag) {
    Value value;
    value.kind = Kind::boolean;
    value.flag = flag;
    return value;
  }
  static Value numeric(double number) {
    Value value;
    value.kind = Kind::number;
    value.number = number;
    return value;
  }
  static Value of(ElementId element) {
    Value value;
    value.kind = Kind::element;
    value.element = element;
    return value;
  }
  static Value application(pid_t pid) { return of(ElementId{pid, 0}); }
};

// How one attribute request is answered. A failure status hands back no value.
// An answer later than the messaging timeout in force for the element object
// is never given: the request waits out the timeout and fails with
// kAXErrorCannotComplete, as a timed-out request does on macOS.
struct Reply {
  AXError status = kAXErrorSuccess;
  Value value;
  double delay = 0;
};

// How one settability request is answered. `settable` is written through even
// with a failure status; without one the caller's Boolean is left alone.
struct Settability {
  AXError status = kAXErrorSuccess;
  std::optional<bool> settable = false;
  double delay = 0;
};

struct Element {
  AXError timeout_status = kAXErrorSuccess;  // answer to setting its messaging timeout
  AXError pid_status = kAXErrorSuccess;      // answer to AXUIElementGetPid
  // Attributes missing here answer kAXErrorAttributeUnsupported.
  std::map<std::string, Reply> attributes;
  std::map<std::string, Settability> settability;
};

struct World {
  bool trusted = true;
  // AppKit's frontmost application; none when empty. A value of -1 is an
  // application without a process.
  std::optional<pid_t> frontmost;
  std::map<pid_t, std::string> bundle_identifiers;
  bool system_wide_create_fails = false;
  Element system_wide;
  std::set<pid_t> application_create_fails;
  // Requests to elements not listed here fail with kAXErrorInvalidUIElement.
  std::map<ElementId, Element> elements;
};

// AppKit and Accessibility both see `pid` in front from now on.
void bring_to_front(World& world, pid_t pid);
// The keyboard focus of `element`'s application rests on `element` from now on.
void move_focus(World& world, ElementId element);

// Replaces the world, restores the default process-wide timeout, and forgets
// everything recorded. Objects still held by their callers are reclaimed.
void reset(World world);
// Edits the world now.
void change(const std::function<void(World&)>& edit);
// Runs `hook` on the calling thread at every Accessibility and NSWorkspace
// call, with the call's journal line, once it is journaled and before it has
// any effect or reads the world, with the stand-in's lock let go: a test can
// hold one caller there while others go on. Cleared by reset.
void before_each_call(std::function<void(const std::string& call)> hook);
// Edits the world once `reads` attribute and settability requests have been
// answered since the last reset; the edit runs right after that answer.
void after_reads(unsigned reads, std::function<void(World&)> edit);

// Every Accessibility and NSWorkspace call, in order, one line each.
std::vector<std::string> journal();

struct Request {
  std::string what;
  float timeout;  // the messaging timeout in force for it
};
std::vector<Request> requests();

// Each isEqual: put to a string this stand-in handed out.
struct Comparison {
  std::string value;
  std::string with;
};
std::vector<Comparison> comparisons();

// Every Core Foundation object handed out to a caller (created elements and
// copied values), in order, with how often CFRelease was called on it. A
// release of an address whose hand-outs are all settled counts as one more
// release of the latest of them.
struct Handout {
  std::string what;
  const void* object;
  unsigned releases;
};
std::vector<Handout> handouts();
// For each release of a handed-out object, its index in handouts().
std::vector<std::size_t> release_order();

float global_timeout();
// NSRunningApplication objects alive now.
std::size_t live_running_applications();

}  // namespace ax_stand_in
