// NSWorkspace and NSRunningApplication, answered from the scripted world.
#import <AppKit/AppKit.h>

#include "model.h"

using ax_stand_in::detail::State;
using ax_stand_in::detail::state;

@interface NSRunningApplication (StandIn)
- (id)initWithProcessIdentifier:(pid_t)pid bundleIdentifier:(NSString*)bundleIdentifier;
@end

@implementation NSRunningApplication

- (id)initWithProcessIdentifier:(pid_t)pid bundleIdentifier:(NSString*)bundleIdentifier {
  if ((self = [super init]) != nil) {
    processIdentifier_ = pid;
    bundleIdentifier_ = [bundleIdentifier copy];
    State& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    ++s.live_running_applications;
  }
  return self;
}

- (void)dealloc {
  [bundleIdentifier_ release];
  {
    State& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    --s.live_running_applications;
  }
  [super dealloc];
}

- (pid_t)processIdentifier {
  return processIdentifier_;
}

- (NSString*)bundleIdentifier {
  return bundleIdentifier_;
}

@end

@implementation NSWorkspace

+ (NSWorkspace*)sharedWorkspace {
  static NSWorkspace* const shared = [[NSWorkspace alloc] init];
  return shared;
}

// Autoreleased, as AppKit's is: the caller needs a pool.
- (NSRunningApplication*)frontmostApplication {
  pid_t pid = 0;
  NSString* bundleIdentifier = nil;
  {
    State& s = state();
    std::unique_lock<std::mutex> hold(s.lock);
    ax_stand_in::detail::journal_call(s, hold, "frontmostApplication");
    if (!s.world.frontmost) return nil;
    pid = *s.world.frontmost;
    auto found = s.world.bundle_identifiers.find(pid);
    if (found != s.world.bundle_identifiers.end())
      bundleIdentifier = [[NSString alloc] initWithUTF8String:found->second.c_str()];
  }
  NSRunningApplication* application = [[NSRunningApplication alloc] initWithProcessIdentifier:pid
                                                                             bundleIdentifier:bundleIdentifier];
  [bundleIdentifier release];
  return [application autorelease];
}

@end
