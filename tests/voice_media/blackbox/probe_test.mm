#include <gtest/gtest.h>

#include <csignal>

#include "helper_run.h"
#include "machine_json.h"

namespace {

using blackbox::HelperRun;
using blackbox::Seconds;
using machine_json::fault;
using machine_json::faults;
using machine_json::Process;

const std::vector<Process> twoBrowsersAndMusic{
    {97, "com.google.Chrome"}, {120, "com.apple.Safari"}, {130, "com.apple.Music"}};
const std::string builtIn = "output-transport=1651274862";

struct ProbeCase {
  const char* name;
  std::string machine;
  std::vector<std::string> out;
  int status;
  std::string error;  // the text of the error line, empty for none
};

class Probe : public testing::TestWithParam<ProbeCase> {};

TEST_P(Probe, PrintsItsLinesUpToTheFirstFailure) {
  HelperRun run(GetParam().machine);
  auto& child = run.start({"--probe"});
  ASSERT_TRUE(child.waitForExit(Seconds(10)));
  EXPECT_EQ(child.exitStatus(), GetParam().status);
  EXPECT_EQ(child.outLines(), GetParam().out);
  const std::vector<std::string> errors =
      GetParam().error.empty() ? std::vector<std::string>{}
                               : std::vector<std::string>{blackbox::errorLinePrefix + GetParam().error};
  EXPECT_EQ(child.errLines(), errors);
}

INSTANTIATE_TEST_SUITE_P(
    Probe, Probe,
    testing::Values(
        ProbeCase{"TwoBrowsers",
                  machine_json::machine(twoBrowsersAndMusic),
                  {"eligible-browser-processes=2", "browser-output-running=1", "browser-output-running=1", builtIn},
                  0,
                  ""},
        ProbeCase{"NoBrowserPlaying",
                  machine_json::machine({{97, "com.google.Chrome", false}, {130, "com.apple.Music"}}),
                  {"eligible-browser-processes=0", builtIn},
                  0,
                  ""},
        ProbeCase{"TransportIsPrintedAsItsDecimalValue",
                  machine_json::machine({machine_json::headphones}, machine_json::headphones.id, {}),
                  {"eligible-browser-processes=0", "output-transport=1970496032"},
                  0,
                  ""},
        ProbeCase{"ProcessListUnreadable",
                  machine_json::machine(twoBrowsersAndMusic,
                                        faults({fault("AudioObjectGetPropertyData", -50, "\"selector\":\"prs#\"")})),
                  {},
                  1,
                  "-50"},
        // The scan reads 'piro' of each process once; the probe's own read is the second.
        ProbeCase{"SecondBrowserGoneBeforeItsOwnRead",
                  machine_json::machine(twoBrowsersAndMusic,
                                        faults({fault("AudioObjectGetPropertyData", 0x216F626A,
                                                      "\"object\":120,\"selector\":\"piro\",\"after\":1")})),
                  {"eligible-browser-processes=2", "browser-output-running=1"},
                  1,
                  "560947818"},
        ProbeCase{"DefaultDeviceUnreadable",
                  machine_json::machine(twoBrowsersAndMusic,
                                        faults({fault("AudioObjectGetPropertyData", -50, "\"selector\":\"dOut\"")})),
                  {"eligible-browser-processes=2", "browser-output-running=1", "browser-output-running=1"},
                  1,
                  "-50"},
        ProbeCase{"TransportUnreadable",
                  machine_json::machine(twoBrowsersAndMusic,
                                        faults({fault("AudioObjectGetPropertyData", 0x77686F3F,
                                                      "\"selector\":\"tran\"")})),
                  {"eligible-browser-processes=2", "browser-output-running=1", "browser-output-running=1"},
                  1,
                  "2003332927"}),
    [](const testing::TestParamInfo<ProbeCase>& info) { return std::string(info.param.name); });

TEST(ProbeSignals, AStopSignalDoesNotCutTheProbeShort) {
  // Holding the device read keeps the probe busy while the signals arrive.
  HelperRun run(machine_json::machine(twoBrowsersAndMusic,
                                      faults({fault("AudioObjectGetPropertyData", 0,
                                                    "\"selector\":\"dOut\",\"block_ms\":1500")})));
  auto& child = run.start({"--probe"});
  ASSERT_TRUE(run.waitUntilScanning());
  child.signal(SIGINT);
  child.signal(SIGTERM);
  ASSERT_TRUE(child.waitForExit(Seconds(10)));
  EXPECT_EQ(child.terminatingSignal(), 0);
  EXPECT_EQ(child.exitStatus(), 0);
  EXPECT_EQ(child.outLines().size(), 4u);
  EXPECT_EQ(child.err(), "");
}

}  // namespace
