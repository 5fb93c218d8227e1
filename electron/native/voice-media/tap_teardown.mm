// ~Tap. Objective-C++ only because AudioHardwareDestroyProcessTap is declared
// for Objective-C alone.
#include "tap.h"

#include <CoreAudio/AudioHardwareTapping.h>
#include <CoreAudio/CoreAudio.h>

namespace voice_media {

// Reverse order of creation, and the IOProc first of all: once it is stopped
// and removed, render no longer runs while the objects it reads go away.
// Statuses are ignored; there is nothing left to do about a failed teardown.
Tap::~Tap() {
  if (procID != nullptr) {
    (void)AudioDeviceStop(aggregateID, procID);
    (void)AudioDeviceDestroyIOProcID(aggregateID, procID);
  }
  if (aggregateID != 0) (void)AudioHardwareDestroyAggregateDevice(aggregateID);
  if (tapID != 0) (void)AudioHardwareDestroyProcessTap(tapID);
}

}  // namespace voice_media
