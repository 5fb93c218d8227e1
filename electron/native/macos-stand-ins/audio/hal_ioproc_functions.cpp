// IOProcs: create, destroy, start, stop. A device runs IO while at least one
// IOProc is started (or it was started without one); its IO thread then calls
// the started IOProcs once per buffer period.
#include <CoreAudio/CoreAudio.h>

#include "hal_call.h"

#include <cstdint>

using halvo_sim::detail::DeviceIo;
using halvo_sim::detail::HalEntry;
using halvo_sim::detail::IoProcRecord;
using halvo_sim::detail::Machine;

namespace {

// Opaque and never called: Core Audio's IDs are not the procs either, and a
// program that confuses the two should crash here as it would there.
AudioDeviceIOProcID ioproc_id(unsigned serial) {
  return reinterpret_cast<AudioDeviceIOProcID>(static_cast<std::uintptr_t>(0x51A0000) + 16u * serial);
}

void journal(Machine& machine, const char* event, AudioObjectID device, const IoProcRecord* record,
             bool implicit = false) {
  if (!machine.journal.enabled()) return;
  halvo_sim::JsonLine line = machine.journal.event(event);
  line.field("device", static_cast<long long>(device));
  if (record) line.field("ioproc", record->serial);
  else line.null_field("ioproc");
  if (implicit) line.field("implicit", true);
  machine.journal.write(line);
  machine.journal_heard();
}

// An aggregate made with "tapautostart" does not start until a tapped process
// delivers audio (AudioHardware.h): the caller is held until then. The wait
// ends early, failing, when what it waits on goes away, as a real device
// would not keep a start pending on a destroyed object.
OSStatus wait_for_tapped_audio(HalEntry& call, AudioObjectID device, AudioDeviceIOProcID id) {
  Machine& machine = call.machine();
  bool waiting = false;
  for (;;) {
    auto aggregate = machine.aggregates.find(device);
    if (aggregate == machine.aggregates.end()) return waiting ? kAudioHardwareBadDeviceError : 0;
    if (!aggregate->second.tap_auto_start || aggregate->second.taps.empty()) return 0;
    auto io = machine.device_io.find(device);
    // Already running: the first audio has come.
    if (io != machine.device_io.end() && io->second.running()) return 0;
    const IoProcRecord* record = io == machine.device_io.end() || !id ? nullptr : io->second.proc(id);
    if (id && !record) return kAudioHardwareIllegalOperationError;
    if (!machine.has_live_tap(aggregate->second)) return kAudioHardwareBadObjectError;
    if (machine.tapped_audio_playing(aggregate->second)) return 0;
    if (!waiting) journal(machine, "start_waiting", device, record);
    waiting = true;
    call.pause(std::chrono::milliseconds(5));
  }
}

void journal_failed_start(Machine& machine, AudioObjectID device, AudioDeviceIOProcID id, OSStatus status) {
  if (!machine.journal.enabled()) return;
  halvo_sim::JsonLine line = machine.journal.event("start_failed");
  line.field("device", static_cast<long long>(device));
  auto io = machine.device_io.find(device);
  const IoProcRecord* record = io == machine.device_io.end() || !id ? nullptr : io->second.proc(id);
  if (record) line.field("ioproc", record->serial);
  else line.null_field("ioproc");
  line.field("status", static_cast<long long>(status));
  machine.journal.write(line);
  machine.journal_heard();
}

// What an unanswered prompt leaves behind. The status a Mac gives is unknown;
// this one is the machine's own choice.
constexpr OSStatus prompt_unanswered = kAudioHardwareUnspecifiedError;

void journal_permission(Machine& machine, const char* event, AudioObjectID device) {
  if (!machine.journal.enabled()) return;
  halvo_sim::JsonLine line = machine.journal.event(event);
  line.field("device", static_cast<long long>(device));
  line.field("permission", halvo_sim::capture_permission_name(machine.capture_permission()));
  if (machine.broken_status != 0) line.field("status", static_cast<long long>(machine.broken_status));
  machine.journal.write(line);
  machine.journal_heard();
}

// The first IOProc made on an aggregate that carries a tap shows the capture
// permission prompt and holds its caller until the person answers (a reloaded
// description that says "granted" or "denied"). Unanswered for too long, the
// call fails and the process's HAL with it.
OSStatus ask_capture_permission(HalEntry& call, AudioObjectID device) {
  Machine& machine = call.machine();
  auto aggregate = machine.aggregates.find(device);
  if (aggregate == machine.aggregates.end() || aggregate->second.taps.empty()) return 0;
  if (machine.settle_permission()) return 0;
  if (!machine.prompt_shown) {
    machine.prompt_shown = true;
    machine.prompt_started_ns = halvo_sim::detail::monotonic_ns();
    journal_permission(machine, "permission_prompt", device);
  }
  const long long limit_ns = static_cast<long long>(machine.description.prompt_timeout_ms) * 1000000LL;
  for (;;) {
    if (machine.broken_status != 0) return machine.broken_status;
    if (machine.settle_permission()) {
      if (machine.prompt_shown) {
        machine.prompt_shown = false;
        journal_permission(machine, "permission_answered", device);
      }
      return 0;
    }
    if (halvo_sim::detail::monotonic_ns() - machine.prompt_started_ns >= limit_ns) {
      machine.broken_status = prompt_unanswered;
      journal_permission(machine, "permission_unanswered", device);
      return prompt_unanswered;
    }
    call.pause(std::chrono::milliseconds(5));
  }
}

OSStatus create(HalEntry& call, AudioObjectID device, AudioDeviceIOProc proc, void* client,
                AudioDeviceIOProcID* out) {
  Machine& machine = call.machine();
  if (!machine.is_device(device)) return kAudioHardwareBadDeviceError;
  if (proc == nullptr || out == nullptr) return kAudio_ParamError;
  if (const OSStatus status = ask_capture_permission(call, device); status != 0) return status;
  // The prompt let go of the machine: the device may have gone meanwhile.
  if (!machine.is_device(device)) return kAudioHardwareBadDeviceError;
  IoProcRecord record;
  record.serial = machine.next_ioproc_serial++;
  record.id = ioproc_id(record.serial);
  record.proc = proc;
  record.client = client;
  machine.device_io[device].procs.push_back(record);
  *out = record.id;
  journal(machine, "create_ioproc", device, &record);
  return 0;
}

OSStatus destroy(HalEntry& call, AudioObjectID device, AudioDeviceIOProcID id) {
  Machine& machine = call.machine();
  if (!machine.is_device(device)) return kAudioHardwareBadDeviceError;
  auto io = machine.device_io.find(device);
  IoProcRecord* record = io == machine.device_io.end() ? nullptr : io->second.proc(id);
  if (!record) return kAudioHardwareIllegalOperationError;
  const IoProcRecord gone = *record;
  std::erase_if(io->second.procs, [id](const IoProcRecord& entry) { return entry.id == id; });
  machine.sync_io_thread(device, call.to_join);
  if (gone.started) journal(machine, "stop", device, &gone, true);
  journal(machine, "destroy_ioproc", device, &gone);
  return 0;
}

OSStatus start(HalEntry& call, AudioObjectID device, AudioDeviceIOProcID id) {
  Machine& machine = call.machine();
  if (!machine.is_device(device)) return kAudioHardwareBadDeviceError;
  if (id != nullptr) {
    auto io = machine.device_io.find(device);
    const IoProcRecord* record = io == machine.device_io.end() ? nullptr : io->second.proc(id);
    if (!record) return kAudioHardwareIllegalOperationError;
    if (record->started) return 0;
  }
  if (const OSStatus status = wait_for_tapped_audio(call, device, id); status != 0) {
    journal_failed_start(machine, device, id, status);
    return status;
  }
  DeviceIo& io = machine.device_io[device];
  if (id == nullptr) {
    ++io.hardware_starts;
    machine.sync_io_thread(device, call.to_join);
    journal(machine, "start", device, nullptr);
    return 0;
  }
  IoProcRecord* record = io.proc(id);
  if (!record) return kAudioHardwareIllegalOperationError;
  if (record->started) return 0;
  record->started = true;
  machine.sync_io_thread(device, call.to_join);
  journal(machine, "start", device, record);
  return 0;
}

OSStatus stop(HalEntry& call, AudioObjectID device, AudioDeviceIOProcID id) {
  Machine& machine = call.machine();
  if (!machine.is_device(device)) return kAudioHardwareBadDeviceError;
  auto io = machine.device_io.find(device);
  if (id == nullptr) {
    if (io != machine.device_io.end() && io->second.hardware_starts > 0) --io->second.hardware_starts;
    if (io != machine.device_io.end()) machine.sync_io_thread(device, call.to_join);
    journal(machine, "stop", device, nullptr);
    return 0;
  }
  IoProcRecord* record = io == machine.device_io.end() ? nullptr : io->second.proc(id);
  if (!record) return kAudioHardwareIllegalOperationError;
  if (!record->started) return 0;
  record->started = false;
  const IoProcRecord stopped = *record;
  machine.sync_io_thread(device, call.to_join);
  journal(machine, "stop", device, &stopped);
  return 0;
}

}  // namespace

