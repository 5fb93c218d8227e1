/*
 * Keeps the state of one simulated audio machine for the whole process: the described devices and
 * processes, and the taps, aggregates, streams and IOProcs that callers make on it. A description
 * reaches it through install(), from the built-in default or from a watched file that
 * poll_description_file() reads again when it changes. Lookups then answer from that description
 * first and from the live objects second, so an aggregate's rate, buffer size and stream formats
 * are worked out on demand from its main sub-device and taps. State is guarded by one recursive
 * mutex, which lets a locked method call another that locks. The lookups take no lock themselves
 * and rely on their caller holding it.
 */
#include "machine.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

namespace halvo_sim::detail {
namespace {

// 20 ms. Polling happens on every HAL call, so this bounds how often a call pays for a stat().
constexpr long long file_check_interval_ns = 20000000;

void complain(const std::string& what) { std::fprintf(stderr, "simulated audio machine: %s\n", what.c_str()); }

}  // namespace

Machine& Machine::instance() {
  // Never destroyed: IO and journal threads may outlive static destruction.
  static Machine* machine = [] {
    // Loading is part of the static's initialization, so a second thread that calls instance()
    // waits for a loaded machine. Nothing on this path may call instance() itself: re-entering the
    // initialization is undefined behaviour.
    Machine* created = new Machine;
    created->load_from_environment();
    return created;
  }();
  return *machine;
}

Machine::Machine() {
  description = default_machine();
  description.build_index();
  assign_device_streams();
}

// The journal is opened first so that the "machine" line written by install() lands in it. If the
// file fails to load, the default is installed but the file stays watched, and a later good
// version replaces the default.
void Machine::load_from_environment() {
  std::lock_guard<std::recursive_mutex> hold(mutex);
  const char* journal_path = std::getenv("HALVO_SIM_AUDIO_JOURNAL");
  if (journal_path && *journal_path && !enable_journal(journal_path))
    complain(std::string("cannot open the journal ") + journal_path);
  const char* machine_path = std::getenv("HALVO_SIM_AUDIO_MACHINE");
  if (!(machine_path && *machine_path && watch_file(machine_path))) install(default_machine(), "default");
}

AudioObjectID Machine::allocate_id() { return next_id++; }

CapturePermission Machine::capture_permission() const {
  return fixed_permission ? *fixed_permission : description.capture_permission;
}

// Latches the first decided answer. While the description says undecided this returns false; once
// a reload says granted it is fixed, and a later reload saying denied changes nothing until
// forget_permission().
bool Machine::settle_permission() {
  if (!fixed_permission && description.capture_permission != CapturePermission::undecided)
    fixed_permission = description.capture_permission;
  return fixed_permission.has_value();
}

void Machine::forget_permission() {
  fixed_permission.reset();
  prompt_shown = false;
  prompt_started_ns = 0;
  // An unanswered prompt leaves its status here, and HalEntry::faulted() returns it for each later
  // call until it is cleared.
  broken_status = 0;
}

void Machine::assign_device_streams() {
  // Must run before device_streams is cleared, because that map tells which owners are devices.
  // Streams owned by aggregates are not in it and keep their ids across a reload.
  for (auto it = streams.begin(); it != streams.end();) {
    if (device_streams.count(it->second.owner)) it = streams.erase(it);
    else ++it;
  }
  device_streams.clear();
  for (const DescribedDevice& device : description.devices) {
    DeviceStreams& owned = device_streams[device.id];
    // Devices get fresh stream ids at each install, even unchanged ones. A device with two input
    // streams and stereo output takes three ids: inputs with index 0 and 1, then one output.
    for (UInt32 i = 0; i < device.input_streams; ++i) {
      const AudioObjectID id = allocate_id();
      owned.inputs.push_back(id);
      streams[id] = StreamObject{device.id, true, i};
    }
    if (device.output_channels > 0) {
      const AudioObjectID id = allocate_id();
      owned.outputs.push_back(id);
      streams[id] = StreamObject{device.id, false, 0};
    }
  }
}

// Returns an empty string on success, else the reason for refusal. The id checks come before the
// first assignment, so a refused description leaves the current machine as it was.
std::string Machine::install(const MachineDescription& next, const char* source) {
  std::lock_guard<std::recursive_mutex> hold(mutex);
  std::set<AudioObjectID> live;
  for (const auto& [id, tap] : taps) live.insert(id);
  for (const auto& [id, aggregate] : aggregates) {
    live.insert(id);
    for (const AggregateStream& stream : aggregate.inputs) live.insert(stream.id);
    for (const AggregateStream& stream : aggregate.outputs) live.insert(stream.id);
  }
  AudioObjectID highest = 0;
  auto claim = [&](AudioObjectID id) -> std::string {
    highest = std::max(highest, id);
    if (live.count(id)) return "object id " + std::to_string(id) + " belongs to a live tap or aggregate";
    return "";
  };
  for (const DescribedDevice& device : next.devices)
    if (std::string error = claim(device.id); !error.empty()) return error;
  for (const DescribedProcess& process : next.processes)
    if (std::string error = claim(process.id); !error.empty()) return error;

  // Copied before the description is overwritten: begin_format_changes() compares old with new and
  // puts the old rate and channels back until the stall is over.
  const std::vector<DescribedDevice> before = description.devices;
  description = next;
  description.build_index();
  fault_matches.assign(description.faults.size(), 0);
  fault_firings.assign(description.faults.size(), 0);
  faults_fired = 0;
  // Needed before assign_device_streams() allocates. With next_id at 100 and a highest described
  // id of 140, the next id is 141; it never moves back, so a smaller description does not cause
  // ids to be reused.
  next_id = std::max(next_id, highest + 1);
  assign_device_streams();
  if (description.responsibility_function) publish_responsibility_function();

  if (journal.enabled()) {
    std::vector<UInt32> devices, processes;
    for (const DescribedDevice& device : description.devices) devices.push_back(device.id);
    for (const DescribedProcess& process : description.processes) processes.push_back(process.id);
    JsonLine line = journal.event("machine");
    line.field("source", source);
    if (watching_) line.field("path", watched_path_);
    line.numbers("devices", devices).numbers("processes", processes);
    line.field("default_output", static_cast<long long>(description.default_output));
    line.field("faults", static_cast<long long>(description.faults.size()));
    journal.write(line);
  }
  // Comes after the "machine" line, so the journal shows the reload before the format changes it
  // caused.
  begin_format_changes(before);
  return "";
}

// Loads the file at once and returns true only if it was installed. On false the watch remains in
// place.
bool Machine::watch_file(const std::string& path) {
  std::lock_guard<std::recursive_mutex> hold(mutex);
  watched_path_ = path;
  watched_signature_ = FileSignature{};
  watching_ = true;
  next_file_check_ns_ = 0;
  // An unreadable file at start leaves the default machine in place.
  bool loaded = false;
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    // Taken before the file is read, so a write that lands in between shows up as a new signature
    // at the next poll. Size and inode also catch a replacement that carries the same modification
    // time.
    watched_signature_ = FileSignature{static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec,
                                       static_cast<long long>(info.st_size), static_cast<unsigned long long>(info.st_ino)};
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    try {
      const std::string error = install(parse_description(text.str()), "file");
      if (error.empty()) loaded = true;
      else complain(error + "; keeping the previous machine");
    } catch (const std::exception& error) {
      complain(std::string(error.what()) + "; keeping the previous machine");
    }
  } else {
    complain("cannot read " + path + "; keeping the previous machine");
  }
  next_file_check_ns_ = monotonic_ns() + file_check_interval_ns;
  return loaded;
}

