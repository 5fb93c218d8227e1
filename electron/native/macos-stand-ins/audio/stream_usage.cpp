// kAudioDevicePropertyIOProcStreamUsage: which of a device's streams in one
// direction an IOProc receives. The record is 12 bytes of head (mIOProc,
// mNumberStreams) and one UInt32 flag per stream.
#include "four_char_code.h"
#include "machine.h"
#include "property_model.h"

#include <cstddef>

namespace halvo_sim::detail {
namespace {

// Uses offsetof and not sizeof because the struct already declares one flag, which sizeof would
// count. A record for two streams is 12 + 2 * 4 = 20 bytes.
constexpr UInt32 head_size = offsetof(AudioHardwareIOProcStreamUsage, mStreamIsOn);

bool usage_scope(AudioObjectPropertyScope scope) {
  return scope == kAudioObjectPropertyScopeInput || scope == kAudioObjectPropertyScopeOutput;
}

// Any scope other than input counts as output, so callers check usage_scope first.
UInt32 stream_count(const Machine& machine, AudioObjectID device, AudioObjectPropertyScope scope) {
  return static_cast<UInt32>(machine.stream_views(device, scope == kAudioObjectPropertyScopeInput).size());
}

// The caller names the IOProc in the first bytes of its own buffer, even for a read. Callers must
// have checked the size against head_size before this copy. A null ID, or a device without an IO
// entry, finds nothing.
IoProcRecord* find_proc(Machine& machine, AudioObjectID device, const void* data) {
  AudioDeviceIOProcID id = nullptr;
  std::memcpy(&id, data, sizeof id);
  auto io = machine.device_io.find(device);
  if (io == machine.device_io.end() || id == nullptr) return nullptr;
  return io->second.proc(id);
}

}  // namespace

// This property is kept apart from read_property because the buffer is input as well as output,
// which a PropertyValue cannot express. Scope is left to the three functions below, which answer
// 'who?' for anything but input or output.
bool is_stream_usage(Machine& machine, AudioObjectID object, const AudioObjectPropertyAddress& address) {
  return address.mSelector == kAudioDevicePropertyIOProcStreamUsage && machine.is_device(object) &&
         address.mElement == kAudioObjectPropertyElementMain;
}

OSStatus stream_usage_size(Machine& machine, AudioObjectID device, AudioObjectPropertyScope scope, UInt32* size) {
  if (!usage_scope(scope)) return kAudioHardwareUnknownPropertyError;
  const bool aggregate = machine.aggregates.count(device) != 0;
  // A scripted size is returned as it stands, with no tie to the real stream count. It applies to
  // aggregates alone.
  if (aggregate && machine.description.aggregate.stream_usage_size) {
    *size = *machine.description.aggregate.stream_usage_size;
    return 0;
  }
  *size = head_size + 4 * stream_count(machine, device, scope);
  return 0;
}

OSStatus stream_usage_read(Machine& machine, AudioObjectID device, AudioObjectPropertyScope scope, UInt32* size,
                           void* data) {
  if (!usage_scope(scope)) return kAudioHardwareUnknownPropertyError;
  // Also protects the unsigned subtraction below, which would wrap to a huge room for a smaller
  // size.
  if (*size < head_size) return kAudioHardwareBadPropertySizeError;
  IoProcRecord* record = find_proc(machine, device, data);
  if (!record) return kAudioHardwareIllegalOperationError;
  const UInt32 streams = stream_count(machine, device, scope);
  const bool aggregate = machine.aggregates.count(device) != 0;
  const std::optional<UInt32> claimed =
      aggregate ? machine.description.aggregate.stream_usage_streams : std::optional<UInt32>();
  UInt32 reported = claimed ? *claimed : streams;
  // Whole flags that fit: 20 bytes offered leave (20 - 12) / 4 = 2, and so do 22.
  UInt32 room = (*size - head_size) / 4;
  // The true record must fit; a scripted odd count fills what fits.
  if (!claimed && room < streams) return kAudioHardwareBadPropertySizeError;
  // With a claim of 5 streams and room for 2, mNumberStreams says 5, two flags are written and the
  // size becomes 20.
  const UInt32 written = reported < room ? reported : room;
  auto* bytes = static_cast<unsigned char*>(data);
  std::memcpy(bytes + offsetof(AudioHardwareIOProcStreamUsage, mNumberStreams), &reported, sizeof reported);
  const std::vector<UInt32>& on = scope == kAudioObjectPropertyScopeInput ? record->input_on : record->output_on;
  for (UInt32 i = 0; i < written; ++i) {
    // Streams are on until a write says otherwise. An empty list means that no choice is stored,
    // and streams past the end of a stored list also read as on.
    const UInt32 flag = (on.empty() || i >= on.size()) ? 1u : on[i];
    std::memcpy(bytes + head_size + 4 * i, &flag, sizeof flag);
  }
  *size = head_size + 4 * written;
  // A scripted odd answer: the size reported back, whatever was offered.
  if (aggregate && machine.description.aggregate.stream_usage_returned_size)
    *size = *machine.description.aggregate.stream_usage_returned_size;
  return 0;
}

OSStatus stream_usage_write(Machine& machine, AudioObjectID device, AudioObjectPropertyScope scope, UInt32 size,
                            const void* data) {
  if (!usage_scope(scope)) return kAudioHardwareUnknownPropertyError;
  if (size < head_size) return kAudioHardwareBadPropertySizeError;
  IoProcRecord* record = find_proc(machine, device, data);
  if (!record) return kAudioHardwareIllegalOperationError;
  UInt32 count = 0;
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::memcpy(&count, bytes + offsetof(AudioHardwareIOProcStreamUsage, mNumberStreams), sizeof count);
  // Computed in 64 bits because 4 * count can wrap in 32: a count of 0x40000000 would become 0 and
  // pass.
  if (static_cast<unsigned long long>(size) < head_size + 4ULL * count) return kAudioHardwareBadPropertySizeError;
  // The count has to match the real streams, not a scripted stream_usage_streams. Testing it
  // before the vector is made also bounds the allocation.
  if (count != stream_count(machine, device, scope)) return kAudio_ParamError;
  std::vector<UInt32> flags(count);
  for (UInt32 i = 0; i < count; ++i) {
    UInt32 flag = 0;
    std::memcpy(&flag, bytes + head_size + 4 * i, sizeof flag);
    // Any nonzero flag is stored as 1, so later reads and the journal show just 0 or 1. The record
    // is replaced after all checks have passed, so a refused write leaves the earlier choice in
    // place.
    flags[i] = flag != 0 ? 1 : 0;
  }
  (scope == kAudioObjectPropertyScopeInput ? record->input_on : record->output_on) = flags;
  if (machine.journal.enabled()) {
    JsonLine line = machine.journal.event("stream_usage");
    line.field("device", static_cast<long long>(device)).field("ioproc", record->serial);
    line.field("scope", four_char_text(scope)).numbers("streams", flags);
    machine.journal.write(line);
  }
  return 0;
}

}  // namespace halvo_sim::detail
