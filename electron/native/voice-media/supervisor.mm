#include "supervisor.h"

#import <Foundation/Foundation.h>
#include <CoreAudio/CoreAudio.h>

#include <cstdint>
#include <stdexcept>

#include "autorelease_pool.h"
#include "browsers.h"
#include "core_audio.h"
#include "health_figures.h"
#include "lifetime.h"
#include "run_loop_wait.h"
#include "scoped.h"
#include "status_line.h"
#include "tap.h"

namespace voice_media {
namespace {

constexpr double sliceSeconds = 0.25;
constexpr std::uint32_t healthSlice = 3;
constexpr std::uint32_t callbackDeadlineSlice = 31;

AudioObjectID defaultOutputDevice() {
  return readProperty<AudioObjectID>(kAudioObjectSystemObject, kAudioHardwarePropertyDefaultOutputDevice);
}

Float64 nominalSampleRate(AudioObjectID device) {
  return readProperty<Float64>(device, kAudioDevicePropertyNominalSampleRate);
}

void runSlice() { runRunLoopFor(sliceSeconds); }

void printHealth(const Tap& tap) {
  const UInt32 running = readProperty<UInt32>(tap.aggregateID, kAudioDevicePropertyDeviceIsRunning);
  // Read before the call: arguments of one call are read in any order.
  const HealthFigures figures = readHealthFigures(tap);
  printStatusLine("[voice-media] browser-duck-callbacks=%u running=%u input-peak=%.4f gain=0.5\n", figures.callbacks,
                  running, static_cast<double>(figures.inputPeak));
}

// Exact comparison: NaN on either side counts as a change.
bool outputChanged(AudioObjectID device, Float64 rate) {
  return defaultOutputDevice() != device || !(nominalSampleRate(device) == rate);
}

// One ducking period. Returns when the Tap must be torn down and the state
// checked again: heartbeat gone, device, rate or browsers changed.
void duck(const Tap& tap, NSArray* list, AudioObjectID device, Float64 rate, const char* heartbeatPath) {
  for (std::uint32_t slices = 0;; ++slices) {
    // Each pass drains what it autoreleased: a period can last for hours.
    AutoreleasePool pool;
    if (!alive(heartbeatPath)) return;
    runSlice();
    if (tap.layoutChanged.load()) {
      // A Bluetooth headset that switches to hands-free turns mono with its
      // rate change: the new device or rate is what to build for, not a fault.
      if (outputChanged(device, rate)) return;
      throw std::runtime_error("output-layout-changed");
    }
    if (slices == healthSlice)
      printHealth(tap);
    else if (slices == callbackDeadlineSlice && tap.callbacks.load() == 0)
      throw std::runtime_error("no-audio-callbacks");
    if (outputChanged(device, rate)) return;
    if (![list isEqualToArray:browsers()]) return;
  }
}

// Checking, then Idle or Building and Ducking. Returns false once the
// heartbeat has gone; the Tap and list of a period go out of scope here, the
// Tap first, on every path.
bool checkAndDuck(const char* heartbeatPath) {
  AutoreleasePool pool;
  if (!alive(heartbeatPath)) return false;
  const Owned<NSArray> list = Owned<NSArray>::retaining(browsers());
  if ([list.get() count] == 0) {
    runSlice();
    return true;
  }

  const AudioObjectID device = defaultOutputDevice();
  const Float64 rate = nominalSampleRate(device);
  Tap tap;
  if (!alive(heartbeatPath)) return false;
  tap.start(device, list.get());
  printStatusLine("[voice-media] browser-duck-started\n");
  duck(tap, list.get(), device, rate, heartbeatPath);
  return true;
}

}  // namespace

void superviseDucking(const char* heartbeatPath) {
  while (checkAndDuck(heartbeatPath)) {
  }
  printStatusLine("[voice-media] browser-duck-restored\n");
}

}  // namespace voice_media
