// Stand-in for CATapDescription (14.2 surface). Objective-C only, as on macOS.
// The declarations carry Apple's annotations: non-null unless marked, the
// process list typed as numbers, properties with Apple's getters.
#pragma once

#ifdef __OBJC__

#import <Foundation/Foundation.h>
#include <Availability.h>

// Foundation's mark for names Swift sees refined; GNUstep's Foundation lacks it.
#ifndef NS_REFINED_FOR_SWIFT
#if defined(__clang__)
#define NS_REFINED_FOR_SWIFT __attribute__((swift_private))
#else
#define NS_REFINED_FOR_SWIFT
#endif
#endif

NS_ASSUME_NONNULL_BEGIN

enum CATapMuteBehavior : NSInteger {
  CATapUnmuted = 0,
  CATapMuted = 1,
  CATapMutedWhenTapped = 2,
} API_AVAILABLE(macos(13.0), ios(16.0));
typedef enum CATapMuteBehavior CATapMuteBehavior;

API_AVAILABLE(macos(12.0), ios(15.0))
@interface CATapDescription : NSObject {
 @private
  NSString* _name;
  NSUUID* _UUID;
  GS_GENERIC_CLASS(NSArray, NSNumber*) * _processes;
  BOOL _mono;
  BOOL _exclusive;
  BOOL _mixdown;
  BOOL _privateTap;
  CATapMuteBehavior _muteBehavior;
  NSString* _deviceUID;
  NSNumber* _stream;
}

- (instancetype)init;
- (instancetype)initStereoMixdownOfProcesses:(GS_GENERIC_CLASS(NSArray, NSNumber*) *)processesObjectIDsToIncludeInTap
    NS_REFINED_FOR_SWIFT;
- (instancetype)initStereoGlobalTapButExcludeProcesses:
    (GS_GENERIC_CLASS(NSArray, NSNumber*) *)processesObjectIDsToExcludeFromTap NS_REFINED_FOR_SWIFT;
- (instancetype)initMonoMixdownOfProcesses:(GS_GENERIC_CLASS(NSArray, NSNumber*) *)processesObjectIDsToIncludeInTap
    NS_REFINED_FOR_SWIFT;
- (instancetype)initMonoGlobalTapButExcludeProcesses:
    (GS_GENERIC_CLASS(NSArray, NSNumber*) *)processesObjectIDsToExcludeFromTap NS_REFINED_FOR_SWIFT;
- (instancetype)initWithProcesses:(GS_GENERIC_CLASS(NSArray, NSNumber*) *)processesObjectIDsToIncludeInTap
                     andDeviceUID:(NSString*)deviceUID
                       withStream:(NSInteger)stream NS_REFINED_FOR_SWIFT;

@property(atomic, copy) NSString* name;
@property(atomic, copy) NSUUID* UUID;
@property(atomic, copy, readwrite) GS_GENERIC_CLASS(NSArray, NSNumber*) * processes NS_REFINED_FOR_SWIFT;
@property(atomic, readwrite, getter=isMono) BOOL mono;
@property(atomic, readwrite, getter=isExclusive) BOOL exclusive;
@property(atomic, readwrite, getter=isMixdown) BOOL mixdown;
@property(atomic, readwrite, getter=isPrivate, setter=setPrivate:) BOOL privateTap;
// The getter of muteBehavior is isMuted on macOS too.
@property(atomic, readwrite, getter=isMuted) CATapMuteBehavior muteBehavior;
// Apple writes these two with the nullable attribute, which g++ does not know;
// the qualifier on the type means the same to clang.
@property(atomic, copy) NSString* _Nullable deviceUID;
@property(atomic, copy) NSNumber* _Nullable stream NS_REFINED_FOR_SWIFT;

@end

NS_ASSUME_NONNULL_END

#endif  // __OBJC__
