#include "run_loop_wait.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

int steps = 0;
void returnsAtOnce(double) { ++steps; }

double secondsTaken(void (*wait)()) {
  const auto start = std::chrono::steady_clock::now();
  wait();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(RunLoopWait, HoldsItsLengthWhenTheRunLoopReturnsAtOnce) {
  steps = 0;
  const double taken = secondsTaken([] { voice_media::holdFor(0.1, returnsAtOnce); });
  EXPECT_EQ(steps, 1) << "an early return must not spin the run loop";
  EXPECT_GE(taken, 0.1);
  EXPECT_LT(taken, 0.5);
}

TEST(RunLoopWait, TheRealRunLoopWaitLastsItsLength) {
  const double taken = secondsTaken([] { voice_media::runRunLoopFor(0.1); });
  EXPECT_GE(taken, 0.1);
  EXPECT_LT(taken, 0.5);
}

}  // namespace
