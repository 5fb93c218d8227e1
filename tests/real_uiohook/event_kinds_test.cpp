// Each kind of input the X11 backend reports, injected for real, arriving once
// with the fields a host reads. X11 produces every kind: key pressed, typed
// and released; mouse moved, pressed, released, clicked, dragged and wheel.
// It never reports a wheel's release (the button release of 4 to 7 is
// dropped), only unit scrolls of 3, and no click after a drag.
#include <string>
#include <vector>

#include "input_injector.h"
#include "worker_test_support.h"

namespace real_uiohook {
namespace {

struct InputCase {
  const char *name;
  std::vector<std::string> input;  // xdotool's words
  std::vector<std::string> expected;
};

void PrintTo(const InputCase &input, std::ostream *out) { *out << input.name; }

class EventKinds : public RealHookTest, public ::testing::WithParamInterface<InputCase> {};

TEST_P(EventKinds, ArriveOnceWithTheirFieldsOnTheWorkerThread) {
  const InputCase &input = GetParam();
  ASSERT_EQ(uiohook_worker_start(record), 0);
  ASSERT_TRUE(inject_and_wait(input.input)) << "the marker key never arrived";
  ASSERT_EQ(stop(), 0);

  const Deliveries seen = deliveries();
  EXPECT_EQ(described_before_marker(seen), input.expected);
  expect_one_clean_run(seen);
  // The server's own time stamps, in order of delivery.
  for (std::size_t i = 1; i < seen.size(); ++i) {
    if (seen[i].event.type != EVENT_HOOK_DISABLED) {
      EXPECT_LE(seen[i - 1].event.time, seen[i].event.time) << describe(seen[i].event);
    }
  }
}

// Modifier and button masks are set by the press before its own event and
// cleared by the release before its own. xdotool releases keys in the order
// it pressed them. The library types a NUL for a modifier key (its keysym has
// no character, yet the count of characters it reports is 1). X11 calls the right button 3 and the middle 2; the
// library swaps them to its numbering (right 2, middle 3). X11's button 8
// (back) is the library's 4, yet it marks it with button 5's mask, as it does
// button 9. A movement soon after a click still carries its click count.
INSTANTIATE_TEST_SUITE_P(
    X11, EventKinds,
    ::testing::Values(
        InputCase{"Key", {"key", "a"},
                  {"key-pressed keycode=0x1e rawcode=0x61 mask=0",
                   "key-typed keychar=0x61 keycode=0 rawcode=0x61 mask=0",
                   "key-released keycode=0x1e rawcode=0x61 mask=0"}},
        InputCase{"ShiftedKey", {"key", "shift+b"},
                  {"key-pressed keycode=0x2a rawcode=0xffe1 mask=0x1",
                   "key-typed keychar=0 keycode=0 rawcode=0xffe1 mask=0x1",
                   "key-pressed keycode=0x30 rawcode=0x42 mask=0x1",
                   "key-typed keychar=0x42 keycode=0 rawcode=0x42 mask=0x1",
                   "key-released keycode=0x2a rawcode=0xffe1 mask=0",
                   "key-released keycode=0x30 rawcode=0x62 mask=0"}},
        InputCase{"Move", {"mousemove", "101", "121"}, {"mouse-moved button=0 clicks=0 at=101,121 mask=0"}},
        InputCase{"Click", {"mousemove", "300", "310", "click", "1"},
                  {"mouse-moved button=0 clicks=0 at=300,310 mask=0",
                   "mouse-pressed button=1 clicks=1 at=300,310 mask=0x100",
                   "mouse-released button=1 clicks=1 at=300,310 mask=0",
                   "mouse-clicked button=1 clicks=1 at=300,310 mask=0"}},
        InputCase{"RightClick", {"mousemove", "310", "320", "click", "3"},
                  {"mouse-moved button=0 clicks=0 at=310,320 mask=0",
                   "mouse-pressed button=2 clicks=1 at=310,320 mask=0x200",
                   "mouse-released button=2 clicks=1 at=310,320 mask=0",
                   "mouse-clicked button=2 clicks=1 at=310,320 mask=0"}},
        InputCase{"Drag", {"mousemove", "200", "210", "mousedown", "1", "mousemove", "240", "250", "mouseup", "1"},
                  {"mouse-moved button=0 clicks=0 at=200,210 mask=0",
                   "mouse-pressed button=1 clicks=1 at=200,210 mask=0x100",
                   "mouse-dragged button=0 clicks=1 at=240,250 mask=0x100",
                   "mouse-released button=1 clicks=1 at=240,250 mask=0"}},
        InputCase{"BackButton", {"mousemove", "90", "95", "click", "8", "mousemove", "91", "96"},
                  {"mouse-moved button=0 clicks=0 at=90,95 mask=0",
                   "mouse-pressed button=4 clicks=1 at=90,95 mask=0x1000",
                   "mouse-released button=4 clicks=1 at=90,95 mask=0",
                   "mouse-clicked button=4 clicks=1 at=90,95 mask=0",
                   "mouse-moved button=0 clicks=1 at=91,96 mask=0"}},
        InputCase{"WheelDown", {"mousemove", "50", "60", "click", "5"},
                  {"mouse-moved button=0 clicks=0 at=50,60 mask=0",
                   "mouse-wheel rotation=1 amount=3 type=1 direction=3 at=50,60"}},
        InputCase{"WheelUp", {"mousemove", "55", "65", "click", "4"},
                  {"mouse-moved button=0 clicks=0 at=55,65 mask=0",
                   "mouse-wheel rotation=-1 amount=3 type=1 direction=3 at=55,65"}},
        InputCase{"WheelLeft", {"mousemove", "70", "80", "click", "6"},
                  {"mouse-moved button=0 clicks=0 at=70,80 mask=0",
                   "mouse-wheel rotation=-1 amount=3 type=1 direction=4 at=70,80"}}),
    [](const ::testing::TestParamInfo<InputCase> &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace real_uiohook