void Machine::stop_watching() {
  std::lock_guard<std::recursive_mutex> hold(mutex);
  watching_ = false;
  watched_path_.clear();
}

// The first two tests take no lock, which keeps frequent calls cheap. They are repeated under the
// mutex because another thread may have done the check meanwhile: of two threads arriving
// together, the second finds the next check 20 ms away and returns.
void Machine::poll_description_file() {
  if (!watching_.load(std::memory_order_relaxed)) return;
  const long long now = monotonic_ns();
  if (now < next_file_check_ns_.load(std::memory_order_relaxed)) return;
  std::lock_guard<std::recursive_mutex> hold(mutex);
  if (!watching_ || now < next_file_check_ns_) return;
  next_file_check_ns_ = now + file_check_interval_ns;

  FileSignature seen;
  struct stat info {};
  if (::stat(watched_path_.c_str(), &info) == 0)
    seen = FileSignature{static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec,
                         static_cast<long long>(info.st_size), static_cast<unsigned long long>(info.st_ino)};
  if (seen == watched_signature_) return;
  // Stored before parsing, so a missing or malformed file is complained about once and not tried
  // again until it changes.
  watched_signature_ = seen;
  if (seen.mtime_ns < 0) {
    complain("cannot read " + watched_path_ + "; keeping the previous machine");
    return;
  }
  std::ifstream file(watched_path_);
  std::stringstream text;
  text << file.rdbuf();
  try {
    const std::string error = install(parse_description(text.str()), "file");
    if (!error.empty()) complain(error + "; keeping the previous machine");
  } catch (const std::exception& error) {
    complain(std::string(error.what()) + "; keeping the previous machine");
  }
}

