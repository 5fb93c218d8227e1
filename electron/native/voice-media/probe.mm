#include "probe.h"

#import <Foundation/Foundation.h>
#include <CoreAudio/CoreAudio.h>

#include <cstdio>

#include "browsers.h"
#include "core_audio.h"

namespace voice_media {

void runProbe() {
  NSArray* list = browsers();
  std::printf("eligible-browser-processes=%lu\n", static_cast<unsigned long>([list count]));
  for (NSUInteger index = 0; index < [list count]; ++index) {
    const AudioObjectID process = [[list objectAtIndex:index] unsignedIntValue];
    // Unlike the scan, a process that vanished since the list read ends the probe.
    std::printf("browser-output-running=%u\n", readProperty<UInt32>(process, kAudioProcessPropertyIsRunningOutput));
  }
  const AudioObjectID device =
      readProperty<AudioObjectID>(kAudioObjectSystemObject, kAudioHardwarePropertyDefaultOutputDevice);
  std::printf("output-transport=%u\n", readProperty<UInt32>(device, kAudioDevicePropertyTransportType));
}

}  // namespace voice_media
