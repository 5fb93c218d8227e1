// The aggregate starts only once a tapped browser delivers audio. A browser
// that stops between the scan and the start holds the main thread inside
// AudioDeviceStart; the heartbeat rule still ends the program on time.
#include <gtest/gtest.h>
#include <sys/types.h>
#include <time.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "heard.h"
#include "helper_run.h"
#include "journal.h"
#include "machine_json.h"

namespace {

using blackbox::HelperRun;
using blackbox::Seconds;
using machine_json::fault;
using machine_json::faults;
using machine_json::Process;

using machine_json::chrome;
using machine_json::music;

constexpr unsigned safari = 120;

std::string machineWith(bool chromePlaying, bool safariPlaying, const std::string& extra = "") {
  return machine_json::machine({{chrome, "com.google.Chrome", chromePlaying, 0.5},
                                {safari, "com.apple.Safari", safariPlaying, 0.3},
                                {music, "com.apple.Music", true, 0.6}},
                               extra);
}

// Chrome plays at the scan; its IOProc creation is held long enough for the
// test to stop Chrome before the aggregate is started.
std::string heldBuild() {
  return machineWith(true, false, faults({fault("AudioDeviceCreateIOProcID", 0, "\"block_ms\":1000")}));
}

// Starts ducking Chrome and stops it while the build is held; returns once
// the aggregate's start is waiting.
void stopChromeBeforeTheStart(HelperRun& run, bool safariPlaying) {
  run.touchHeartbeat(3600);
  run.startDucking();
  ASSERT_TRUE(run.waitForJournal(@"fault")) << "the build is held";
  run.setMachine(machineWith(false, safariPlaying));
  ASSERT_TRUE(run.waitForJournal(@"start_waiting")) << run.child().err();
}

// Processes that `pid` has started and not yet reaped, from every thread.
std::string childrenOf(pid_t pid) {
  std::string children;
  std::error_code error;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::ifstream file(task.path() / "children");
    std::stringstream text;
    text << file.rdbuf();
    children += text.str();
  }
  return children;
}

TEST(TapAutoStart, TheAggregateIsDescribedWithAllEightEntries) {
  HelperRun run(machine_json::machine(machine_json::chromeAndMusic));
  run.touchHeartbeat(3600);
  auto& child = run.startDucking();
  ASSERT_TRUE(child.waitForErrorLine(blackbox::startedLine, Seconds(10))) << child.err();
  child.signal(SIGTERM);
  ASSERT_TRUE(child.waitForExit(Seconds(3)));

  NSArray* created = halvo_test::journalEvents(halvo_test::readJournal(run.journalPath()), @"create_aggregate");
  ASSERT_EQ([created count], 1u);
  NSDictionary* description = [[created objectAtIndex:0] objectForKey:@"description"];
  ASSERT_TRUE([description isKindOfClass:[NSDictionary class]]);
  NSArray* keys = [[description allKeys] sortedArrayUsingSelector:@selector(compare:)];
  NSArray* expected = [NSArray arrayWithObjects:@"master", @"name", @"private", @"stacked", @"subdevices",
                                                @"tapautostart", @"taps", @"uid", nil];
  EXPECT_TRUE([keys isEqualToArray:expected]) << [[keys description] UTF8String];
  // Apple asks for the private key beside it.
  EXPECT_TRUE([[description objectForKey:@"tapautostart"] boolValue]);
  EXPECT_TRUE([[description objectForKey:@"private"] boolValue]);
}

