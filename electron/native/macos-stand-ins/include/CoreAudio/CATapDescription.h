// Stand-in for CATapDescription (14.2 surface). Objective-C only, as on macOS.
#pragma once

#ifdef __OBJC__

#import <Foundation/Foundation.h>

enum CATapMuteBehavior : long {
  CATapUnmuted = 0,
  CATapMuted = 1,
  CATapMutedWhenTapped = 2,
};
typedef enum CATapMuteBehavior CATapMuteBehavior;

@interface CATapDescription : NSObject {
 @private
  NSString* _name;
  NSUUID* _UUID;
  NSArray* _processes;
  BOOL _mono;
  BOOL _exclusive;
  BOOL _mixdown;
  BOOL _privateTap;
  CATapMuteBehavior _muteBehavior;
  NSString* _deviceUID;
  NSNumber* _stream;
}

- (instancetype)init;
- (instancetype)initStereoMixdownOfProcesses:(NSArray*)processes;
- (instancetype)initStereoGlobalTapButExcludeProcesses:(NSArray*)processes;
- (instancetype)initMonoMixdownOfProcesses:(NSArray*)processes;
- (instancetype)initMonoGlobalTapButExcludeProcesses:(NSArray*)processes;
- (instancetype)initWithProcesses:(NSArray*)processes andDeviceUID:(NSString*)deviceUID withStream:(NSInteger)stream;

- (NSString*)name;
- (void)setName:(NSString*)name;
- (NSUUID*)UUID;
- (void)setUUID:(NSUUID*)UUID;
- (NSArray*)processes;
- (void)setProcesses:(NSArray*)processes;
- (BOOL)isMono;
- (void)setMono:(BOOL)mono;
- (BOOL)isExclusive;
- (void)setExclusive:(BOOL)exclusive;
- (BOOL)isMixdown;
- (void)setMixdown:(BOOL)mixdown;
- (BOOL)isPrivate;
- (void)setPrivate:(BOOL)privateTap;
// The getter of muteBehavior is isMuted on macOS too.
- (CATapMuteBehavior)isMuted;
- (void)setMuteBehavior:(CATapMuteBehavior)muteBehavior;
- (NSString*)deviceUID;
- (void)setDeviceUID:(NSString*)deviceUID;
- (NSNumber*)stream;
- (void)setStream:(NSNumber*)stream;

@end

#endif  // __OBJC__
