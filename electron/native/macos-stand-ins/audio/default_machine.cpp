/*
 * Builds the simulated audio machine's default description and answers lookups on it by object id
 * or device UID. Device lookups scan their list, while process lookups go through an
 * id-to-position index once build_index has filled it. The pointers handed back point into the
 * description's own lists, so adding to a list can invalidate them. Format overrides are laid over
 * a stream format separately, field by field.
 */
#include "machine_description.h"

namespace halvo_sim {

// Tests presence, not value, so an override of 0 still replaces the field. Nothing is recomputed:
// overriding channels alone leaves mBytesPerFrame as it was.
void FormatOverrides::apply(AudioStreamBasicDescription& format) const {
  if (sample_rate) format.mSampleRate = *sample_rate;
  if (format_id) format.mFormatID = *format_id;
  if (format_flags) format.mFormatFlags = *format_flags;
  if (bytes_per_packet) format.mBytesPerPacket = *bytes_per_packet;
  if (frames_per_packet) format.mFramesPerPacket = *frames_per_packet;
  if (bytes_per_frame) format.mBytesPerFrame = *bytes_per_frame;
  if (channels) format.mChannelsPerFrame = *channels;
  if (bits) format.mBitsPerChannel = *bits;
}

const DescribedDevice* MachineDescription::device(AudioObjectID id) const {
  for (const DescribedDevice& described : devices)
    if (described.id == id) return &described;
  return nullptr;
}

const DescribedDevice* MachineDescription::device_with_uid(const std::string& uid) const {
  for (const DescribedDevice& described : devices)
    if (described.uid == uid) return &described;
  return nullptr;
}

const DescribedProcess* MachineDescription::process(AudioObjectID id) const {
  // Equal sizes are the only sign that the index is current. Six processes with no index yet
  // compare 0 to 6 and are scanned; changing an id in place keeps the sizes equal, so build_index
  // must run again.
  if (process_slots_.size() == processes.size()) {
    const auto slot = process_slots_.find(id);
    return slot == process_slots_.end() ? nullptr : &processes[slot->second];
  }
  for (const DescribedProcess& described : processes)
    if (described.id == id) return &described;
  return nullptr;
}

void MachineDescription::build_index() {
  process_slots_.clear();
  // emplace keeps the first slot of a repeated id, leaving the index smaller than the list, so
  // process() scans and also finds the first.
  for (std::size_t slot = 0; slot < processes.size(); ++slot) process_slots_.emplace(processes[slot].id, slot);
}

const char* object_kind_name(ObjectKind kind) {
  switch (kind) {
    case ObjectKind::system: return "system";
    case ObjectKind::process: return "process";
    case ObjectKind::device: return "device";
    case ObjectKind::aggregate: return "aggregate";
    case ObjectKind::tap: return "tap";
    case ObjectKind::stream: return "stream";
    case ObjectKind::none: break;
  }
  return "none";
}

MachineDescription default_machine() {
  MachineDescription machine;
  DescribedDevice speakers;
  speakers.id = 41;
  speakers.uid = "BuiltInSpeakerDevice";
  speakers.name = "MacBook Pro Speakers";
  machine.devices.push_back(speakers);
  machine.default_output = speakers.id;

  auto process = [](AudioObjectID id, SInt32 pid, const char* bundle, bool playing, double level) {
    DescribedProcess described;
    described.id = id;
    described.pid = pid;
    described.bundle = std::string(bundle);
    described.playing = playing;
    described.level = level;
    return described;
  };
  machine.processes.push_back(process(97, 1201, "com.google.Chrome.helper", true, 0.4));
  machine.processes.push_back(process(98, 1188, "com.google.Chrome", true, 0.3));
  machine.processes.push_back(process(99, 1302, "com.apple.Safari", false, 0.5));
  machine.processes.push_back(process(101, 1410, "com.apple.Music", true, 0.6));
  // WebKit plays a page's sound in a GPU process of the app's own, whose
  // responsible process is the app: Safari's page, and a sound of Mail's.
  DescribedProcess safari_gpu = process(102, 1350, "com.apple.WebKit.GPU", true, 0.5);
  // This is the pid of the Safari process above, which is itself not playing.
  safari_gpu.responsible = 1302;
  machine.processes.push_back(safari_gpu);
  DescribedProcess mail_gpu = process(103, 1544, "com.apple.WebKit.GPU", true, 0.35);
  mail_gpu.responsible = 1520;
  machine.processes.push_back(mail_gpu);
  // No process entry has pid 1520, so Mail's bundle is found only here.
  machine.apps.push_back(DescribedApp{1520, std::string("com.apple.mail")});
  return machine;
}

}  // namespace halvo_sim