bool Machine::enable_journal(const std::string& path) {
  std::lock_guard<std::recursive_mutex> hold(mutex);
  if (heard_control_) {
    {
      // The flag is set under the control's mutex so the thread cannot miss it between testing it
      // and going to sleep. The thread holds its own shared_ptr, so the control outlives the reset
      // below.
      std::lock_guard<std::mutex> quit(heard_control_->mutex);
      heard_control_->quit = true;
    }
    heard_control_->wake.notify_all();
    heard_control_.reset();
  }
  if (!journal.open(path)) return false;
  // An empty path opens successfully with the journal off, and then no thread is needed.
  if (!journal.enabled()) return true;
  auto control = std::make_shared<IoThreadControl>();
  heard_control_ = control;
  // Detached: it ends by itself within 100 ms of being told to.
  std::thread([this, control] {
    for (;;) {
      {
        std::unique_lock<std::mutex> wait(control->mutex);
        // True means quit was set; false means 100 ms went by, and a round of work follows.
        if (control->wake.wait_for(wait, std::chrono::milliseconds(100), [&] { return control->quit; })) return;
      }
      // Together with settle_format_changes() below, this lets reloads and due format changes take
      // effect even while the program makes no HAL calls.
      poll_description_file();
      std::lock_guard<std::recursive_mutex> hold(mutex);
      // quit may have been set while this thread waited for the machine's mutex, which
      // enable_journal() holds as it switches files. Without this test the old thread could write
      // one more round into the new journal.
      if (control->quit) return;
      settle_format_changes();
      journal_heard();
    }
  }).detach();
  return true;
}

ObjectKind Machine::kind_of(AudioObjectID id) const {
  if (id == kAudioObjectSystemObject) return ObjectKind::system;
  if (description.process(id)) return ObjectKind::process;
  if (description.device(id)) return ObjectKind::device;
  if (aggregates.count(id)) return ObjectKind::aggregate;
  if (taps.count(id)) return ObjectKind::tap;
  if (streams.count(id)) return ObjectKind::stream;
  return ObjectKind::none;
}

bool Machine::is_device(AudioObjectID id) const { return description.device(id) || aggregates.count(id); }

const DescribedDevice* Machine::main_sub_device(const AggregateObject& aggregate) const {
  return description.device_with_uid(aggregate.main_uid);
}

// An aggregate runs at its main sub-device's rate. When that device has left the description, the
// last rate stored on the aggregate stands in; an unknown id gives 0.
Float64 Machine::nominal_rate(AudioObjectID device) const {
  if (const DescribedDevice* described = description.device(device)) return described->rate;
  auto aggregate = aggregates.find(device);
  if (aggregate == aggregates.end()) return 0;
  if (const DescribedDevice* main = main_sub_device(aggregate->second)) return main->rate;
  return aggregate->second.last_rate;
}

UInt32 Machine::buffer_frames(AudioObjectID device) const {
  if (const DescribedDevice* described = description.device(device)) return described->buffer_frames;
  auto aggregate = aggregates.find(device);
  if (aggregate == aggregates.end()) return 512;
  if (const DescribedDevice* main = main_sub_device(aggregate->second)) return main->buffer_frames;
  return aggregate->second.last_buffer_frames;
}

std::string Machine::device_uid(AudioObjectID device) const {
  if (const DescribedDevice* described = description.device(device)) return described->uid;
  auto aggregate = aggregates.find(device);
  return aggregate == aggregates.end() ? std::string() : aggregate->second.uid;
}

namespace {

AudioStreamBasicDescription float_format(Float64 rate, UInt32 channels) {
  AudioStreamBasicDescription format{};
  format.mSampleRate = rate;
  format.mFormatID = kAudioFormatLinearPCM;
  format.mFormatFlags = kAudioFormatFlagsNativeFloatPacked;
  // One packet is one interleaved frame of 32-bit floats, so stereo has 4 * 2 = 8 bytes in both.
  format.mBytesPerPacket = 4 * channels;
  format.mFramesPerPacket = 1;
  format.mBytesPerFrame = 4 * channels;
  format.mChannelsPerFrame = channels;
  format.mBitsPerChannel = 32;
  return format;
}

}  // namespace

AudioStreamBasicDescription Machine::tap_format_for(const DescribedDevice& device, UInt32 channels) const {
  AudioStreamBasicDescription format = float_format(device.rate, channels);
  description.tap_format.apply(format);
  return format;
}

