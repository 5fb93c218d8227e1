// Starts that the real library refuses: its status comes back, its error line
// reaches standard error as it wrote it (its debug chatter does not), and the
// worker is idle again, so the next start on a good display works.
#include <optional>
#include <string>

#include "display_override.h"
#include "stderr_capture.h"
#include "worker_test_support.h"

namespace real_uiohook {
namespace {

struct RefusedStart {
  const char *name;
  std::optional<std::string> (*display)();
  int status;
  const char *function;  // where the library logs it, with its line number
  const char *message;
};

void PrintTo(const RefusedStart &start, std::ostream *out) { *out << start.name; }

class FailingStart : public RealHookTest, public ::testing::WithParamInterface<RefusedStart> {};

TEST_P(FailingStart, ReturnsTheLibraryStatusAndLeavesTheWorkerIdle) {
  const RefusedStart &refused = GetParam();
  std::string errors;
  {
    const DisplayOverride elsewhere(refused.display());
    const StderrCapture capture;
    EXPECT_EQ(uiohook_worker_start(record), refused.status);
    errors = capture.text();
  }
  // Formatted as the library wrote it: function, line number, message.
  EXPECT_NE(errors.find(std::string(refused.function) + " ["), std::string::npos) << errors;
  EXPECT_NE(errors.find(refused.message), std::string::npos) << errors;
  EXPECT_EQ(errors.find('%'), std::string::npos) << errors;
  // A debug line the library writes on every start.
  EXPECT_EQ(errors.find("Setting new dispatch callback"), std::string::npos) << errors;
  EXPECT_TRUE(deliveries().empty());
  EXPECT_EQ(uiohook_worker_stop(), 0);

  ASSERT_EQ(uiohook_worker_start(record), 0);
  ASSERT_TRUE(inject_and_wait({"key", "a"}));
  ASSERT_EQ(stop(), 0);
  expect_one_clean_run(deliveries());
}

INSTANTIATE_TEST_SUITE_P(
    X11, FailingStart,
    ::testing::Values(
        RefusedStart{"NoDisplay", [] { return std::optional<std::string>(); }, UIOHOOK_ERROR_X_OPEN_DISPLAY,
                     "xrecord_start", "XOpenDisplay failure!"},
        RefusedStart{"UnservedDisplay", [] { return std::optional<std::string>(unserved_display()); },
                     UIOHOOK_ERROR_X_OPEN_DISPLAY, "xrecord_start", "XOpenDisplay failure!"},
        RefusedStart{"ServerWithoutRecord", [] { return std::optional<std::string>(display_without_record()); },
                     UIOHOOK_ERROR_X_RECORD_NOT_FOUND, "xrecord_query",
                     "XRecord is not currently available!"}),
    [](const ::testing::TestParamInfo<RefusedStart> &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace real_uiohook
