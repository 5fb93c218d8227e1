#include "supervisor.h"

#import <Foundation/Foundation.h>
#include <CoreAudio/CoreAudio.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>

#include "autorelease_pool.h"
#include "browsers.h"
#include "capture_permission.h"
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

// The output a period was built for.
struct Output {
  AudioObjectID device = 0;
  Float64 rate = 0;
  bool operator==(const Output& other) const { return device == other.device && rate == other.rate; }
};

enum class PeriodEnd { changed, layoutFlag };

// One ducking period. Returns when the Tap must be torn down and the state
// checked again: heartbeat gone, device, rate, browsers or layout changed.
// `layoutRebuild`: this period was built again for a layout flag on the same
// device and rate, so the flag raised again before the health line means the
// layout does not fit the output.
PeriodEnd duck(const Tap& tap, NSArray* list, Output output, bool layoutRebuild, const char* heartbeatPath) {
  for (std::uint32_t slices = 0;; ++slices) {
    // Each pass drains what it autoreleased: a period can last for hours.
    AutoreleasePool pool;
    if (!alive(heartbeatPath)) return PeriodEnd::changed;
    runSlice();
    if (tap.layoutChanged.load()) {
      // A Bluetooth headset that switches to hands-free turns mono with its
      // rate change: the new device or rate is what to build for, not a fault.
      if (outputChanged(output.device, output.rate)) return PeriodEnd::changed;
      // Device and rate as built: the headset went hands-free and back again
      // between two passes (push-to-talk), and a fresh build fits once more.
      if (layoutRebuild && slices <= healthSlice) throw std::runtime_error("output-layout-changed");
      return PeriodEnd::layoutFlag;
    }
    if (slices == healthSlice)
      printHealth(tap);
    else if (slices == callbackDeadlineSlice && tap.callbacks.load() == 0)
      throw std::runtime_error("no-audio-callbacks");
    if (outputChanged(output.device, output.rate)) return PeriodEnd::changed;
    if (![list isEqualToArray:browsers()]) return PeriodEnd::changed;
  }
}

// Whether the default output or its rate is no longer what a build read. A
// rate that read NaN and reads NaN again has not moved. A read that fails
// cannot tell, and the build's own error then stands.
bool outputMovedUnder(Output output) {
  try {
    if (defaultOutputDevice() != output.device) return true;
    const Float64 rate = nominalSampleRate(output.device);
    return !(rate == output.rate || (std::isnan(rate) && std::isnan(output.rate)));
  } catch (const std::runtime_error&) {
    return false;
  }
}

// Starts the period's Tap; false when the build failed because the output
// changed under it (a headset switching to hands-free as the voice feature
// opens the microphone), so the caller tears down and builds for the new
// state. Such a retry needs one more change of device or rate since the
// failed build's own reads, and Checking tests the heartbeat before every
// build: a change that keeps landing costs one build per change, and a stop
// still ends it. Any other failure is the error it is; so is the capture
// permission check's, which no change of the output explains.
bool startedFor(Tap& tap, Output output, NSArray* list) {
  try {
    tap.start(output.device, list);
    return true;
  } catch (const CapturePermissionError&) {
    throw;
  } catch (const std::runtime_error&) {
    if (!outputMovedUnder(output)) throw;
    return false;
  }
}

// The output of the last period that a layout flag ended while device and
// rate stood still; the next period to begin is judged against it.
using LayoutFlagged = std::optional<Output>;

// Checking, then Idle or Building and Ducking. Returns false once the
// heartbeat has gone; the Tap and list of a period go out of scope here, the
// Tap first, on every path.
bool checkAndDuck(const char* heartbeatPath, LayoutFlagged& layoutFlagged) {
  AutoreleasePool pool;
  if (!alive(heartbeatPath)) return false;
  const Owned<NSArray> list = Owned<NSArray>::retaining(browsers());
  if ([list.get() count] == 0) {
    runSlice();
    return true;
  }

  Output output;
  output.device = defaultOutputDevice();
  output.rate = nominalSampleRate(output.device);
  Tap tap;
  if (!alive(heartbeatPath)) return false;
  if (!startedFor(tap, output, list.get())) return true;
  printStatusLine("[voice-media] browser-duck-started\n");
  const bool layoutRebuild = layoutFlagged == output;
  layoutFlagged.reset();
  if (duck(tap, list.get(), output, layoutRebuild, heartbeatPath) == PeriodEnd::layoutFlag) layoutFlagged = output;
  return true;
}

}  // namespace

void superviseDucking(const char* heartbeatPath) {
  LayoutFlagged layoutFlagged;
  while (checkAndDuck(heartbeatPath, layoutFlagged)) {
  }
  printStatusLine("[voice-media] browser-duck-restored\n");
}

}  // namespace voice_media
