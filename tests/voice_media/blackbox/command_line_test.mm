#include <gtest/gtest.h>

#include <fcntl.h>

#include <csignal>
#include <cstdint>
#include <fstream>

#include "helper_run.h"
#include "machine_json.h"
#include "raw_child.h"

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

struct InheritedAction {
  const char* name;
  int signal;
  bool ignored;  // else the default action
};

// A field of /proc/<pid>/status that holds a signal mask ("SigIgn", "SigCgt").
std::uint64_t signalMask(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1), nullptr, 16);
  ADD_FAILURE() << "no " << field << " for " << pid;
  return 0;
}

class SelfTestSignals : public testing::TestWithParam<InheritedAction> {};

// The self-test installs no stop handler. Held at its one line (standard
// output is full, as a host slow to read leaves it), it still has the action
// it inherited for each stop signal, and that action decides what the signal does.
TEST_P(SelfTestSignals, KeepTheirInheritedAction) {
  const InheritedAction& row = GetParam();
  blackbox::FullPipe output;
  const int nothing = open("/dev/null", O_WRONLY | O_CLOEXEC);
  std::vector<int> ignored;
  if (row.ignored) ignored.push_back(row.signal);
  blackbox::RawChild child({HALVO_VOICE_MEDIA_PATH, "--self-test"}, output.write, nothing, ignored);
  close(nothing);
  output.closeWriteEnd();
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(child.waitUntilBlockedWriting(STDOUT_FILENO, Seconds(10))) << "the success line waits";
  const std::uint64_t bit = std::uint64_t{1} << (row.signal - 1);
  EXPECT_EQ(signalMask(child.pid(), "SigCgt") & bit, 0u) << "no handler";
  EXPECT_EQ((signalMask(child.pid(), "SigIgn") & bit) != 0, row.ignored);

  kill(child.pid(), row.signal);
  if (row.ignored) {
    EXPECT_EQ(output.drainedBeyondFiller(), "browser-selection-gain-and-route-guard-self-tests-passed\n");
    ASSERT_TRUE(child.waitForExit(Seconds(10)));
    EXPECT_EQ(child.exitStatus(), 0);
  } else {
    ASSERT_TRUE(child.waitForExit(Seconds(10)));
    EXPECT_EQ(child.terminatingSignal(), row.signal);
  }
}

INSTANTIATE_TEST_SUITE_P(CommandLine, SelfTestSignals,
                         testing::Values(InheritedAction{"SIGTERMDefault", SIGTERM, false},
                                         InheritedAction{"SIGINTDefault", SIGINT, false},
                                         InheritedAction{"SIGTERMIgnored", SIGTERM, true},
                                         InheritedAction{"SIGINTIgnored", SIGINT, true}),
                         [](const testing::TestParamInfo<InheritedAction>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
