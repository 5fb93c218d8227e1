// Shared by the suites: every test starts from an idle worker and an empty
// log, and leaves the worker idle whatever happened.
#pragma once

#include <gtest/gtest.h>

#include "event_log.h"
#include "uiohook_worker.h"

namespace real_uiohook {

class RealHookTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Injects `input` and then the marker key, and waits until the marker's
  // release arrived; false if it never did.
  static bool inject_and_wait(const std::vector<std::string> &input);
  // Stops the worker, records that stop returned, and gives its status.
  static int stop();
};

// What arrived before the marker key, described.
std::vector<std::string> described_before_marker(const Deliveries &seen);

// The checks every run of the worker must pass, whatever was injected: no
// enabled notice, one disabled notice and it last, everything on one thread
// that is not the controlling one, nothing after stop returned.
void expect_one_clean_run(const Deliveries &seen);

}  // namespace real_uiohook
