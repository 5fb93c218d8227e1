// Push-to-talk on a Bluetooth headset: the microphone opens and closes again,
// and the headset goes to 24 kHz mono and back to 48 kHz stereo between two
// of the helper's looks at the device. Its render saw the mono stretch (the
// layout flag), but device and rate read as they were built.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <ctime>
#include <string>
#include <thread>

#include "heard.h"
#include "headset.h"
#include "helper_run.h"
#include "journal.h"
#include "machine_json.h"
#include "scratch_dir.h"

namespace {

using blackbox::HelperRun;
using blackbox::Seconds;
using machine_json::chrome;

constexpr unsigned shortStallMs = 20;

NSArray* events(HelperRun& run, NSString* event) {
  return halvo_test::journalEvents(halvo_test::readJournal(run.journalPath()), event);
}

// Counted in the journal's text: parsing the whole journal at every look
// takes a sanitizer build seconds once the run is long.
NSUInteger countInJournal(HelperRun& run, const std::string& event) {
  const std::string text = halvo_test::readFile(run.journalPath());
  const std::string marker = "\"event\":\"" + event + "\"";
  NSUInteger count = 0;
  for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + marker.size())) ++count;
  return count;
}

bool waitForCount(HelperRun& run, const std::string& event, NSUInteger count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (countInJournal(run, event) >= count) return true;
    if (run.child().waitForExit(Seconds(0.01))) return false;
  }
  return false;
}

std::size_t startedLines(halvo_test::ChildProcess& child) {
  const auto lines = child.errLines();
  return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), blackbox::startedLine));
}

// A period later than the first `after` has printed its health line, and is
// the last one begun.
bool laterPeriodHealthy(halvo_test::ChildProcess& child, std::size_t after) {
  std::size_t started = 0;
  bool healthy = false;
  for (const std::string& line : child.errLines()) {
    if (line == blackbox::startedLine) {
      ++started;
      healthy = false;
    }
    if (line.rfind(blackbox::healthLinePrefix, 0) == 0) healthy = started > after;
  }
  return healthy;
}

bool waitForHealthyPeriod(halvo_test::ChildProcess& child, std::size_t after) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!laterPeriodHealthy(child, after) && std::chrono::steady_clock::now() < deadline)
    if (child.waitForExit(Seconds(0.05))) break;
  return laterPeriodHealthy(child, after);
}

std::string stereo(const std::string& extra = "") {
  return headset::machine(headset::stereo48k, "keep_format", shortStallMs, extra);
}
std::string handsFree() { return headset::machine(headset::handsFree24k, "keep_format", shortStallMs); }

// Holds the helper's next look at the default device for 5 s, so the round
// trips land between two of its looks however the machine is loaded.
std::string holdingTheNextLook() {
  return stereo(machine_json::faults(
      {machine_json::fault("AudioObjectGetPropertyData", 0, "\"selector\":\"dOut\",\"block_ms\":5000")}));
}

// While the helper's look is held: mono until the render has run in it, then
// stereo again, `trips` times.
void roundTrips(HelperRun& run, unsigned trips) {
  for (unsigned trip = 0; trip < trips; ++trip) {
    const NSUInteger changed = countInJournal(run, "format_changed");
    run.setMachine(handsFree());
    ASSERT_TRUE(waitForCount(run, "format_changed", changed + 1));
    // A few 10.7 ms cycles in mono: the render refuses them.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    run.setMachine(stereo());
    ASSERT_TRUE(waitForCount(run, "format_changed", changed + 2));
  }
}

struct RoundTrips {
  const char* name;
  unsigned tripsPerLook;
  unsigned looks;  // each after the previous period's health line
};

class HeadsetRoundTrip : public testing::TestWithParam<RoundTrips> {};

