#import <Foundation/Foundation.h>

#include <CoreAudio/CATapDescription.h>

#include "handed_out.h"
#include "machine.h"

#include <atomic>

namespace {

// Plain counters: objects die on whatever thread releases them last, and a
// dealloc must never wait for the machine's mutex.
std::atomic<unsigned long long> strings{0};
std::atomic<unsigned long long> descriptions{0};
std::atomic<unsigned long long> alive{0};

}  // namespace

@interface HalvoHandedOutString : NSString {
  NSString* text_;
}
- (id)initWithUTF8Text:(const char*)text;
@end

@implementation HalvoHandedOutString

- (id)initWithUTF8Text:(const char*)text {
  // NSString's own initialisers belong to its concrete subclasses; this one
  // only needs its instance variable.
  text_ = [[NSString alloc] initWithUTF8String:text];
  strings.fetch_add(1);
  alive.fetch_add(1);
  return self;
}

- (void)dealloc {
  alive.fetch_sub(1);
  [text_ release];
  [super dealloc];
}

- (NSUInteger)length {
  return [text_ length];
}

- (unichar)characterAtIndex:(NSUInteger)index {
  return [text_ characterAtIndex:index];
}

- (void)getCharacters:(unichar*)buffer range:(NSRange)range {
  [text_ getCharacters:buffer range:range];
}

- (const char*)UTF8String {
  return [text_ UTF8String];
}

// A copy is a plain string: what the caller keeps of it is no longer ours.
- (id)copyWithZone:(NSZone*)zone {
  return [text_ copyWithZone:zone];
}

- (BOOL)isEqual:(id)other {
  return [text_ isEqual:other];
}

- (NSUInteger)hash {
  return [text_ hash];
}

@end

@interface HalvoHandedOutTapDescription : CATapDescription
@end

@implementation HalvoHandedOutTapDescription

- (void)dealloc {
  alive.fetch_sub(1);
  [super dealloc];
}

@end

namespace halvo_sim::detail {

CFStringRef hand_out_string(const std::string& text) {
  return (CFStringRef)[[HalvoHandedOutString alloc] initWithUTF8Text:text.c_str()];
}

void* hand_out_description(const TapObject& tap) {
  NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
  NSMutableArray* processes = [NSMutableArray array];
  for (AudioObjectID process : tap.processes) [processes addObject:[NSNumber numberWithUnsignedInt:process]];
  HalvoHandedOutTapDescription* description = [[HalvoHandedOutTapDescription alloc] init];
  [description setProcesses:processes];
  [description setExclusive:tap.exclusive];
  [description setMono:tap.mono];
  [description setMixdown:tap.mixdown];
  [description setPrivate:tap.is_private];
  [description setMuteBehavior:static_cast<CATapMuteBehavior>(tap.mute)];
  [description setName:[NSString stringWithUTF8String:tap.name.c_str()]];
  NSUUID* uuid = [[NSUUID alloc] initWithUUIDString:[NSString stringWithUTF8String:tap.uid.c_str()]];
  if (uuid != nil) [description setUUID:uuid];
  [uuid release];
  if (tap.described_device_uid)
    [description setDeviceUID:[NSString stringWithUTF8String:tap.described_device_uid->c_str()]];
  if (tap.described_stream) [description setStream:[NSNumber numberWithLong:tap.stream]];
  [pool release];
  descriptions.fetch_add(1);
  alive.fetch_add(1);
  return description;
}

bool is_tap_description(const void* object) {
  return object != nullptr && [(id)object isKindOfClass:[CATapDescription class]];
}

HandedOut handed_out_counts() { return HandedOut{strings.load(), descriptions.load(), alive.load()}; }

}  // namespace halvo_sim::detail
