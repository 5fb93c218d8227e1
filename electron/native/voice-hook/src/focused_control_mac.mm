#include <ApplicationServices/ApplicationServices.h>
#include <CoreFoundation/CoreFoundation.h>

#include "focused_application_mac.h"
#include "focused_control_mac.h"

#include <pthread.h>

namespace {

// Short enough that an application that does not answer costs the host about
// this long; it is set on every element a request goes to.
constexpr float messaging_timeout = 0.02f;

// Owns one reference from a create or copy call; releases it once, if set.
template <typename Ref>
class cf_owned {
 public:
  cf_owned() = default;
  explicit cf_owned(Ref ref) : ref_(ref) {}
  cf_owned(const cf_owned&) = delete;
  cf_owned& operator=(const cf_owned&) = delete;
  ~cf_owned() {
    if (ref_ != nullptr) CFRelease(ref_);
  }

  Ref get() const { return ref_; }
  // Only ever handed to a copy call while empty, so nothing is overwritten.
  Ref* out() { return &ref_; }

 private:
  Ref ref_ = nullptr;
};

// A timeout set on the system-wide element is the whole host process's
// (AXUIElement.h), not this check's: every other Accessibility user in the
// host would go on running with ours. Setting 0 there gives the process its
// default back. There is no call that reads the timeout, so one a host set
// itself cannot be put back; ours must not outlive the check either way.
class process_timeout_reset {
 public:
  explicit process_timeout_reset(AXUIElementRef system) : system_(system) {}
  process_timeout_reset(const process_timeout_reset&) = delete;
  process_timeout_reset& operator=(const process_timeout_reset&) = delete;
  // A failed reset leaves nothing to report: the answer stands either way.
  ~process_timeout_reset() { AXUIElementSetMessagingTimeout(system_, 0.0f); }

 private:
  AXUIElementRef system_;
};

// The process-wide timeout is one for every thread of the host. Without this,
// one check's reset could land between another's set and its read of the
// focused application, which would then wait the default timeout (seconds)
// on an application that does not answer. Held across the set, the read and
// the reset only: at most one short timeout for the others to wait. A plain
// pthread mutex, initialised statically and never destroyed, so no exit-time
// destructor can pull it from under a host thread still inside a check.
pthread_mutex_t process_timeout_lock = PTHREAD_MUTEX_INITIALIZER;

class exclusive_section {
 public:
  explicit exclusive_section(pthread_mutex_t& lock) : lock_(lock) { pthread_mutex_lock(&lock_); }
  exclusive_section(const exclusive_section&) = delete;
  exclusive_section& operator=(const exclusive_section&) = delete;
  ~exclusive_section() { pthread_mutex_unlock(&lock_); }

 private:
  pthread_mutex_t& lock_;
};

bool is_element(CFTypeRef value) { return CFGetTypeID(value) == AXUIElementGetTypeID(); }

bool known_noneditable_role(CFTypeRef role) {
  // The SDK has no constants for "AXLink" and "AXWebArea", so all are literals.
  static const CFStringRef roles[] = {
      CFSTR("AXButton"),      CFSTR("AXCheckBox"), CFSTR("AXRadioButton"), CFSTR("AXLink"),
      CFSTR("AXMenuBarItem"), CFSTR("AXTabGroup"), CFSTR("AXImage"),       CFSTR("AXList"),
      CFSTR("AXOutline"),     CFSTR("AXTable"),    CFSTR("AXWebArea"),
  };
  if (role == nullptr || CFGetTypeID(role) != CFStringGetTypeID()) return false;
  for (CFStringRef entry : roles)
    if (CFEqual(role, entry)) return true;
  return false;
}

// Accessibility's view of the focused application must agree with AppKit's,
// or the elements read next could belong to some other process.
inline bool focused_application_is(pid_t pid) {
  cf_owned<AXUIElementRef> system(AXUIElementCreateSystemWide());
  if (system.get() == nullptr) return false;
  // Taken before the reset is declared, so it is let go only after the reset.
  exclusive_section exclusive(process_timeout_lock);
  // Undone on every way out while `system` is still held, even after a set
  // that failed: the platform does not promise a failure changed nothing.
  process_timeout_reset reset(system.get());
  // Declared after `system`, so it is released first.
  cf_owned<CFTypeRef> application;
  pid_t focused_pid = 0;
  return AXUIElementSetMessagingTimeout(system.get(), messaging_timeout) == kAXErrorSuccess &&
         AXUIElementCopyAttributeValue(system.get(), kAXFocusedApplicationAttribute, application.out()) ==
             kAXErrorSuccess &&
         application.get() != nullptr && is_element(application.get()) &&
         AXUIElementGetPid((AXUIElementRef)application.get(), &focused_pid) == kAXErrorSuccess &&
         focused_pid == pid;
}

bool tolerated(AXError error) { return error == kAXErrorNoValue || error == kAXErrorAttributeUnsupported; }

}  // namespace

extern "C" bool halvo_focused_control_is_noneditable(void) {
  // The plain trust test: it never asks the user to grant access.
  if (!AXIsProcessTrusted()) return false;
  const pid_t pid = halvo_frontmost_application_pid();
  if (pid <= 0) return false;
  if (!focused_application_is(pid)) return false;

  // Declaration order is the reverse of release order: every way out releases
  // current, editable, role and focused, and the application element last.
  cf_owned<AXUIElementRef> application(AXUIElementCreateApplication(pid));
  cf_owned<CFTypeRef> focused;
  cf_owned<CFTypeRef> role;
  cf_owned<CFTypeRef> editable;
  cf_owned<CFTypeRef> current;
  if (application.get() == nullptr) return false;

  if (AXUIElementSetMessagingTimeout(application.get(), messaging_timeout) != kAXErrorSuccess) return false;
  if (AXUIElementCopyAttributeValue(application.get(), kAXFocusedUIElementAttribute, focused.out()) !=
          kAXErrorSuccess ||
      focused.get() == nullptr)
    return false;
  if (!is_element(focused.get())) return false;
  const AXUIElementRef element = (AXUIElementRef)focused.get();
  if (AXUIElementSetMessagingTimeout(element, messaging_timeout) != kAXErrorSuccess) return false;

  // The role decides most cases and costs one request, so it goes first.
  if (AXUIElementCopyAttributeValue(element, kAXRoleAttribute, role.out()) != kAXErrorSuccess) return false;
  if (!known_noneditable_role(role.get())) return false;

  // A control of such a role can still be made editable (a content-editable
  // web area); only a plain false, or no answer of that kind, passes.
  const AXError edit_error = AXUIElementCopyAttributeValue(element, CFSTR("AXEditable"), editable.out());
  if (edit_error == kAXErrorSuccess) {
    if (editable.get() == nullptr || CFGetTypeID(editable.get()) != CFBooleanGetTypeID() ||
        CFBooleanGetValue((CFBooleanRef)editable.get()))
      return false;
  } else if (!tolerated(edit_error)) {
    return false;
  }

  Boolean settable = false;
  const AXError value_error = AXUIElementIsAttributeSettable(element, kAXValueAttribute, &settable);
  if (value_error == kAXErrorSuccess) {
    if (settable) return false;
  } else if (!tolerated(value_error)) {
    return false;
  }

  // The focus and the frontmost application are read again last: a change
  // while the check ran means its answer is about something no longer there.
  if (AXUIElementCopyAttributeValue(application.get(), kAXFocusedUIElementAttribute, current.out()) !=
          kAXErrorSuccess ||
      current.get() == nullptr)
    return false;
  return CFEqual(focused.get(), current.get()) && halvo_frontmost_application_pid() == pid;
}
