#include "run_loop_wait.h"

#import <Foundation/Foundation.h>

#include <chrono>
#include <thread>

namespace voice_media {
namespace {

void runCurrentRunLoop(double seconds) {
  [[NSRunLoop currentRunLoop] runUntilDate:[NSDate dateWithTimeIntervalSinceNow:seconds]];
}

}  // namespace

void holdFor(double seconds, RunLoopStep step) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  step(seconds);
  std::this_thread::sleep_until(deadline);
}

void runRunLoopFor(double seconds) { holdFor(seconds, runCurrentRunLoop); }

}  // namespace voice_media