extern "C" {

OSStatus AudioDeviceCreateIOProcID(AudioObjectID inDevice, AudioDeviceIOProc inProc, void* inClientData,
                                   AudioDeviceIOProcID* outIOProcID) {
  HalEntry call("AudioDeviceCreateIOProcID", inDevice);
  OSStatus status = 0;
  if (!call.faulted(status)) status = create(call, inDevice, inProc, inClientData, outIOProcID);
  return call.finish(status, status == 0 ? *outIOProcID : nullptr);
}

OSStatus AudioDeviceDestroyIOProcID(AudioObjectID inDevice, AudioDeviceIOProcID inIOProcID) {
  HalEntry call("AudioDeviceDestroyIOProcID", inDevice);
  OSStatus status = 0;
  if (!call.faulted(status)) status = destroy(call, inDevice, inIOProcID);
  return call.finish(status, inIOProcID);
}

OSStatus AudioDeviceStart(AudioObjectID inDevice, AudioDeviceIOProcID inProcID) {
  HalEntry call("AudioDeviceStart", inDevice);
  OSStatus status = 0;
  if (!call.faulted(status)) status = start(call, inDevice, inProcID);
  return call.finish(status, inProcID);
}

OSStatus AudioDeviceStop(AudioObjectID inDevice, AudioDeviceIOProcID inProcID) {
  HalEntry call("AudioDeviceStop", inDevice);
  OSStatus status = 0;
  if (!call.faulted(status)) status = stop(call, inDevice, inProcID);
  return call.finish(status, inProcID);
}

}  // extern "C"
