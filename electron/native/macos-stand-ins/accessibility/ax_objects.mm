#import "ax_objects.h"

#include "model.h"

#include "core-foundation/cf_registry.h"

@implementation HalvoAXElement

// Registered before the first element exists, so no element is ever seen
// with the type it had before registration.
+ (void)initialize {
  if (self == [HalvoAXElement class]) halvo_cf_register_class(self);
}

- (id)initSystemWide {
  if ((self = [super init]) != nil) systemWide_ = YES;
  return self;
}

- (id)initWithElement:(ax_stand_in::ElementId)element {
  if ((self = [super init]) != nil) {
    pid_ = element.pid;
    elementId_ = element.id;
  }
  return self;
}

- (BOOL)isSystemWide {
  return systemWide_;
}

- (ax_stand_in::ElementId)element {
  return ax_stand_in::ElementId{pid_, elementId_};
}

- (float)timeout {
  return timeout_;
}

- (void)setTimeout:(float)timeout {
  timeout_ = timeout;
}

- (BOOL)isEqual:(id)other {
  if (![other isKindOfClass:[HalvoAXElement class]]) return NO;
  HalvoAXElement* element = (HalvoAXElement*)other;
  if (systemWide_ || [element isSystemWide]) return systemWide_ == [element isSystemWide];
  return [element element] == [self element];
}

- (NSUInteger)hash {
  return systemWide_ ? 1 : (NSUInteger)pid_ * 31u + (NSUInteger)elementId_;
}

@end

@implementation HalvoAXString

- (id)initWithText:(NSString*)text what:(NSString*)what {
  // NSString's own initialisers belong to its concrete subclasses; ours only
  // needs its instance variables set.
  text_ = [text copy];
  what_ = [what copy];
  return self;
}

- (void)dealloc {
  [text_ release];
  [what_ release];
  [super dealloc];
}

- (NSUInteger)length {
  return [text_ length];
}

- (unichar)characterAtIndex:(NSUInteger)index {
  return [text_ characterAtIndex:index];
}

- (BOOL)isEqual:(id)other {
  {
    ax_stand_in::detail::LocalPool pool;
    ax_stand_in::detail::State& s = ax_stand_in::detail::state();
    std::lock_guard<std::mutex> hold(s.lock);
    NSString* with = [other isKindOfClass:[NSString class]] ? (NSString*)other : [other description];
    s.comparisons.push_back(ax_stand_in::Comparison{[what_ UTF8String], [with UTF8String]});
  }
  return [text_ isEqual:other];
}

- (NSUInteger)hash {
  return [text_ hash];
}

@end

namespace ax_stand_in::detail {

std::string describe(HalvoAXElement* element) {
  if ([element isSystemWide]) return "system-wide";
  const ElementId named = [element element];
  if (named.id == 0) return "application " + std::to_string(named.pid);
  return "element " + std::to_string(named.pid) + "." + std::to_string(named.id);
}

}  // namespace ax_stand_in::detail
