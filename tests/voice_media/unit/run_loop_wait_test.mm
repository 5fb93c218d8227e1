#include "run_loop_wait.h"

#import <Foundation/Foundation.h>

#include <gtest/gtest.h>

#include <chrono>

@interface FiringCounter : NSObject {
 @public
  int fired;
}
- (void)fire:(NSTimer*)timer;
@end

@implementation FiringCounter
- (void)fire:(NSTimer*)timer {
  (void)timer;
  ++fired;
}
@end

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

// The wait turns the run loop for its whole length, not just at its start:
// what is attached to the loop runs when it is due, as on a Mac.
TEST(RunLoopWait, TheRealRunLoopWaitServesTheLoopWhileItWaits) {
  FiringCounter* counter = [[FiringCounter alloc] init];
  // Ours to release: the run loop lets a timer go once it has fired or is invalidated.
  NSTimer* timer = [[NSTimer scheduledTimerWithTimeInterval:0.05
                                                    target:counter
                                                  selector:@selector(fire:)
                                                  userInfo:nil
                                                   repeats:NO] retain];
  voice_media::runRunLoopFor(0.2);
  EXPECT_EQ(counter->fired, 1) << "the timer came due during the wait";
  [timer invalidate];
  [timer release];
  [counter release];
}

}  // namespace
