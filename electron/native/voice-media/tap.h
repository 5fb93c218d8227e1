// One ducking set-up: the Core Audio objects it made and what the render
// callback publishes to the main thread.
#pragma once

#include <CoreAudio/CoreAudio.h>

#include <atomic>
#include <cstdint>

namespace voice_media {

// The browser process list, an NSArray of NSNumber. Plain C++ (the render
// code and its fuzzer) names the same pointer type without Objective-C.
#ifdef __OBJC__
using ProcessList = id;
#else
using ProcessList = struct objc_object*;
#endif

struct Tap {
  AudioObjectID tapID = 0;
  AudioObjectID aggregateID = 0;
  AudioDeviceIOProcID procID = nullptr;
  std::atomic<bool> layoutChanged{false};
  std::atomic<std::uint32_t> callbacks{0};
  std::atomic<float> inputPeak{0.0f};

  Tap() = default;
  // Core Audio holds the Tap's address as client data: it never moves.
  Tap(const Tap&) = delete;
  Tap& operator=(const Tap&) = delete;
  ~Tap();

  // Builds tap, aggregate and IOProc and starts IO; throws, leaving whatever it
  // made recorded here for the destructor.
  void start(AudioObjectID device, ProcessList processes);

  static OSStatus render(AudioObjectID device, const AudioTimeStamp* now, const AudioBufferList* input,
                         const AudioTimeStamp* inputTime, AudioBufferList* output,
                         const AudioTimeStamp* outputTime, void* clientData);
};

static_assert(std::atomic<float>::is_always_lock_free);
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

}  // namespace voice_media
