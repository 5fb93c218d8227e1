// Safari's page plays in WebKit's GPU process, which Mail and every web view
// have one of too: the helper ducks Safari's through its responsible app and
// leaves the others alone.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "heard.h"
#include "helper_run.h"
#include "journal.h"

namespace {

using blackbox::HelperRun;
using blackbox::Seconds;

constexpr unsigned safariGpu = 102;
constexpr unsigned mailGpu = 103;
constexpr unsigned safariGpuAgain = 104;

// Safari idle as a Core Audio client, its page playing in its GPU process,
// Mail's GPU process playing a sound; `gpu` replaces Safari's GPU process.
std::string machine(const std::string& gpu = "{\"id\":102,\"pid\":1350," +
                                             std::string("\"bundle\":\"com.apple.WebKit.GPU\",\"playing\":true,"
                                                         "\"level\":0.5,\"responsible\":1302}")) {
  return "{\"processes\":["
         "{\"id\":99,\"pid\":1302,\"bundle\":\"com.apple.Safari\",\"playing\":false},"
         "{\"id\":103,\"pid\":1544,\"bundle\":\"com.apple.WebKit.GPU\",\"playing\":true,\"level\":0.35,"
         "\"responsible\":1520}" +
         (gpu.empty() ? "" : "," + gpu) + "],\"apps\":[{\"pid\":1520,\"bundle\":\"com.apple.mail\"}]}";
}

std::vector<std::vector<unsigned>> tappedProcesses(const std::string& journalPath) {
  std::vector<std::vector<unsigned>> taps;
  NSArray* created = halvo_test::journalEvents(halvo_test::readJournal(journalPath), @"create_tap");
  for (NSUInteger index = 0; index < [created count]; ++index) {
    NSArray* processes = [[created objectAtIndex:index] objectForKey:@"processes"];
    std::vector<unsigned> ids;
    for (NSUInteger entry = 0; entry < [processes count]; ++entry)
      ids.push_back([[processes objectAtIndex:entry] unsignedIntValue]);
    taps.push_back(ids);
  }
  return taps;
}

void expectMailNeverTouched(const std::vector<blackbox::Heard>& heard) {
  for (const blackbox::Heard& sample : heard) {
    EXPECT_NEAR(sample.levels.at(mailGpu), 0.35, 1e-6);
    for (unsigned muted : sample.muted) EXPECT_NE(muted, mailGpu);
  }
}

TEST(WebKitGpu, SafarisPageIsDuckedThroughItsGpuProcessWhileMailsStaysAtFull) {
  HelperRun run(machine());
  run.touchHeartbeat(3600);
  auto& child = run.startDucking();
  ASSERT_TRUE(child.waitForErrorLine(blackbox::healthLinePrefix, Seconds(6))) << child.err();
  const double startedAt = child.errLineMonotonic(0);
  const double healthAt = child.errLineMonotonic(1);
  child.signal(SIGTERM);
  ASSERT_TRUE(child.waitForExit(Seconds(3)));
  EXPECT_EQ(child.exitStatus(), 0);
  EXPECT_EQ(child.errLines().back(), blackbox::restoredLine);

  EXPECT_EQ(tappedProcesses(run.journalPath()), std::vector<std::vector<unsigned>>{{safariGpu}});
  const auto heard = blackbox::heardOverTime(run.journalPath());
  const auto ducked = blackbox::levelsBetween(heard, safariGpu, startedAt + 0.1, healthAt);
  ASSERT_FALSE(ducked.empty());
  for (double level : ducked) EXPECT_NEAR(level, 0.25, 0.01);
  expectMailNeverTouched(heard);
  EXPECT_NEAR(heard.back().levels.at(safariGpu), 0.5, 1e-6);
}

// WebKit ends an idle GPU process and starts a new one (a new process
// object) when the page plays again.
TEST(WebKitGpu, AGpuProcessThatEndsAndComesBackAsANewObjectIsDuckedAgain) {
  HelperRun run(machine());
  run.touchHeartbeat(3600);
  auto& child = run.startDucking();
  ASSERT_TRUE(child.waitForErrorLine(blackbox::healthLinePrefix, Seconds(6))) << child.err();

  run.setMachine(machine(""));
  ASSERT_TRUE(run.waitForJournal(@"destroy_tap")) << child.err();
  run.setMachine(machine("{\"id\":104,\"pid\":1391,\"bundle\":\"com.apple.WebKit.GPU\",\"playing\":true,"
                         "\"level\":0.5,\"responsible\":1302}"));
  ASSERT_TRUE(child.waitForErrorLines(blackbox::startedLine, 2, Seconds(5))) << child.err();
  ASSERT_TRUE(child.waitForErrorLines(blackbox::healthLinePrefix, 2, Seconds(5))) << child.err();
  const double againAt = child.errLineMonotonic(2);
  const double healthAgainAt = child.errLineMonotonic(3);
  child.signal(SIGTERM);
  ASSERT_TRUE(child.waitForExit(Seconds(3)));
  EXPECT_EQ(child.exitStatus(), 0);
  EXPECT_EQ(child.errLines().back(), blackbox::restoredLine);

  EXPECT_EQ(tappedProcesses(run.journalPath()), (std::vector<std::vector<unsigned>>{{safariGpu}, {safariGpuAgain}}));
  const auto heard = blackbox::heardOverTime(run.journalPath());
  const auto ducked = blackbox::levelsBetween(heard, safariGpuAgain, againAt + 0.1, healthAgainAt);
  ASSERT_FALSE(ducked.empty());
  for (double level : ducked) EXPECT_NEAR(level, 0.25, 0.01);
  expectMailNeverTouched(heard);
  EXPECT_TRUE(heard.back().nothingAlive());
}

TEST(WebKitGpu, TheProbeCountsSafarisGpuProcessAndNotMails) {
  HelperRun run(machine());
  auto& probe = run.start({"--probe"});
  ASSERT_TRUE(probe.waitForExit(Seconds(10)));
  EXPECT_EQ(probe.exitStatus(), 0) << probe.err();
  ASSERT_FALSE(probe.outLines().empty());
  EXPECT_EQ(probe.outLines().front(), "eligible-browser-processes=1");
}

}  // namespace
