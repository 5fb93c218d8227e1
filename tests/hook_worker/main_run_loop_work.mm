#import <Foundation/Foundation.h>

#include "main_run_loop_work.h"

@interface HalvoQueuedWork : NSObject {
  void (*work_)();
}
- (instancetype)initWithWork:(void (*)())work;
- (void)run;
@end

@implementation HalvoQueuedWork
- (instancetype)initWithWork:(void (*)())work {
  if ((self = [super init])) {
    work_ = work;
  }
  return self;
}
- (void)run {
  work_();
}
@end

void queue_on_main_run_loop(void (*work)()) {
  NSAutoreleasePool *const pool = [[NSAutoreleasePool alloc] init];
  HalvoQueuedWork *const queued = [[HalvoQueuedWork alloc] initWithWork:work];
  // The run loop retains the target until the work has run.
  [queued performSelectorOnMainThread:@selector(run) withObject:nil waitUntilDone:NO];
  [queued release];
  [pool release];
}
