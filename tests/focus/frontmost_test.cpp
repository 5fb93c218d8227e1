// The frontmost application's process identifier, from AppKit.
#include "focus_world.h"
#include "focused_application_mac.h"

#include <optional>
#include <ostream>
#include <thread>

extern "C" {
// Objective-C runtime entry points declared by hand, since plain C++ has no @autoreleasepool. The
// pointer push returns must go back to pop, which drains that pool.
void* objc_autoreleasePoolPush(void);
void objc_autoreleasePoolPop(void* context);
}

namespace focus_test {
namespace {

// An empty frontmost means AppKit names no application, and the expected answer is then 0. A
// reported -1 passes through unchanged, so the two cases stay distinct.
struct Front {
  const char* name;
  std::optional<pid_t> frontmost;
  pid_t expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in Front's namespace.
void PrintTo(const Front& front, std::ostream* os) { *os << front.name; }

const Front fronts[] = {
    {"application", 501, 501},
    {"another_application", 4242, 4242},
    {"none", std::nullopt, 0},
    {"application_without_process", -1, -1},
};

class FrontmostPid : public FocusTest, public ::testing::WithParamInterface<Front> {};

TEST_P(FrontmostPid, IsWhatAppKitReports) {
  ax_stand_in::World world;
  world.frontmost = GetParam().frontmost;
  ax_stand_in::reset(world);
  EXPECT_EQ(halvo_frontmost_application_pid(), GetParam().expected);
  // The whole journal is compared, so a second query would fail here even with the right pid.
  EXPECT_EQ(ax_stand_in::journal(), std::vector<std::string>{"frontmostApplication"});
}

// The names become part of the test names, where GoogleTest takes only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, FrontmostPid, ::testing::ValuesIn(fronts),
                         [](const ::testing::TestParamInfo<Front>& info) { return std::string(info.param.name); });

TEST_F(FocusTest, FrontmostQueryDrainsItsOwnPool) {
  ax_stand_in::World world;
  world.frontmost = 501;
  ax_stand_in::reset(world);
  // With the caller's pool still open, only a pool of the query's own can
  // have freed the running application already.
  void* outer = objc_autoreleasePoolPush();
  EXPECT_EQ(halvo_frontmost_application_pid(), 501);
  EXPECT_EQ(ax_stand_in::live_running_applications(), 0u);
  objc_autoreleasePoolPop(outer);
}

TEST_F(FocusTest, FrontmostQueryNeedsNoPoolOnItsThread) {
  ax_stand_in::World world;
  world.frontmost = 501;
  ax_stand_in::reset(world);
  pid_t pid = 0;
  std::thread caller([&pid] { pid = halvo_frontmost_application_pid(); });
  // Joining first makes the thread's write to pid visible to the reads below.
  caller.join();
  EXPECT_EQ(pid, 501);
  EXPECT_EQ(ax_stand_in::live_running_applications(), 0u);
}

}  // namespace
}  // namespace focus_test
