#include "stream_usage.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "core_audio.h"

namespace voice_media {
namespace {

constexpr std::uint64_t headBytes = offsetof(AudioHardwareIOProcStreamUsage, mStreamIsOn);
static_assert(headBytes == 12);

[[noreturn]] void invalid() { throw std::runtime_error("invalid-stream-usage"); }

}  // namespace

void routeOnlyLastInputStream(AudioObjectID aggregate, AudioDeviceIOProcID proc, UInt32 inputStreams) {
  const UInt32 size = propertySize(aggregate, kAudioDevicePropertyIOProcStreamUsage, kAudioObjectPropertyScopeInput);
  // Room for the head and at least one stream flag.
  if (size < headBytes + sizeof(UInt32)) invalid();

  // Whole 64-bit words keep the pointer at the head aligned.
  std::vector<std::uint64_t> words((size + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t), 0);
  auto* usage = reinterpret_cast<AudioHardwareIOProcStreamUsage*>(words.data());
  usage->mIOProc = reinterpret_cast<void*>(proc);
  const UInt32 returned =
      readPropertyBytes(aggregate, kAudioDevicePropertyIOProcStreamUsage, kAudioObjectPropertyScopeInput, size, usage);

  const std::uint64_t streams = usage->mNumberStreams;
  // A size beyond what we offered would make the write-back read past the buffer.
  if (streams != inputStreams || headBytes + 4 * streams > returned || returned > size) invalid();
  // The flags run past the declared one-entry array.
  UInt32* isOn = usage->mStreamIsOn;
  for (std::uint64_t stream = 0; stream < streams; ++stream) isOn[stream] = stream + 1 == streams ? 1 : 0;
  writePropertyBytes(aggregate, kAudioDevicePropertyIOProcStreamUsage, kAudioObjectPropertyScopeInput, returned, usage);
}

}  // namespace voice_media
