#import <AppKit/AppKit.h>

#include "focused_application_mac.h"

// Declared by hand: Apple ships these only in a private runtime header, and
// they are what @autoreleasepool compiles to.
extern "C" {
void* objc_autoreleasePoolPush(void);
void objc_autoreleasePoolPop(void* context);
}

namespace {

// The add-on calls in from threads that keep no pool, and AppKit hands the
// running application back autoreleased.
class autorelease_pool {
 public:
  autorelease_pool() : context_(objc_autoreleasePoolPush()) {}
  autorelease_pool(const autorelease_pool&) = delete;
  autorelease_pool& operator=(const autorelease_pool&) = delete;
  ~autorelease_pool() { objc_autoreleasePoolPop(context_); }

 private:
  void* context_;
};

}  // namespace

extern "C" pid_t halvo_frontmost_application_pid(void) {
  pid_t pid = 0;
  {
    autorelease_pool pool;
    NSRunningApplication* application = [[NSWorkspace sharedWorkspace] frontmostApplication];
    if (application != nil) pid = [application processIdentifier];
  }
  return pid;
}
