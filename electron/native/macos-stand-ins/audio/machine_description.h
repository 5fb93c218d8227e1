// What a machine description says, as plain values. Parsed from JSON by
// description_parser.mm; the default machine is built in default_machine.cpp.
#pragma once

#include <CoreAudio/CoreAudio.h>

#include <cstddef>
#include <optional>
#include <unordered_map>
#include <string>
#include <vector>

namespace halvo_sim {

struct DescribedDevice {
  AudioObjectID id = 0;
  std::string uid;
  std::string name;
  UInt32 transport = kAudioDeviceTransportTypeBuiltIn;
  Float64 rate = 48000.0;
  UInt32 input_streams = 0;
  UInt32 input_channels = 1;
  UInt32 output_channels = 2;
  UInt32 buffer_frames = 512;
};

struct DescribedProcess {
  AudioObjectID id = 0;
  SInt32 pid = 0;
  std::optional<std::string> bundle;  // nullopt: the process has no bundle identifier
  bool playing = false;
  double level = 0.5;
  bool vanishes = false;
  // The pid the system names as responsible for it; nullopt: its own pid.
  std::optional<SInt32> responsible;

  SInt32 responsible_pid() const { return responsible ? *responsible : pid; }
};

// A running process of the system that is no Core Audio client (an app whose
// helper or XPC service plays for it, say).
struct DescribedApp {
  SInt32 pid = 0;
  std::optional<std::string> bundle;  // nullopt: not inside an app bundle
};

// Each field, when set, replaces the derived value of the stream format.
struct FormatOverrides {
  std::optional<Float64> sample_rate;
  std::optional<UInt32> format_id;
  std::optional<UInt32> format_flags;
  std::optional<UInt32> bytes_per_packet;
  std::optional<UInt32> frames_per_packet;
  std::optional<UInt32> bytes_per_frame;
  std::optional<UInt32> channels;
  std::optional<UInt32> bits;

  void apply(AudioStreamBasicDescription& format) const;
};

enum class LayoutChange { output_buffers, tap_channels, tap_bytes };

struct AggregateSettings {
  UInt32 alive_after_polls = 1;  // 0: never alive
  SInt32 extra_input_streams = 0;
  FormatOverrides format;
  std::optional<UInt32> stream_usage_size;
  std::optional<UInt32> stream_usage_streams;
  std::optional<UInt32> stream_usage_returned_size;
  bool io_silent = false;
  std::optional<unsigned long long> layout_change_after_cycles;
  LayoutChange layout_change = LayoutChange::output_buffers;
};

// What a change of a device's nominal rate or output channels does to the IO
// built on it (a Bluetooth headset switching to hands-free, say).
struct FormatChange {
  unsigned stall_ms = 200;
  // false: taps keep the format they were made with.
  bool taps_follow_device = false;
};

enum class ObjectKind { none, system, process, device, aggregate, tap, stream };

struct DescribedFault {
  std::string call;
  std::optional<AudioObjectID> object;
  std::optional<ObjectKind> object_kind;
  std::optional<AudioObjectPropertySelector> selector;
  std::optional<AudioObjectPropertyScope> scope;
  OSStatus status = 0;                 // 0: answer normally after the block
  std::optional<unsigned> times = 1;   // nullopt: always
  unsigned after = 0;
  unsigned block_ms = 0;
};

// Whether the program may capture audio from process taps (on a Mac: the
// host app's entry under System Audio Recording).
enum class CapturePermission { granted, denied, undecided };

struct MachineDescription {
  std::vector<DescribedDevice> devices;
  AudioObjectID default_output = 0;
  std::vector<DescribedProcess> processes;
  FormatOverrides tap_format;
  AggregateSettings aggregate;
  std::vector<DescribedFault> faults;
  // Each HAL call waits this long before it answers (see hal_call.h).
  unsigned call_latency_us = 0;
  CapturePermission capture_permission = CapturePermission::granted;
  // How long the permission prompt waits for an answer.
  unsigned prompt_timeout_ms = 60000;
  FormatChange format_change;
  // The system's process table beside the process objects.
  std::vector<DescribedApp> apps;
  // false: a system without responsibility_get_pid_responsible_for_pid.
  bool responsibility_function = true;

  const DescribedDevice* device(AudioObjectID id) const;
  const DescribedDevice* device_with_uid(const std::string& uid) const;
  const DescribedProcess* process(AudioObjectID id) const;

  // Makes process() a hash lookup, so a scan of n processes costs O(n) and
  // not O(n²) on large machines. Call again after changing `processes`.
  void build_index();

 private:
  std::unordered_map<AudioObjectID, std::size_t> process_slots_;
};

// The machine with no description: built-in speakers and what a Mac plays.
MachineDescription default_machine();

// Throws std::runtime_error with a short reason when the JSON or the
// description is bad.
MachineDescription parse_description(const std::string& json);

const char* object_kind_name(ObjectKind kind);
const char* capture_permission_name(CapturePermission permission);

}  // namespace halvo_sim