// Device and rate read as built, so the raised flag is a change like the
// others: tear down and build again, and duck on.
TEST_P(HeadsetRoundTrip, BuildsAgainAndDucksOn) {
  const RoundTrips& row = GetParam();
  HelperRun run(stereo());
  run.touchHeartbeat(3600);
  auto& child = run.startDucking();
  ASSERT_TRUE(waitForHealthyPeriod(child, 0)) << child.err();

  for (unsigned look = 0; look < row.looks; ++look) {
    SCOPED_TRACE("look " + std::to_string(look + 1));
    const std::size_t periods = startedLines(child);
    const NSUInteger faults = countInJournal(run, "fault");
    run.setMachine(holdingTheNextLook());
    ASSERT_TRUE(waitForCount(run, "fault", faults + 1)) << child.err();
    roundTrips(run, row.tripsPerLook);
    const double held = [[[events(run, @"fault") lastObject] objectForKey:@"mono"] doubleValue];
    const double back = [[[events(run, @"format_changed") lastObject] objectForKey:@"mono"] doubleValue];

    ASSERT_TRUE(waitForHealthyPeriod(child, periods)) << child.err();
    // The trips were over before the held look read the device and its rate.
    NSArray* calls = events(run, @"call");
    double looked = 0;
    for (NSUInteger index = 0; index < [calls count] && looked == 0; ++index) {
      NSDictionary* call = [calls objectAtIndex:index];
      const double at = [[call objectForKey:@"mono"] doubleValue];
      if (at > held && [[call objectForKey:@"selector"] isEqual:@"nsrt"]) looked = at;
    }
    ASSERT_GT(looked, back) << "the round trips outlasted the held look";
  }

  EXPECT_EQ(startedLines(child), 1 + row.looks) << child.err();
  NSArray* starts = events(run, @"start");
  const double rebuilt = [[[starts lastObject] objectForKey:@"mono"] doubleValue];
  const auto after = blackbox::levelsHeardSince(run.journalPath(), chrome, rebuilt);
  ASSERT_FALSE(after.empty());
  for (double level : after) EXPECT_NEAR(level, 0.25, 0.01) << "ducked again";
  NSArray* taps = events(run, @"create_tap");
  EXPECT_EQ([[[taps lastObject] objectForKey:@"rate"] doubleValue], 48000.0);
  EXPECT_EQ([[[taps lastObject] objectForKey:@"channels"] intValue], 2);

  child.signal(SIGTERM);
  ASSERT_TRUE(child.waitForExit(Seconds(3)));
  EXPECT_EQ(child.exitStatus(), 0) << child.err();
  EXPECT_EQ(child.errorLinesContaining(blackbox::errorLinePrefix), 0u) << child.err();
  EXPECT_EQ(child.errLines().back(), blackbox::restoredLine);
}

INSTANTIATE_TEST_SUITE_P(Headset, HeadsetRoundTrip,
                         testing::Values(RoundTrips{"OneTrip", 1, 1}, RoundTrips{"TwoTripsInOneLook", 2, 1},
                                         RoundTrips{"SeveralInARow", 1, 3}),
                         [](const testing::TestParamInfo<RoundTrips>& info) { return std::string(info.param.name); });

// A layout that does not fit the output at all: the rebuild raises the flag
// again before its health line, on the same device and rate, and the helper
// gives up after that one rebuild, leaving nothing behind.
TEST(HeadsetRoundTrip, ALayoutChangeThatPersistsEndsTheHelperAfterOneRebuild) {
  for (const char* change : {"output_buffers", "tap_channels"}) {
    SCOPED_TRACE(change);
    HelperRun run(stereo(std::string("\"aggregate\":{\"layout_change_after_cycles\":20,\"layout_change\":\"") +
                         change + "\"}"));
    run.touchHeartbeat(3600);
    auto& child = run.startDucking();
    ASSERT_TRUE(child.waitForExit(Seconds(6))) << child.err();
    EXPECT_EQ(child.exitStatus(), 1);
    EXPECT_EQ(child.errLines(), (std::vector<std::string>{blackbox::startedLine, blackbox::startedLine,
                                                          blackbox::errorLinePrefix + "output-layout-changed"}));
    NSArray* journal = halvo_test::readJournal(run.journalPath());
    EXPECT_EQ([halvo_test::journalEvents(journal, @"create_aggregate") count], 2u);
    EXPECT_EQ([halvo_test::journalEvents(journal, @"destroy_aggregate") count], 2u);
    EXPECT_EQ([halvo_test::journalEvents(journal, @"destroy_tap") count], 2u);
    const auto heard = blackbox::heardOverTime(run.journalPath());
    ASSERT_FALSE(heard.empty());
    EXPECT_TRUE(heard.back().nothingAlive());
    EXPECT_NEAR(heard.back().levels.at(chrome), 0.5, 1e-6) << "the browser at its own level again";
  }
}

}  // namespace
