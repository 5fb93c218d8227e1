// A ducking period can last for hours: what each pass autoreleases (the
// browser scan's numbers, strings and arrays) must go with its pass, not pile
// up until the period ends. The supervisor runs in-process on the simulated
// machine; a timer on the main run loop, which the slices turn, counts the
// Objective-C objects alive at each slice and ends the period by removing
// the heartbeat file.
#import <Foundation/Foundation.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "scratch_dir.h"
#include "simulated_audio_machine.h"
#include "supervisor.h"

#ifdef NDEBUG
// GNUstep declares its allocation counters only without NDEBUG; its library
// always has them.
extern "C" {
BOOL GSDebugAllocationActive(BOOL active);
int GSDebugAllocationCount(Class c);
Class* GSDebugAllocationClassList(void);
}
#endif

namespace {

long liveObjects() {
  long total = 0;
  Class* classes = GSDebugAllocationClassList();
  for (Class* each = classes; *each != Nil; ++each) total += GSDebugAllocationCount(*each);
  NSZoneFree(NSDefaultMallocZone(), classes);
  return total;
}

constexpr int slicesToWatch = 10;

}  // namespace

@interface SliceCounter : NSObject {
 @public
  std::vector<long>* live;
  const std::string* heartbeat;
}
- (void)count:(NSTimer*)timer;
@end

@implementation SliceCounter
- (void)count:(NSTimer*)timer {
  (void)timer;
  live->push_back(liveObjects());
  if (live->size() == slicesToWatch) unlink(heartbeat->c_str());
}
@end

namespace {

TEST(SupervisorPool, WhatAPassAutoreleasesGoesWithThePass) {
  halvo_sim::reset();
  std::string error;
  // Chrome and a non-browser playing: each scan autoreleases a sorted list,
  // numbers and the strings of the browser match.
  ASSERT_TRUE(halvo_sim::load_description(
      "{\"devices\":[{\"id\":41,\"uid\":\"Speakers\",\"buffer_frames\":64}],\"default_output\":41,"
      "\"processes\":[{\"id\":97,\"bundle\":\"com.google.Chrome\",\"playing\":true},"
      "{\"id\":130,\"bundle\":\"com.apple.Music\",\"playing\":true}]}",
      &error))
      << error;
  halvo_test::ScratchDir dir;
  const std::string heartbeat = dir.file("heartbeat");
  halvo_test::touchFile(heartbeat);

  const BOOL wasCounting = GSDebugAllocationActive(YES);
  std::vector<long> live;
  SliceCounter* counter = [[SliceCounter alloc] init];
  counter->live = &live;
  counter->heartbeat = &heartbeat;
  // Ours to release: the run loop lets a timer go once it has fired or is invalidated.
  NSTimer* timer = [[NSTimer scheduledTimerWithTimeInterval:0.25
                                                    target:counter
                                                  selector:@selector(count:)
                                                  userInfo:nil
                                                   repeats:YES] retain];
  voice_media::superviseDucking(heartbeat.c_str());
  [timer invalidate];
  [timer release];
  [counter release];
  GSDebugAllocationActive(wasCounting);
  halvo_sim::reset();

  ASSERT_GE(live.size(), std::size_t{slicesToWatch});
  // The first slices hold the build's own objects; from then on the count
  // stays level, give or take what one pass has made so far.
  const long settled = live[2];
  for (std::size_t slice = 3; slice < slicesToWatch; ++slice)
    EXPECT_LE(live[slice] - settled, 10) << "slice " << slice;
}

}  // namespace
