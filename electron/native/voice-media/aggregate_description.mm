#include "aggregate_description.h"

#include <CoreAudio/CoreAudio.h>

namespace voice_media {

NSString* const duckingObjectName = @"Halvo browser audio during voice";

NSDictionary* aggregateDescription(NSString* deviceUID, NSString* tapUID) {
  NSDictionary* subDevice = [NSDictionary dictionaryWithObjectsAndKeys:deviceUID, @kAudioSubDeviceUIDKey, nil];
  NSDictionary* subTap = [NSDictionary
      dictionaryWithObjectsAndKeys:tapUID, @kAudioSubTapUIDKey, (id)kCFBooleanTrue, @kAudioSubTapDriftCompensationKey,
                                   [NSNumber numberWithUnsignedInt:kAudioAggregateDriftCompensationMaxQuality],
                                   @kAudioSubTapDriftCompensationQualityKey, nil];
  return [NSDictionary dictionaryWithObjectsAndKeys:
                           duckingObjectName, @kAudioAggregateDeviceNameKey,
                           [[NSUUID UUID] UUIDString], @kAudioAggregateDeviceUIDKey,
                           (id)kCFBooleanTrue, @kAudioAggregateDeviceIsPrivateKey,
                           (id)kCFBooleanFalse, @kAudioAggregateDeviceIsStackedKey,
                           deviceUID, @kAudioAggregateDeviceMainSubDeviceKey,
                           [NSArray arrayWithObject:subDevice], @kAudioAggregateDeviceSubDeviceListKey,
                           [NSArray arrayWithObject:subTap], @kAudioAggregateDeviceTapListKey,
                           (id)kCFBooleanTrue, @kAudioAggregateDeviceTapAutoStartKey,
                           nil];
}

}  // namespace voice_media
