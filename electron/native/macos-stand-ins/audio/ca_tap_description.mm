// CATapDescription: a plain value object, as on macOS. Every init gives the
// description a fresh UUID, which becomes the tap's UID.
#import <Foundation/Foundation.h>

#include <CoreAudio/CATapDescription.h>

@implementation CATapDescription

- (instancetype)init {
  if ((self = [super init])) {
    _name = [@"" copy];
    _UUID = [[NSUUID alloc] init];
    _processes = [[NSArray alloc] init];
    _muteBehavior = CATapUnmuted;
  }
  return self;
}

- (instancetype)initWithMixdownOf:(NSArray*)processes mono:(BOOL)mono exclusive:(BOOL)exclusive {
  if ((self = [self init])) {
    [self setProcesses:processes];
    _mono = mono;
    _exclusive = exclusive;
    _mixdown = YES;
  }
  return self;
}

- (instancetype)initStereoMixdownOfProcesses:(NSArray*)processes {
  return [self initWithMixdownOf:processes mono:NO exclusive:NO];
}

- (instancetype)initStereoGlobalTapButExcludeProcesses:(NSArray*)processes {
  return [self initWithMixdownOf:processes mono:NO exclusive:YES];
}

- (instancetype)initMonoMixdownOfProcesses:(NSArray*)processes {
  return [self initWithMixdownOf:processes mono:YES exclusive:NO];
}

- (instancetype)initMonoGlobalTapButExcludeProcesses:(NSArray*)processes {
  return [self initWithMixdownOf:processes mono:YES exclusive:YES];
}

- (instancetype)initWithProcesses:(NSArray*)processes andDeviceUID:(NSString*)deviceUID withStream:(NSInteger)stream {
  if ((self = [self init])) {
    [self setProcesses:processes];
    [self setDeviceUID:deviceUID];
    [self setStream:[NSNumber numberWithInteger:stream]];
  }
  return self;
}

- (void)dealloc {
  [_name release];
  [_UUID release];
  [_processes release];
  [_deviceUID release];
  [_stream release];
  [super dealloc];
}

- (NSString*)name { return [[_name retain] autorelease]; }
- (void)setName:(NSString*)name {
  NSString* copied = [name copy];
  [_name release];
  _name = copied;
}

- (NSUUID*)UUID { return [[_UUID retain] autorelease]; }
- (void)setUUID:(NSUUID*)UUID {
  NSUUID* copied = [UUID copy];
  [_UUID release];
  _UUID = copied;
}

- (NSArray*)processes { return [[_processes retain] autorelease]; }
- (void)setProcesses:(NSArray*)processes {
  NSArray* copied = [processes copy];
  [_processes release];
  _processes = copied;
}

- (BOOL)isMono { return _mono; }
- (void)setMono:(BOOL)mono { _mono = mono; }
- (BOOL)isExclusive { return _exclusive; }
- (void)setExclusive:(BOOL)exclusive { _exclusive = exclusive; }
- (BOOL)isMixdown { return _mixdown; }
- (void)setMixdown:(BOOL)mixdown { _mixdown = mixdown; }
- (BOOL)isPrivate { return _privateTap; }
- (void)setPrivate:(BOOL)privateTap { _privateTap = privateTap; }
- (CATapMuteBehavior)isMuted { return _muteBehavior; }
- (void)setMuteBehavior:(CATapMuteBehavior)muteBehavior { _muteBehavior = muteBehavior; }

- (NSString*)deviceUID { return [[_deviceUID retain] autorelease]; }
- (void)setDeviceUID:(NSString*)deviceUID {
  NSString* copied = [deviceUID copy];
  [_deviceUID release];
  _deviceUID = copied;
}

- (NSNumber*)stream { return [[_stream retain] autorelease]; }
- (void)setStream:(NSNumber*)stream {
  NSNumber* copied = [stream copy];
  [_stream release];
  _stream = copied;
}

@end