std::vector<StreamView> Machine::stream_views(AudioObjectID device, bool input) const {
  std::vector<StreamView> views;
  const Float64 rate = nominal_rate(device);
  if (const DescribedDevice* described = description.device(device)) {
    auto owned = device_streams.find(device);
    if (owned == device_streams.end()) return views;
    for (AudioObjectID id : input ? owned->second.inputs : owned->second.outputs)
      views.push_back(StreamView{id, float_format(rate, input ? described->input_channels : described->output_channels),
                                 StreamSource::sub_device, 0});
    return views;
  }
  auto found = aggregates.find(device);
  if (found == aggregates.end()) return views;
  const AggregateObject& aggregate = found->second;
  if (input) {
    for (const AggregateStream& stream : aggregate.inputs) {
      StreamView view{stream.id, float_format(rate, stream.channels), stream.source, stream.tap};
      // A tap's stream shows the tap's own format, which can differ from the aggregate's rate. If
      // the tap has been destroyed, the float format at the aggregate's rate stays.
      if (stream.source == StreamSource::tap) {
        auto tap = taps.find(stream.tap);
        if (tap != taps.end()) view.format = tap->second.format;
      }
      views.push_back(view);
    }
    return views;
  }
  for (const AggregateStream& stream : aggregate.outputs) {
    // Each output is its own sub-device's, at the aggregate's rate. The one
    // of the device a tap was made on has that tap's format, until the
    // device's format changes under a tap that keeps its own.
    const DescribedDevice* sub = description.device_with_uid(stream.sub_device_uid);
    const UInt32 channels = sub ? sub->output_channels : stream.channels;
    StreamView view{stream.id, float_format(rate, channels), stream.source, 0};
    // The first live tap made on this sub-device decides, and later ones are not looked at, even
    // when that tap keeps its own format and so leaves the view unchanged.
    for (AudioObjectID id : aggregate.taps) {
      auto tap = taps.find(id);
      if (tap == taps.end() || tap->second.device_uid != stream.sub_device_uid) continue;
      if (!tap->second.format_kept) view.format = tap->second.format;
      break;
    }
    // Applied last, so what the description sets for aggregates wins over a tap's format. Input
    // views do not get it.
    description.aggregate.format.apply(view.format);
    views.push_back(view);
  }
  return views;
}

bool Machine::tap_covers(const TapObject& tap, AudioObjectID process) const {
  const bool listed = std::find(tap.processes.begin(), tap.processes.end(), process) != tap.processes.end();
  // For an exclusive tap the list names the processes left out: with process 7 listed, 7 is not
  // covered and 9 is. An exclusive tap with an empty list covers every process.
  return tap.exclusive ? !listed : listed;
}

bool Machine::has_live_tap(const AggregateObject& aggregate) const {
  for (AudioObjectID tap : aggregate.taps)
    if (taps.count(tap)) return true;
  return false;
}

bool Machine::tapped_audio_playing(const AggregateObject& aggregate) const {
  for (AudioObjectID member : aggregate.taps) {
    auto tap = taps.find(member);
    // An aggregate can still list a tap that has been destroyed; such an entry counts as silent.
    if (tap == taps.end()) continue;
    for (const DescribedProcess& process : description.processes)
      if (process.playing && tap_covers(tap->second, process.id)) return true;
  }
  return false;
}

bool DeviceIo::running() const {
  if (hardware_starts > 0) return true;
  for (const IoProcRecord& record : procs)
    if (record.started) return true;
  return false;
}

// The pointer goes into the procs vector, so adding or erasing an IOProc invalidates it. Copy the
// record first if it is needed afterwards.
IoProcRecord* DeviceIo::proc(AudioDeviceIOProcID id) {
  for (IoProcRecord& record : procs)
    if (record.id == id) return &record;
  return nullptr;
}

// Call this without the machine's mutex, since the IO threads need it to finish.
void join_all(std::vector<std::thread>& threads) {
  for (std::thread& thread : threads)
    if (thread.joinable()) thread.join();
  threads.clear();
}

// Ending threads are handed to the caller through to_join because the mutex is held here; the
// caller joins them after this returns.
void Machine::destroy_everything(std::vector<std::thread>& to_join) {
  std::lock_guard<std::recursive_mutex> hold(mutex);
  for (auto& [device, io] : device_io) {
    // With no IOProcs and no bare starts left, running() is false when sync_io_thread() looks at
    // the device. The map is cleared only after the loop, so the entry is still there for it.
    io.procs.clear();
    io.hardware_starts = 0;
    sync_io_thread(device, to_join);
  }
  device_io.clear();
  for (const auto& [id, aggregate] : aggregates) {
    // Aggregate stream ids are listed in the aggregates, so they must be erased before those are
    // cleared.
    for (const AggregateStream& stream : aggregate.inputs) streams.erase(stream.id);
    for (const AggregateStream& stream : aggregate.outputs) streams.erase(stream.id);
  }
  aggregates.clear();
  taps.clear();
  // The next description is a new machine, not a change of this one's devices.
  pending_formats.clear();
  description.devices.clear();
}

}  // namespace halvo_sim::detail
