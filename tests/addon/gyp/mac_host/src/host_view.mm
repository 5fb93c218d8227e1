// The host's own Objective-C++, written for ARC: a __weak reference and no
// retain or release, which manual reference counting would reject or leak.
#import <Foundation/Foundation.h>
#if !__has_feature(objc_arc)
#error "the host's own Objective-C++ is built with ARC"
#endif

extern "C" NSUInteger host_view_count(NSString* text) {
  __weak NSString* seen = text;
  NSMutableArray* words = [[NSMutableArray alloc] init];
  [words addObject:seen];
  return [words count];
}
