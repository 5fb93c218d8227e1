#include "probe.h"

#import <Foundation/Foundation.h>
#include <CoreAudio/CoreAudio.h>

#include <cstdarg>
#include <cstdio>
#include <stdexcept>

#include "browsers.h"
#include "core_audio.h"

namespace voice_media {
namespace {

// A line that never reaches its reader (closed output, full device) is a
// failure, not a result.
[[gnu::format(printf, 1, 2)]] void printLine(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int written = std::vprintf(format, arguments);
  va_end(arguments);
  if (written < 0) throw std::runtime_error("probe-output-failed");
}

}  // namespace

void runProbe() {
  NSArray* list = browsers();
  printLine("eligible-browser-processes=%lu\n", static_cast<unsigned long>([list count]));
  for (NSUInteger index = 0; index < [list count]; ++index) {
    const AudioObjectID process = [[list objectAtIndex:index] unsignedIntValue];
    // Unlike the scan, a process that vanished since the list read ends the probe.
    printLine("browser-output-running=%u\n", readProperty<UInt32>(process, kAudioProcessPropertyIsRunningOutput));
  }
  const AudioObjectID device =
      readProperty<AudioObjectID>(kAudioObjectSystemObject, kAudioHardwarePropertyDefaultOutputDevice);
  printLine("output-transport=%u\n", readProperty<UInt32>(device, kAudioDevicePropertyTransportType));
  // Buffered lines leave the process only here.
  if (std::fflush(stdout) != 0) throw std::runtime_error("probe-output-failed");
}

}  // namespace voice_media