TEST(TapAutoStart, TheStartWaitsUntilTheTappedBrowserPlaysAgain) {
  HelperRun run(heldBuild());
  stopChromeBeforeTheStart(run, false);
  auto& child = run.child();
  EXPECT_FALSE(child.waitForExit(Seconds(0.5)));
  EXPECT_EQ(child.err(), "") << "no started line while the start waits";

  const double resumed = blackbox::monotonicNow();
  run.setMachine(machineWith(true, false));
  ASSERT_TRUE(child.waitForErrorLine(blackbox::startedLine, Seconds(3))) << child.err();
  EXPECT_GT(child.errLineMonotonic(0), resumed);
  ASSERT_TRUE(child.waitForErrorLine(blackbox::healthLinePrefix, Seconds(4))) << child.err();
  child.signal(SIGTERM);
  ASSERT_TRUE(child.waitForExit(Seconds(3)));
  EXPECT_EQ(child.exitStatus(), 0);
  EXPECT_EQ(child.errLines().back(), blackbox::restoredLine);

  NSArray* journal = halvo_test::readJournal(run.journalPath());
  NSArray* starts = halvo_test::journalEvents(journal, @"start");
  ASSERT_EQ([starts count], 1u);
  EXPECT_GT([[[starts objectAtIndex:0] objectForKey:@"mono"] doubleValue], resumed) << "IO began only then";
  const auto heard = blackbox::heardOverTime(run.journalPath());
  for (double level : blackbox::levelsBetween(heard, chrome, child.errLineMonotonic(0) + 0.1,
                                              child.errLineMonotonic(1)))
    EXPECT_NEAR(level, 0.25, 0.01) << "ducked once it plays and the aggregate runs";
}

enum class Ending { heartbeatStale, sigterm };

class TapAutoStartEnds : public testing::TestWithParam<Ending> {};

// The main thread never comes back from the start, so only the watchdog can
// end the run: 1 to 1.25 s after the stop condition, status 0, no line.
TEST_P(TapAutoStartEnds, AStartThatWaitsForAStoppedBrowserStillEndsOnTheWatchdog) {
  HelperRun run(heldBuild());
  // Safari starts meanwhile: untapped, it must be heard in full.
  stopChromeBeforeTheStart(run, true);
  auto& child = run.child();
  const double waitingSince = blackbox::monotonicNow();
  EXPECT_EQ(childrenOf(child.pid()), "") << "the helper starts no process of its own";

  double stoppedAt = 0;
  if (GetParam() == Ending::heartbeatStale) {
    stoppedAt = run.heartbeatStalingSoon();
  } else {
    stoppedAt = blackbox::wallSeconds();
    child.signal(SIGTERM);
  }
  ASSERT_TRUE(child.waitForExit(Seconds(4)));
  const double ended = blackbox::wallSeconds() - stoppedAt;
  EXPECT_EQ(child.terminatingSignal(), 0);
  EXPECT_EQ(child.exitStatus(), 0);
  EXPECT_EQ(child.err(), "") << "neither a started, a restored nor an error line";
  EXPECT_GE(ended, 1.0);
  EXPECT_LT(ended, 1.25 + 0.5);

  NSArray* journal = halvo_test::readJournal(run.journalPath());
  EXPECT_EQ([halvo_test::journalEvents(journal, @"start") count], 0u) << "IO never ran";
  NSArray* heard = halvo_test::journalEvents(journal, @"heard");
  ASSERT_GT([heard count], 0u);
  unsigned whileWaiting = 0;
  for (NSUInteger index = 0; index < [heard count]; ++index) {
    NSDictionary* entry = [heard objectAtIndex:index];
    if ([[entry objectForKey:@"mono"] doubleValue] < waitingSince) continue;
    ++whileWaiting;
    EXPECT_EQ([[entry objectForKey:@"muted"] count], 0u) << "nobody silenced while the aggregate is not running";
  }
  EXPECT_GE(whileWaiting, 5u) << "heard every 100 ms until the end";
  // The tap and the aggregate are private to the process and go with it;
  // what the browsers heard last is what they are left with.
  const blackbox::Heard last = blackbox::heardOverTime(run.journalPath()).back();
  for (auto [process, level] : std::map<unsigned, double>{{chrome, 0.0}, {safari, 0.3}, {music, 0.6}}) {
    ASSERT_EQ(last.levels.count(process), 1u) << process;
    EXPECT_NEAR(last.levels.at(process), level, 1e-6) << process;
  }
  EXPECT_EQ([[[[heard lastObject] objectForKey:@"live"] objectForKey:@"running_ioprocs"] intValue], 0);
}

INSTANTIATE_TEST_SUITE_P(TapAutoStart, TapAutoStartEnds, testing::Values(Ending::heartbeatStale, Ending::sigterm),
                         [](const testing::TestParamInfo<Ending>& info) {
                           return std::string(info.param == Ending::heartbeatStale ? "HeartbeatStale" : "SIGTERM");
                         });

}  // namespace
