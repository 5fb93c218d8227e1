#include <gtest/gtest.h>

#include "helper_run.h"
#include "machine_json.h"

namespace {

using blackbox::HelperRun;
using blackbox::Seconds;

struct ArgumentsCase {
  const char* name;
  std::vector<std::string> arguments;
};

class WrongArgumentCount : public testing::TestWithParam<ArgumentsCase> {};

TEST_P(WrongArgumentCount, EndsWithUsageStatusAndPrintsNothing) {
  HelperRun run;
  auto& child = run.start(GetParam().arguments);
  ASSERT_TRUE(child.waitForExit(Seconds(10)));
  EXPECT_EQ(child.exitStatus(), 64);
  EXPECT_EQ(child.out(), "");
  EXPECT_EQ(child.err(), "");
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, WrongArgumentCount,
    testing::Values(ArgumentsCase{"None", {}}, ArgumentsCase{"ProbeAndMore", {"--probe", "x"}},
                    ArgumentsCase{"SelfTestAndMore", {"--self-test", "--probe"}},
                    ArgumentsCase{"ThreeHeartbeats", {"a", "b", "c"}}),
    [](const testing::TestParamInfo<ArgumentsCase>& info) { return std::string(info.param.name); });

// Anything but the exact option words is a heartbeat path; none of these files
// exists, so the helper restores (nothing to restore) at once and ends with 0.
class NotAnOptionWord : public testing::TestWithParam<const char*> {};

TEST_P(NotAnOptionWord, IsTakenAsAMissingHeartbeatPath) {
  HelperRun run(machine_json::machine({{97, "com.google.Chrome"}}));
  auto& child = run.start({GetParam()});
  ASSERT_TRUE(child.waitForExit(Seconds(10)));
  EXPECT_EQ(child.exitStatus(), 0);
  EXPECT_EQ(child.out(), "") << "no probe or self-test output";
  EXPECT_EQ(child.errLines(), std::vector<std::string>{blackbox::restoredLine});
}

INSTANTIATE_TEST_SUITE_P(CommandLine, NotAnOptionWord,
                         testing::Values("--PROBE", "--Probe", "--probe ", " --probe", "--self-test=1", "--Self-Test",
                                         "-probe", "", "--"));

TEST(CommandLine, SelfTestPrintsItsLineAndSucceeds) {
  HelperRun run;
  auto& child = run.start({"--self-test"});
  ASSERT_TRUE(child.waitForExit(Seconds(10)));
  EXPECT_EQ(child.exitStatus(), 0);
  EXPECT_EQ(child.out(), "browser-selection-gain-and-route-guard-self-tests-passed\n");
  EXPECT_EQ(child.err(), "");
}

}  // namespace
