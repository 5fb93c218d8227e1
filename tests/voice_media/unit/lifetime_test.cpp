#include "lifetime.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cmath>
#include <ctime>
#include <string>
#include <thread>

#include "scratch_dir.h"

namespace {

using halvo_test::ScratchDir;

double nowSeconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Starts a case early in a second, so the clock's whole second cannot tick
// between setting a file's time and testing it; not at its very start either,
// where time() (a coarse clock) may still read the second before.
std::time_t earlyInASecond() {
  for (;;) {
    const double now = nowSeconds();
    const double fraction = now - std::floor(now);
    if (fraction > 0.05 && fraction < 0.6) return static_cast<std::time_t>(std::floor(now));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

struct MtimeCase {
  const char* name;
  long wholeSecondsBehind;  // negative: ahead of the clock
  long nanoseconds;
  bool fresh;
};

class HeartbeatAge : public testing::TestWithParam<MtimeCase> {};

TEST_P(HeartbeatAge, CountsOnlyWholeSecondsAndIsStaleFromSix) {
  ScratchDir dir;
  const std::string heartbeat = dir.file("heartbeat");
  halvo_test::touchFile(heartbeat);
  const std::time_t now = earlyInASecond();
  halvo_test::setModificationTime(heartbeat, now - GetParam().wholeSecondsBehind, GetParam().nanoseconds);
  EXPECT_EQ(voice_media::alive(heartbeat.c_str()), GetParam().fresh);
}

INSTANTIATE_TEST_SUITE_P(
    Lifetime, HeartbeatAge,
    testing::Values(MtimeCase{"JustTouched", 0, 0, true}, MtimeCase{"FiveSecondsBehind", 5, 0, true},
                    MtimeCase{"SixSecondsBehind", 6, 0, false}, MtimeCase{"AnHourBehind", 3600, 0, false},
                    MtimeCase{"AnHourAhead", -3600, 0, true},
                    // Modified at x.9 and tested at x+6.1 or so: only 5.2 s passed,
                    // but the whole seconds differ by six.
                    MtimeCase{"SixWholeSecondsButLessThanSixElapsed", 6, 900'000'000, false}),
    [](const testing::TestParamInfo<MtimeCase>& info) { return std::string(info.param.name); });

TEST(Lifetime, PathsThatCannotBeStatAreNotAlive) {
  ScratchDir dir;
  const std::string tooLong(8192, 'a');
  const std::string oddBytes = dir.file("\xff\xfe\x01heartbeat");
  const char* paths[] = {"", "/no/such/dir/heartbeat", tooLong.c_str(), oddBytes.c_str()};
  for (const char* path : paths) EXPECT_FALSE(voice_media::alive(path)) << path;
}

TEST(Lifetime, ADirectoryCountsByItsModificationTime) {
  ScratchDir dir;
  EXPECT_TRUE(voice_media::alive(dir.path().c_str()));
  halvo_test::setModificationTime(dir.path(), std::time(nullptr) - 60, 0);
  EXPECT_FALSE(voice_media::alive(dir.path().c_str()));
}

TEST(Lifetime, AFileInADirectoryThatCannotBeSearchedIsNotAlive) {
  if (geteuid() == 0) GTEST_SKIP() << "root searches any directory";
  ScratchDir dir;
  const std::string locked = dir.file("locked");
  ASSERT_EQ(mkdir(locked.c_str(), 0700), 0);
  const std::string heartbeat = locked + "/heartbeat";
  halvo_test::touchFile(heartbeat);
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  EXPECT_FALSE(voice_media::alive(heartbeat.c_str()));
  chmod(locked.c_str(), 0700);
}

TEST(Lifetime, ARelativePathIsResolvedAgainstTheWorkingDirectoryAtEachTest) {
  ScratchDir first;
  ScratchDir second;
  halvo_test::touchFile(first.file("heartbeat"));
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(first.path().c_str()), 0);
  EXPECT_TRUE(voice_media::alive("heartbeat"));
  ASSERT_EQ(chdir(second.path().c_str()), 0);
  EXPECT_FALSE(voice_media::alive("heartbeat"));
  ASSERT_EQ(chdir(previous), 0);
}

// The stop flag never clears, so this test runs last in its own process: the
// death-test child inherits nothing and the flag stays set only there.
TEST(LifetimeDeathTest, AStopSignalEndsLifeForGood) {
  EXPECT_EXIT(
      {
        ScratchDir dir;
        const std::string heartbeat = dir.file("heartbeat");
        halvo_test::touchFile(heartbeat);
        if (!voice_media::alive(heartbeat.c_str())) std::_Exit(2);
        voice_media::stop(SIGTERM);
        if (voice_media::alive(heartbeat.c_str())) std::_Exit(3);
        halvo_test::touchFile(heartbeat);
        std::_Exit(voice_media::alive(heartbeat.c_str()) ? 4 : 0);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
