// libuiohook's messages: warnings and errors reach standard error exactly as
// formatted, debug and information never.
#include "worker_fixture.h"

#include "stderr_capture.h"
#include "uiohook_stand_in_controls.h"
#include "uiohook_worker.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <ostream>
#include <string>

namespace {

struct LogCase {
  std::string name;
  std::function<bool()> emit;
  std::string expected_stderr;
  // True for a warning or error that was written, even an empty one; false for a message that was
  // held back.
  bool expected_result;
};

std::ostream &operator<<(std::ostream &out, const LogCase &c) { return out << c.name; }

class LogLevels : public WorkerTest, public ::testing::WithParamInterface<LogCase> {};

TEST_P(LogLevels, WriteOnlyWarningsAndErrorsVerbatim) {
  const LogCase &c = GetParam();
  // start installs the logger, so a message needs a started worker to reach it.
  ASSERT_EQ(uiohook_worker_start(first_callback), 0);
  std::string written;
  // Begins as the wrong answer, so only emit's own result can pass.
  bool result = !c.expected_result;
  {
    const StderrCapture capture;
    result = c.emit();
    written = capture.text();
  }
  EXPECT_EQ(written, c.expected_stderr);
  EXPECT_EQ(result, c.expected_result);
  EXPECT_EQ(uiohook_worker_stop(), 0);
}

using uiohook_stand_in::log;

// Levels 0, 5 and 0xFFFFFFFF must stay silent too, so a lower bound alone would not do. The
// formatted rows mix argument types and sizes to show that they arrive intact: 99lu, -5ll, 'x' and
// 2.5 come out as "99% of -5, x2.500".
INSTANTIATE_TEST_SUITE_P(
    Worker, LogLevels,
    ::testing::Values(
        LogCase{"Debug", [] { return log(LOG_LEVEL_DEBUG, "%s [%u]: tap created\n", "hook_run", 12u); }, "", false},
        LogCase{"Info", [] { return log(LOG_LEVEL_INFO, "%s: %d keys\n", "layout", 104); }, "", false},
        LogCase{"WarnWithoutLineEnd",
                [] { return log(LOG_LEVEL_WARN, "%s timed out after %d ms", "event tap", 250); },
                "event tap timed out after 250 ms", true},
        LogCase{"Error",
                [] { return log(LOG_LEVEL_ERROR, "%s [%u]: %s (%#X)\n", "hook_run", 1407u, "AX API disabled", 0x40); },
                "hook_run [1407]: AX API disabled (0X40)\n", true},
        LogCase{"ErrorWithWideArguments",
                [] { return log(LOG_LEVEL_ERROR, "%lu%% of %lld, %c%.3f\n", 99lu, -5ll, 'x', 2.5); },
                "99% of -5, x2.500\n", true},
        LogCase{"WarnEmpty", [] { return log(LOG_LEVEL_WARN, ""); }, "", true},
        LogCase{"LevelZero", [] { return log(0, "zero %d\n", 0); }, "", false},
        LogCase{"LevelAboveError", [] { return log(5, "five\n"); }, "", false},
        LogCase{"LevelHuge", [] { return log(0xFFFFFFFFu, "huge\n"); }, "", false}),
    [](const auto &info) { return info.param.name; });

TEST_F(WorkerTest, AWarningThatCannotBeWrittenReportsFalse) {
  ASSERT_EQ(uiohook_worker_start(first_callback), 0);
  std::fflush(stderr);
  const int saved = dup(2);
  const int read_only = open("/dev/null", O_RDONLY);
  ASSERT_GE(read_only, 0);
  // Standard error now refers to a descriptor opened for reading, so a write to it fails.
  dup2(read_only, 2);
  const bool result = uiohook_stand_in::log(LOG_LEVEL_WARN, "lost %d\n", 1);
  dup2(saved, 2);
  close(saved);
  close(read_only);
  // The failed write leaves the stream's error flag set, which would outlast this test.
  std::clearerr(stderr);
  EXPECT_FALSE(result);
  EXPECT_EQ(uiohook_worker_stop(), 0);
}

TEST_F(WorkerTest, AStartStopCycleWritesNothingOfItsOwn) {
  std::string written;
  {
    const StderrCapture capture;
    if (uiohook_worker_start(first_callback) == 0) {
      post(make_event(EVENT_KEY_PRESSED, 1));
      uiohook_worker_stop();
    }
    // A start that fails must be just as quiet: its status goes back to the caller alone.
    uiohook_stand_in::fail_next_run(UIOHOOK_ERROR_AXAPI_DISABLED);
    uiohook_worker_start(first_callback);
    written = capture.text();
  }
  EXPECT_EQ(written, "");
  // Both starts reached hook_run, so the silence is not that of a worker that never ran.
  EXPECT_EQ(uiohook_stand_in::calls().run, 2u);
}

}  // namespace
