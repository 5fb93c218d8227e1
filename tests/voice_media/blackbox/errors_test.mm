#include <gtest/gtest.h>

#include "helper_run.h"
#include "machine_json.h"

namespace {

using blackbox::HelperRun;
using blackbox::Seconds;

struct StatusCase {
  const char* name;
  int status;
  const char* text;
};

class FailingStatus : public testing::TestWithParam<StatusCase> {};

TEST_P(FailingStatus, IsReportedAsSignedDecimalWithStatusOne) {
  HelperRun run(machine_json::machine(
      {{97, "com.google.Chrome"}},
      machine_json::faults({machine_json::fault("AudioObjectGetPropertyData", GetParam().status,
                                                "\"selector\":\"prs#\",\"times\":\"always\"")})));
  run.touchHeartbeat(3600);
  auto& child = run.startDucking();
  ASSERT_TRUE(child.waitForExit(Seconds(5)));
  EXPECT_EQ(child.exitStatus(), 1);
  EXPECT_EQ(child.errLines(), std::vector<std::string>{blackbox::errorLinePrefix + GetParam().text});
  EXPECT_EQ(child.out(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Errors, FailingStatus,
    testing::Values(StatusCase{"ParamError", -50, "-50"}, StatusCase{"IllegalOperation", 0x6E6F7065, "1852797029"},
                    StatusCase{"BadObject", 0x216F626A, "560947818"}),
    [](const testing::TestParamInfo<StatusCase>& info) { return std::string(info.param.name); });

}  // namespace
