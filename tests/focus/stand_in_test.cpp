// The simulated Accessibility interface behaves as macOS's does where the
// focus check relies on it, and its ledger notices what the check gets wrong.
#include "focus_world.h"

#include <ApplicationServices/ApplicationServices.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace focus_test {
namespace {

using ax_stand_in::never;
using ax_stand_in::Reply;
using ax_stand_in::Value;
using ax_stand_in::World;

// As on macOS: a distinct enum over SInt32 that an int does not turn into.
static_assert(!std::is_convertible_v<int, AXError>);
static_assert(std::is_same_v<std::underlying_type_t<AXError>, SInt32>);
// Comparing the type of each function's address pins the return type and every parameter. A call
// alone would not, because implicit conversions could hide a difference such as double for float.
static_assert(std::is_same_v<decltype(&AXUIElementSetMessagingTimeout), AXError (*)(AXUIElementRef, float)>);
static_assert(std::is_same_v<decltype(&AXUIElementCopyAttributeValue),
                             AXError (*)(AXUIElementRef, CFStringRef, CFTypeRef*)>);
static_assert(std::is_same_v<decltype(&AXUIElementIsAttributeSettable),
                             AXError (*)(AXUIElementRef, CFStringRef, Boolean*)>);
static_assert(std::is_same_v<decltype(&AXUIElementGetPid), AXError (*)(AXUIElementRef, pid_t*)>);
static_assert(std::is_same_v<decltype(&AXUIElementCreateApplication), AXUIElementRef (*)(pid_t)>);
static_assert(std::is_same_v<decltype(&AXUIElementCreateSystemWide), AXUIElementRef (*)()>);
static_assert(std::is_same_v<decltype(&AXIsProcessTrusted), Boolean (*)()>);
// The reference is a pointer to a const opaque struct, so a CFTypeRef, being a const void pointer,
// needs a cast before it can be passed as an element, as the tests below do.
static_assert(std::is_same_v<AXUIElementRef, const struct __AXUIElement*>);

// Pairs a named status with the number it must have, so that a renumbered constant is caught even
// where the rest of the code uses names alone.
struct Status {
  AXError status;
  SInt32 value;
};

TEST(AccessibilityStandIn, StatusValuesAreMacOSs) {
  const Status statuses[] = {
      {kAXErrorSuccess, 0},
      {kAXErrorFailure, -25200},
      {kAXErrorIllegalArgument, -25201},
      {kAXErrorInvalidUIElement, -25202},
      {kAXErrorInvalidUIElementObserver, -25203},
      {kAXErrorCannotComplete, -25204},
      {kAXErrorAttributeUnsupported, -25205},
      {kAXErrorActionUnsupported, -25206},
      {kAXErrorNotificationUnsupported, -25207},
      {kAXErrorNotImplemented, -25208},
      {kAXErrorNotificationAlreadyRegistered, -25209},
      {kAXErrorNotificationNotRegistered, -25210},
      {kAXErrorAPIDisabled, -25211},
      {kAXErrorNoValue, -25212},
      {kAXErrorParameterizedAttributeUnsupported, -25213},
      {kAXErrorNotEnoughPrecision, -25214},
  };
  for (const Status& row : statuses) EXPECT_EQ(static_cast<SInt32>(row.status), row.value);
}

// CFEqual compares the characters rather than the addresses, so a constant passes whether or not
// it is the same object as the literal.
TEST(AccessibilityStandIn, AttributeNamesAreMacOSs) {
  EXPECT_TRUE(CFEqual(kAXFocusedApplicationAttribute, CFSTR("AXFocusedApplication")));
  EXPECT_TRUE(CFEqual(kAXFocusedUIElementAttribute, CFSTR("AXFocusedUIElement")));
  EXPECT_TRUE(CFEqual(kAXRoleAttribute, CFSTR("AXRole")));
  EXPECT_TRUE(CFEqual(kAXValueAttribute, CFSTR("AXValue")));
  EXPECT_TRUE(CFEqual(kAXButtonRole, CFSTR("AXButton")));
  EXPECT_TRUE(CFEqual(kAXRadioButtonRole, CFSTR("AXRadioButton")));
  EXPECT_TRUE(CFEqual(kAXMenuBarItemRole, CFSTR("AXMenuBarItem")));
}

// Reads the same focus twice, moves it and reads again. Equality must follow the element an object
// names: two objects for one control are equal, while another control or the application itself is
// not.
TEST_F(FocusTest, ElementsAreTheirOwnTypeAndEqualPerElement) {
  ax_stand_in::reset(standard_world());
  AXUIElementRef application = AXUIElementCreateApplication(front_pid);
  ASSERT_NE(application, nullptr);
  EXPECT_EQ(CFGetTypeID(application), AXUIElementGetTypeID());
  EXPECT_NE(AXUIElementGetTypeID(), CFStringGetTypeID());
  EXPECT_NE(AXUIElementGetTypeID(), CFBooleanGetTypeID());

  CFTypeRef first = nullptr, second = nullptr;
  ASSERT_EQ(AXUIElementCopyAttributeValue(application, kAXFocusedUIElementAttribute, &first), kAXErrorSuccess);
  ASSERT_EQ(AXUIElementCopyAttributeValue(application, kAXFocusedUIElementAttribute, &second), kAXErrorSuccess);
  // Fresh objects for one element: a check comparing addresses would see a change.
  EXPECT_NE(first, second);
  EXPECT_TRUE(CFEqual(first, second));
  // The edit changes which element the application reports, not the objects already handed out.
  // first therefore goes on naming the old control and can be compared with what the next read
  // returns.
  ax_stand_in::change([](World& w) { ax_stand_in::move_focus(w, other_control); });
  CFTypeRef moved = nullptr;
  ASSERT_EQ(AXUIElementCopyAttributeValue(application, kAXFocusedUIElementAttribute, &moved), kAXErrorSuccess);
  EXPECT_FALSE(CFEqual(first, moved));
  EXPECT_FALSE(CFEqual(first, application));

  // Every successful copy or create above handed over one reference, so each gets one release
  // here, with the application's last, before the ledger is checked.
  CFRelease(moved);
  CFRelease(second);
  CFRelease(first);
  CFRelease(application);
  expect_released_once_application_last();
}

// A number 1 and a boolean true are different Core Foundation types. Code must look at the type ID
// before it calls CFBooleanGetValue, because an attribute that sounds like a flag may hold a
// number, as AXEnabled does here.
TEST_F(FocusTest, BooleansAndNumbersAreDistinctTypes) {
  World world = standard_world();
  // The reply succeeds, carries false and has no delay. A false value is used so that the test can
  // tell a real boolean answer apart from a failed read.
  world.elements[control].attributes["AXEditable"] = Reply{kAXErrorSuccess, Value::boolean(false), 0};
  world.elements[control].attributes["AXEnabled"] = Reply{kAXErrorSuccess, Value::numeric(1), 0};
  ax_stand_in::reset(world);
  AXUIElementRef application = AXUIElementCreateApplication(front_pid);
  CFTypeRef focused = nullptr, editable = nullptr, enabled = nullptr;
  ASSERT_EQ(AXUIElementCopyAttributeValue(application, kAXFocusedUIElementAttribute, &focused), kAXErrorSuccess);
  ASSERT_EQ(AXUIElementCopyAttributeValue((AXUIElementRef)focused, CFSTR("AXEditable"), &editable),
            kAXErrorSuccess);
  ASSERT_EQ(AXUIElementCopyAttributeValue((AXUIElementRef)focused, kAXEnabledAttribute, &enabled), kAXErrorSuccess);
  EXPECT_EQ(CFGetTypeID(editable), CFBooleanGetTypeID());
  EXPECT_FALSE(CFBooleanGetValue((CFBooleanRef)editable));
  EXPECT_NE(CFGetTypeID(enabled), CFBooleanGetTypeID());
  EXPECT_EQ(CFGetTypeID(enabled), CFNumberGetTypeID());
  CFRelease(enabled);
  CFRelease(editable);
  CFRelease(focused);
  CFRelease(application);
  expect_released_once_application_last();
}

struct TimeoutSetting {
  float seconds;
  AXError status;
};

// Follows the process-wide timeout through a set and a clear on one object, then a set on a second
// object that is cleared through the first: default, 0.5, default, 0.25, default. Both 0.5 and
// 0.25 are exact in binary, so plain equality is enough.
TEST_F(FocusTest, TimeoutOnTheSystemWideElementIsTheProcesssOwn) {
  ax_stand_in::reset(standard_world());
  AXUIElementRef system = AXUIElementCreateSystemWide();
  EXPECT_EQ(ax_stand_in::global_timeout(), ax_stand_in::default_timeout);
  EXPECT_EQ(AXUIElementSetMessagingTimeout(system, 0.5f), kAXErrorSuccess);
  EXPECT_EQ(ax_stand_in::global_timeout(), 0.5f);
  EXPECT_EQ(AXUIElementSetMessagingTimeout(system, 0.0f), kAXErrorSuccess);
  EXPECT_EQ(ax_stand_in::global_timeout(), ax_stand_in::default_timeout);
  // Any system-wide object will do: the timeout is the process's, not the object's.
  AXUIElementRef another = AXUIElementCreateSystemWide();
  EXPECT_EQ(AXUIElementSetMessagingTimeout(another, 0.25f), kAXErrorSuccess);
  EXPECT_EQ(ax_stand_in::global_timeout(), 0.25f);
  // The clear goes through the object that did not make the last setting, which shows the sharing
  // works in both directions.
  EXPECT_EQ(AXUIElementSetMessagingTimeout(system, 0.0f), kAXErrorSuccess);
  EXPECT_EQ(ax_stand_in::global_timeout(), ax_stand_in::default_timeout);
  CFRelease(another);
  CFRelease(system);
}

// NaN has a row of its own because it compares false with everything: a test for seconds below
// zero would let it through. Zero is the boundary and is accepted, with the meaning of clearing
// the timeout.
TEST_F(FocusTest, TimeoutsMustNotBeNegative) {
  // Refused values change nothing.
  const TimeoutSetting settings[] = {
      {-1.0f, kAXErrorIllegalArgument},
      {-0.02f, kAXErrorIllegalArgument},
      {std::numeric_limits<float>::quiet_NaN(), kAXErrorIllegalArgument},
      {0.0f, kAXErrorSuccess},
  };
  ax_stand_in::reset(standard_world());
  AXUIElementRef system = AXUIElementCreateSystemWide();
  AXUIElementRef application = AXUIElementCreateApplication(front_pid);
  // Gives the application a timeout first, so that a refused value which was stored after all
  // would show up in the request made at the end.
  ASSERT_EQ(AXUIElementSetMessagingTimeout(application, 0.5f), kAXErrorSuccess);
  for (const TimeoutSetting& setting : settings) {
    EXPECT_EQ(AXUIElementSetMessagingTimeout(system, setting.seconds), setting.status) << setting.seconds;
    // One expectation fits all four rows: the refused values leave the default in place, and the
    // accepted 0 sets the default again.
    EXPECT_EQ(ax_stand_in::global_timeout(), ax_stand_in::default_timeout) << setting.seconds;
  }
  for (const TimeoutSetting& setting : settings) {
    // The accepted 0 must not reach the application, since it would clear the 0.5 s that the
    // request below has to show.
    if (setting.status == kAXErrorSuccess) continue;
    EXPECT_EQ(AXUIElementSetMessagingTimeout(application, setting.seconds), setting.status) << setting.seconds;
  }
  CFTypeRef value = nullptr;
  ASSERT_EQ(AXUIElementCopyAttributeValue(application, kAXFocusedUIElementAttribute, &value), kAXErrorSuccess);
  CFRelease(value);
  // Setting a timeout is not counted as a request. Of all the calls above, the single attribute
  // read is the one recorded, and it must still carry 0.5 s.
  ASSERT_EQ(ax_stand_in::requests().size(), 1u);
  EXPECT_EQ(ax_stand_in::requests()[0].timeout, 0.5f);
  CFRelease(application);
  CFRelease(system);
}

// What the focus check must not leave behind: a process-wide timeout cuts off
// every other user's requests to elements without a timeout of their own.
TEST_F(FocusTest, ProcessTimeoutGovernsEveryObjectWithoutItsOwn) {
  World world = standard_world();
  // This delay lies above 0.02 s and below both 0.5 s and the default. Whether a read completes
  // therefore reveals which timeout governed it.
  world.elements[{front_pid, 0}].attributes["AXFocusedUIElement"].delay = slower_than_check;
  ax_stand_in::reset(world);
  AXUIElementRef system = AXUIElementCreateSystemWide();
  AXUIElementRef bystander = AXUIElementCreateApplication(front_pid);
  // Both objects name the same application, so they meet the same delayed reply. They differ just
  // in the timeout that patient is given on the next line.
  AXUIElementRef patient = AXUIElementCreateApplication(front_pid);
  ASSERT_EQ(AXUIElementSetMessagingTimeout(patient, 0.5f), kAXErrorSuccess);
  ASSERT_EQ(AXUIElementSetMessagingTimeout(system, 0.02f), kAXErrorSuccess);

  struct Read {
    AXError status;
    float timeout;
  };
  // Reads the focus and pairs the status with the timeout of the newest recorded request. Taking
  // the last entry is right because this test makes its requests from one thread, and releasing
  // the value at once lets the caller ignore ownership.
  const auto read = [](AXUIElementRef element) {
    CFTypeRef value = nullptr;
    const AXError status = AXUIElementCopyAttributeValue(element, kAXFocusedUIElementAttribute, &value);
    if (value != nullptr) CFRelease(value);
    return Read{status, ax_stand_in::requests().back().timeout};
  };
  // bystander was never given a timeout, yet its read is cut off at 0.02 s by the setting made on
  // the system-wide element.
  Read got = read(bystander);
  EXPECT_EQ(got.status, kAXErrorCannotComplete);
  EXPECT_EQ(got.timeout, 0.02f);
  got = read(patient);
  EXPECT_EQ(got.status, kAXErrorSuccess);
  EXPECT_EQ(got.timeout, 0.5f);

  // 0 on an element makes it follow the process-wide timeout again.
  ASSERT_EQ(AXUIElementSetMessagingTimeout(patient, 0.0f), kAXErrorSuccess);
  // The object that succeeded with 0.5 s now fails at 0.02 s. Clearing its own timeout puts it
  // under the process-wide value in force at that moment, not under the default.
  got = read(patient);
  EXPECT_EQ(got.status, kAXErrorCannotComplete);
  EXPECT_EQ(got.timeout, 0.02f);

  // 0 on the system-wide element gives every such object the default back.
  ASSERT_EQ(AXUIElementSetMessagingTimeout(system, 0.0f), kAXErrorSuccess);
  // Neither object is touched between the change and these reads, so the timeout must be looked up
  // when a request is made rather than fixed when the object is created or last set.
  for (AXUIElementRef element : {bystander, patient}) {
    got = read(element);
    EXPECT_EQ(got.status, kAXErrorSuccess);
    EXPECT_EQ(got.timeout, ax_stand_in::default_timeout);
  }
  CFRelease(patient);
  CFRelease(bystander);
  CFRelease(system);
}

// Two objects for one application are read in turn after just one was timed. If the timeout were
// stored per element instead of per object, the second read would show 0.02 s as well.
TEST_F(FocusTest, TimeoutOnAnElementIsThatObjectsOnly) {
  ax_stand_in::reset(standard_world());
  AXUIElementRef timed = AXUIElementCreateApplication(front_pid);
  AXUIElementRef untimed = AXUIElementCreateApplication(front_pid);
  ASSERT_EQ(AXUIElementSetMessagingTimeout(timed, 0.02f), kAXErrorSuccess);
  CFTypeRef value = nullptr;
  ASSERT_EQ(AXUIElementCopyAttributeValue(timed, kAXFocusedUIElementAttribute, &value), kAXErrorSuccess);
  CFRelease(value);
  value = nullptr;
  ASSERT_EQ(AXUIElementCopyAttributeValue(untimed, kAXFocusedUIElementAttribute, &value), kAXErrorSuccess);
  CFRelease(value);
  const std::vector<ax_stand_in::Request> requests = ax_stand_in::requests();
  ASSERT_EQ(requests.size(), 2u);
  // The float suffix matters: 0.02 has no exact binary form, so the stored float would not equal
  // the double 0.02. Requests are recorded in call order, with the timed object's first.
  EXPECT_EQ(requests[0].timeout, 0.02f);
  EXPECT_EQ(requests[1].timeout, ax_stand_in::default_timeout);
  CFRelease(untimed);
  CFRelease(timed);
}

// A reply that never comes must cost the caller the full timeout and then fail, leaving no object
// behind. An instant failure would hide how long a check can really block.
TEST_F(FocusTest, LateAnswerWaitsOutTheTimeoutAndCannotComplete) {
  World world = standard_world();
  world.elements[{front_pid, 0}].attributes["AXFocusedUIElement"].delay = never;
  ax_stand_in::reset(world);
  AXUIElementRef application = AXUIElementCreateApplication(front_pid);
  ASSERT_EQ(AXUIElementSetMessagingTimeout(application, 0.05f), kAXErrorSuccess);
  CFTypeRef value = nullptr;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(AXUIElementCopyAttributeValue(application, kAXFocusedUIElementAttribute, &value),
            kAXErrorCannotComplete);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(value, nullptr);
  // The bound is 0.045 rather than 0.05, which leaves a tenth for clock and timer rounding. There
  // is no upper bound, because a busy machine may wake the thread late.
  EXPECT_GE(elapsed.count(), 0.045);
  CFRelease(application);
  expect_released_once_application_last();
}

TEST_F(FocusTest, UntrustedRequestsAreRefused) {
  World world = standard_world();
  world.trusted = false;
  ax_stand_in::reset(world);
  EXPECT_FALSE(AXIsProcessTrusted());
  AXUIElementRef application = AXUIElementCreateApplication(front_pid);
  CFTypeRef value = nullptr;
  // The refusal is expected from the read itself, and value stays null, so the application is the
  // one object left to release.
  EXPECT_EQ(AXUIElementCopyAttributeValue(application, kAXFocusedUIElementAttribute, &value), kAXErrorAPIDisabled);
  EXPECT_EQ(value, nullptr);
  CFRelease(application);
}

// Holds on to the reference from the create call on purpose. The handout must appear with zero
// releases, which is what lets other tests find a leak.
TEST_F(FocusTest, LedgerCountsAMissingRelease) {
  ax_stand_in::reset(standard_world());
  AXUIElementRef kept = AXUIElementCreateApplication(front_pid);
  ASSERT_NE(kept, nullptr);
  const std::vector<ax_stand_in::Handout> handouts = ax_stand_in::handouts();
  ASSERT_EQ(handouts.size(), 1u);
  EXPECT_EQ(handouts[0].releases, 0u);
  // TearDown's reset reclaims it.
}

TEST_F(FocusTest, LedgerCountsASecondRelease) {
  ax_stand_in::reset(standard_world());
  AXUIElementRef element = AXUIElementCreateApplication(front_pid);
  // One reference more, so the second release frees rather than overreleases.
  CFRetain(element);
  CFRelease(element);
  CFRelease(element);
  // Retaining an object is not a new handout, so there is still one entry, now with two releases.
  // That count is how a double release is found even when a spare reference keeps it from
  // crashing.
  const std::vector<ax_stand_in::Handout> handouts = ax_stand_in::handouts();
  ASSERT_EQ(handouts.size(), 1u);
  EXPECT_EQ(handouts[0].releases, 2u);
}

// An object created right after another is freed may land at the same address. A ledger keyed by
// address alone could merge the three rounds into one entry with three releases; here each handout
// must keep its own entry with one.
TEST_F(FocusTest, LedgerTellsReusedAddressesApart) {
  ax_stand_in::reset(standard_world());
  for (int round = 0; round < 3; ++round) {
    AXUIElementRef system = AXUIElementCreateSystemWide();
    CFRelease(system);
  }
  const std::vector<ax_stand_in::Handout> handouts = ax_stand_in::handouts();
  ASSERT_EQ(handouts.size(), 3u);
  for (const ax_stand_in::Handout& handout : handouts) EXPECT_EQ(handout.releases, 1u);
  // The order lists handouts by their index. Each object is released before the next is created,
  // which gives 0, 1, 2.
  EXPECT_EQ(ax_stand_in::release_order(), (std::vector<std::size_t>{0, 1, 2}));
}

TEST_F(FocusTest, EditsRunAfterTheGivenNumberOfReads) {
  ax_stand_in::reset(standard_world());
  // With a count of 1, the first read still finds the original focus and the second finds
  // other_control. This lets a test move the focus between two reads made by the code it is
  // testing.
  ax_stand_in::after_reads(1, [](World& w) { ax_stand_in::move_focus(w, other_control); });
  AXUIElementRef application = AXUIElementCreateApplication(front_pid);
  CFTypeRef before = nullptr, after = nullptr;
  ASSERT_EQ(AXUIElementCopyAttributeValue(application, kAXFocusedUIElementAttribute, &before), kAXErrorSuccess);
  ASSERT_EQ(AXUIElementCopyAttributeValue(application, kAXFocusedUIElementAttribute, &after), kAXErrorSuccess);
  EXPECT_FALSE(CFEqual(before, after));
  CFRelease(after);
  CFRelease(before);
  CFRelease(application);
}

// The hook comes once a call is journaled and before it has any effect, so a
// test can change what the call meets; reset takes the hook away.
TEST_F(FocusTest, HookRunsBeforeEachCallTakesEffect) {
  ax_stand_in::reset(standard_world());
  std::vector<std::string> seen;
  std::vector<float> timeouts;
  // The hook captures this test's locals by reference, so it must be gone before they are. It also
  // reads the timeout and edits the world from inside a call, which has to work without deadlock.
  ax_stand_in::before_each_call([&](const std::string& call) {
    seen.push_back(call);
    timeouts.push_back(ax_stand_in::global_timeout());
    // This must match the journal's text exactly, including the pid written out as 501. If
    // front_pid or the wording changed, the edit would silently not happen and the read below
    // would succeed instead.
    if (call == "AXUIElementCopyAttributeValue application 501 AXFocusedUIElement")
      ax_stand_in::change(
          [](World& w) { w.elements[{front_pid, 0}].attributes["AXFocusedUIElement"].status = kAXErrorNoValue; });
  });
  AXUIElementRef system = AXUIElementCreateSystemWide();
  AXUIElementRef application = AXUIElementCreateApplication(front_pid);
  EXPECT_EQ(AXUIElementSetMessagingTimeout(system, 0.02f), kAXErrorSuccess);
  CFTypeRef focused = nullptr;
  // The status set inside the hook is the one this very call returns, so the edit took effect
  // before the reply was chosen.
  EXPECT_EQ(AXUIElementCopyAttributeValue(application, kAXFocusedUIElementAttribute, &focused), kAXErrorNoValue);
  pid_t pid = 0;
  EXPECT_EQ(AXUIElementGetPid(application, &pid), kAXErrorSuccess);
  EXPECT_EQ(ax_stand_in::journal(), seen);
  // There is one entry for each call: two creates, the timeout setting, the read and the pid
  // query. The third entry is still the default because the hook ran before that setting took
  // effect; the last two show 0.02 s.
  EXPECT_EQ(timeouts, (std::vector<float>{ax_stand_in::default_timeout, ax_stand_in::default_timeout,
                                          ax_stand_in::default_timeout, 0.02f, 0.02f}));
  EXPECT_EQ(focused, nullptr);
  CFRelease(application);
  CFRelease(system);

  ax_stand_in::reset(standard_world());
  // This call would add a sixth entry to seen if the hook were still installed. The count of five
  // also shows that the two releases above did not run the hook.
  EXPECT_TRUE(AXIsProcessTrusted());
  EXPECT_EQ(seen.size(), 5u) << "the hook outlived reset";
}

// A caller held in the hook holds no lock: others' calls go on meanwhile.
TEST_F(FocusTest, CallerHeldInTheHookLetsOthersThrough) {
  ax_stand_in::reset(standard_world());
  const std::thread::id main_thread = std::this_thread::get_id();
  std::atomic<bool> held{false};
  std::atomic<bool> other_done{false};
  std::atomic<bool> saw_other_done{false};
  ax_stand_in::before_each_call([&](const std::string&) {
    // The main thread passes straight through, so the second thread alone is held. Otherwise the
    // main thread would wait here for a flag that it sets itself later.
    if (std::this_thread::get_id() == main_thread) return;
    held = true;
    // The limit turns a deadlock into a failure. If the held caller kept a lock, the main thread's
    // call would block until this loop gave up after 2 s, and saw_other_done would be recorded as
    // false.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!other_done && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    saw_other_done = other_done.load();
  });
  std::thread held_caller([] { EXPECT_TRUE(AXIsProcessTrusted()); });
  while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Made just after held is seen, so the other thread is inside the hook at that point. other_done
  // is set once this call has returned, which is the proof that it was not blocked.
  EXPECT_TRUE(AXIsProcessTrusted());
  other_done = true;
  // The thread must finish before saw_other_done is read and before the flags that the hook refers
  // to go out of scope.
  held_caller.join();
  EXPECT_TRUE(saw_other_done);
}

}  // namespace
}  // namespace focus_test
