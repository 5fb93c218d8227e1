#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include "helper_run.h"
#include "machine_json.h"

namespace {

using blackbox::HelperRun;
using blackbox::Seconds;

// No browser plays, so the helper only watches its heartbeat.
const std::string quietMachine = machine_json::machine({{97, "com.google.Chrome", false}});

void expectOrderlyEndAtOnce(halvo_test::ChildProcess& child) {
  ASSERT_TRUE(child.waitForExit(Seconds(3)));
  EXPECT_EQ(child.exitStatus(), 0);
  EXPECT_EQ(child.errLines(), std::vector<std::string>{blackbox::restoredLine});
  EXPECT_EQ(child.out(), "");
}

TEST(Heartbeat, MissingFileEndsAtOnce) {
  HelperRun run(quietMachine);
  expectOrderlyEndAtOnce(run.startDucking());
}

TEST(Heartbeat, SixSecondsBehindIsStale) {
  HelperRun run(quietMachine);
  run.touchHeartbeat(-6.0);
  expectOrderlyEndAtOnce(run.startDucking());
}

TEST(Heartbeat, PathsThatAreNoUsableFileEndInOrder) {
  HelperRun run(quietMachine);
  const std::string odd = run.file("\xff\xfe\x01 heart\nbeat");
  const std::string tooLong(100000, 'x');
  const std::string notADirectory = run.heartbeat() + "/below";
  run.touchHeartbeat();
  for (const std::string& path : {odd, tooLong, notADirectory, std::string("")}) {
    SCOPED_TRACE(path.substr(0, 40));
    expectOrderlyEndAtOnce(run.start({path}));
  }
}

// A fresh file keeps the helper running; it ends once the file goes stale.
struct FreshCase {
  const char* name;
  double secondsFromNow;
  double minimumLife;
  double maximumLife;
};

class FreshHeartbeat : public testing::TestWithParam<FreshCase> {};

TEST_P(FreshHeartbeat, KeepsTheHelperRunningUntilItIsStale) {
  HelperRun run(quietMachine);
  run.touchHeartbeat(GetParam().secondsFromNow);
  auto& child = run.startDucking();
  ASSERT_TRUE(child.waitForExit(Seconds(GetParam().maximumLife)));
  EXPECT_GE(child.secondsSinceStart(), GetParam().minimumLife);
  EXPECT_EQ(child.exitStatus(), 0);
  EXPECT_EQ(child.errLines(), std::vector<std::string>{blackbox::restoredLine});
}

INSTANTIATE_TEST_SUITE_P(
    Heartbeat, FreshHeartbeat,
    // Five whole seconds behind: fresh now, stale within a second or so.
    testing::Values(FreshCase{"FiveSecondsBehind", -5.0, 0.0, 3.0}, FreshCase{"JustTouched", 0.0, 4.5, 9.0}),
    [](const testing::TestParamInfo<FreshCase>& info) { return std::string(info.param.name); });

TEST(Heartbeat, AnHourAheadIsFreshUntilTheFileGoes) {
  HelperRun run(quietMachine);
  run.touchHeartbeat(3600);
  auto& child = run.startDucking();
  EXPECT_FALSE(child.waitForExit(Seconds(1.5))) << "a file from the future is fresh";
  ASSERT_EQ(unlink(run.heartbeat().c_str()), 0);
  ASSERT_TRUE(child.waitForExit(Seconds(3)));
  EXPECT_EQ(child.exitStatus(), 0);
  EXPECT_EQ(child.errLines(), std::vector<std::string>{blackbox::restoredLine});
}

TEST(Heartbeat, ADirectoryCountsByItsModificationTime) {
  HelperRun run(quietMachine);
  const std::string folder = run.file("heartbeat-folder");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  auto& child = run.start({folder});
  // Signalled only once it scans: a start slowed by a loaded machine or a
  // sanitizer must not meet SIGTERM before its handlers are in.
  ASSERT_TRUE(run.waitUntilScanning());
  EXPECT_FALSE(child.waitForExit(Seconds(1))) << "a fresh directory keeps it alive";
  child.signal(SIGTERM);
  ASSERT_TRUE(child.waitForExit(Seconds(3)));
  EXPECT_EQ(child.exitStatus(), 0);
}

class StopSignal : public testing::TestWithParam<int> {};

TEST_P(StopSignal, EndsInOrderWithinASlice) {
  HelperRun run(quietMachine);
  run.touchHeartbeat(3600);
  auto& child = run.startDucking();
  ASSERT_TRUE(run.waitUntilScanning());
  const double sent = child.secondsSinceStart();
  child.signal(GetParam());
  ASSERT_TRUE(child.waitForExit(Seconds(3)));
  EXPECT_EQ(child.exitStatus(), 0);
  EXPECT_EQ(child.terminatingSignal(), 0) << "the handler, not the default action, ended it";
  ASSERT_EQ(child.errLines(), std::vector<std::string>{blackbox::restoredLine});
  // The rest of a slice, then the end; the process's own exit is not timed.
  EXPECT_LT(child.errLineTimes().at(0) - sent, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Heartbeat, StopSignal, testing::Values(SIGTERM, SIGINT),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGTERM ? "SIGTERM" : "SIGINT");
                         });

TEST(Heartbeat, SelfTestKeepsTheDefaultSignalActions) {
  // The self-test is over in an instant, so check the disposition it runs
  // with: a SIGTERM that arrives at once must kill it, not be caught.
  HelperRun run;
  int killed = 0;
  for (int attempt = 0; attempt < 20 && killed == 0; ++attempt) {
    auto& child = run.start({"--self-test"});
    child.signal(SIGTERM);
    ASSERT_TRUE(child.waitForExit(Seconds(10)));
    if (child.terminatingSignal() == SIGTERM) ++killed;
    else EXPECT_EQ(child.exitStatus(), 0);
  }
  EXPECT_GT(killed, 0) << "SIGTERM never took its default action";
}

}  // namespace
