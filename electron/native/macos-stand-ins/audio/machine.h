// The simulated machine's state. One instance, created on first use and never
// destroyed (IO and journal threads may still run while the program exits).
// Everything in it is guarded by `mutex`, which is recursive because IO
// threads hold it while they call IOProcs, and an IOProc may call the HAL.
#pragma once

#include <CoreAudio/CoreAudio.h>

#include "journal.h"
#include "machine_description.h"
#include "simulated_audio_machine.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace halvo_sim::detail {

struct StreamObject {
  AudioObjectID owner = 0;
  bool input = false;
  UInt32 index = 0;
};

struct TapObject {
  AudioObjectID id = 0;
  std::string uid;
  std::string name;
  std::string device_uid;
  std::vector<AudioObjectID> processes;
  bool exclusive = false;  // processes are the ones left out
  bool is_private = false;
  long mute = 0;
  long stream = 0;
  AudioStreamBasicDescription format{};
  // What else the description said, so 'tdsc' can hand an equal one back.
  bool mono = false;
  bool mixdown = false;
  std::optional<std::string> described_device_uid;
  bool described_stream = false;
  // Its device's format changed after it was made and it kept its own format.
  bool format_kept = false;
};

enum class StreamSource { sub_device, extra, tap };

struct AggregateStream {
  AudioObjectID id = 0;
  StreamSource source = StreamSource::sub_device;
  AudioObjectID tap = 0;
  UInt32 channels = 1;
  // The sub-device it comes from (none: an extra or tap stream); an output
  // stream has that sub-device's own format.
  std::string sub_device_uid;
};

struct AggregateObject {
  AudioObjectID id = 0;
  std::string uid;
  std::string name;
  bool is_private = false;
  bool stacked = false;
  // "tapautostart": AudioDeviceStart waits for a tapped process to play.
  bool tap_auto_start = false;
  std::vector<std::string> sub_device_uids;
  std::string main_uid;
  std::vector<AudioObjectID> taps;
  std::vector<AggregateStream> inputs;
  std::vector<AggregateStream> outputs;
  UInt32 alive_after_polls = 1;
  UInt32 alive_polls = 0;
  // Used when the main sub-device leaves the machine description.
  Float64 last_rate = 48000.0;
  UInt32 last_buffer_frames = 512;
  // Started but not through its first cycle when the format changed: its
  // IOProcs are never called again, and nothing reports it.
  bool stranded = false;
};

struct DeviceStreams {
  std::vector<AudioObjectID> inputs;
  std::vector<AudioObjectID> outputs;
};

struct IoProcRecord {
  AudioDeviceIOProcID id = nullptr;
  unsigned serial = 0;
  AudioDeviceIOProc proc = nullptr;
  void* client = nullptr;
  bool started = false;
  std::vector<UInt32> input_on;   // empty: every stream on
  std::vector<UInt32> output_on;
};

struct IoThreadControl {
  std::mutex mutex;
  std::condition_variable wake;
  bool quit = false;
};

struct DeviceIo {
  std::vector<IoProcRecord> procs;
  unsigned hardware_starts = 0;
  std::thread thread;
  std::shared_ptr<IoThreadControl> control;
  // The last cycle that called IOProcs, for what is heard.
  bool measured = false;
  double output_peak = 0;
  double tap_peak = 0;
  unsigned long long cycles = 0;

  bool running() const;
  IoProcRecord* proc(AudioDeviceIOProcID id);
};

// One stream as the IO thread and 'sfmt' see it.
struct StreamView {
  AudioObjectID id = 0;
  AudioStreamBasicDescription format{};
  StreamSource source = StreamSource::sub_device;
  AudioObjectID tap = 0;
};

class Machine {
 public:
  static Machine& instance();

  std::recursive_mutex mutex;

  MachineDescription description;
  std::map<AudioObjectID, DeviceStreams> device_streams;
  std::map<AudioObjectID, StreamObject> streams;
  std::map<AudioObjectID, TapObject> taps;
  std::map<AudioObjectID, AggregateObject> aggregates;
  std::map<AudioObjectID, DeviceIo> device_io;
  AudioObjectID next_id = 200;
  unsigned next_ioproc_serial = 1;

  std::vector<unsigned> fault_matches;
  std::vector<unsigned> fault_firings;
  unsigned faults_fired = 0;

  // Off until a test first clears the record, so a long-running program does
  // not grow a record nobody reads.
  bool recording_calls = false;
  // Function names are literals, so recording a call allocates nothing.
  struct RecordedCall {
    const char* function;
    AudioObjectID object;
    AudioDeviceIOProcID ioproc;
    AudioObjectPropertySelector selector;
    AudioObjectPropertyScope scope;
    OSStatus status;
  };
  std::deque<RecordedCall> calls;
  Journal journal;

  // --- description -------------------------------------------------------
  // Replaces processes, devices, formats and faults; live objects stay.
  // Returns an empty string or the reason the description was refused.
  std::string install(const MachineDescription& next, const char* source);
  // Watches the file from now on; true if it held a good description.
  bool watch_file(const std::string& path);
  void stop_watching();
  // Opens the journal and starts the 100 ms "heard" lines; empty turns it off.
  bool enable_journal(const std::string& path);
  // Cheap unless ~20 ms have passed since the last look at the file.
  void poll_description_file();
  void load_from_environment();

  // --- capture permission ------------------------------------------------
  // Once decided it holds for the life of the process, as on a Mac, where a
  // change in System Settings reaches a process only when it is relaunched.
  std::optional<CapturePermission> fixed_permission;
  bool prompt_shown = false;
  long long prompt_started_ns = 0;
  // Nonzero after an unanswered prompt: every HAL call answers with it.
  OSStatus broken_status = 0;
  // The permission in force: the fixed one, else what the description says.
  CapturePermission capture_permission() const;
  // Fixes the description's permission if it is decided; true once fixed.
  bool settle_permission();
  void forget_permission();

  // --- objects -----------------------------------------------------------
  ObjectKind kind_of(AudioObjectID id) const;
  AudioObjectID allocate_id();
  bool is_device(AudioObjectID id) const;  // a described device or an aggregate
  const DescribedDevice* main_sub_device(const AggregateObject& aggregate) const;
  Float64 nominal_rate(AudioObjectID device) const;
  UInt32 buffer_frames(AudioObjectID device) const;
  std::string device_uid(AudioObjectID device) const;
  std::vector<StreamView> stream_views(AudioObjectID device, bool input) const;
  AudioStreamBasicDescription tap_format_for(const DescribedDevice& device, UInt32 channels) const;
  bool tap_covers(const TapObject& tap, AudioObjectID process) const;
  // Whether a live tap of the aggregate has a playing process to deliver.
  bool tapped_audio_playing(const AggregateObject& aggregate) const;
  bool has_live_tap(const AggregateObject& aggregate) const;
  // --- format changes (format_change.cpp) -------------------------------
  // A device's rate and output channels that a reload changed, held back
  // until the stall across the change is over.
  struct PendingFormat {
    Float64 rate = 0;
    UInt32 output_channels = 0;
    long long due_ns = 0;
  };
  std::map<AudioObjectID, PendingFormat> pending_formats;
  // A reload changed these devices' rate or output channels: their IO stops,
  // and the old values hold until the stall is over.
  void begin_format_changes(const std::vector<DescribedDevice>& before);
  // Puts the changes whose stall is over into effect. Called with the mutex
  // held, from every HAL call, IO cycle and journal tick.
  void settle_format_changes();
  // Whether the aggregate's IO calls its IOProcs in a cycle now.
  bool aggregate_calls_ioprocs(const AggregateObject& aggregate) const;

  // --- IO ----------------------------------------------------------------
  // Starts or ends the device's IO thread to match whether it runs. A thread
  // that must end is handed back to be joined after the mutex is released.
  void sync_io_thread(AudioObjectID device, std::vector<std::thread>& to_join);
  void run_io_thread(AudioObjectID device, std::shared_ptr<IoThreadControl> control);

  // --- heard -------------------------------------------------------------
  bool tap_being_read(AudioObjectID tap) const;
  bool muted(AudioObjectID process) const;
  double heard(const DescribedProcess& process) const;
  LiveCounts live_counts() const;
  void journal_heard();

  // --- faults and records ------------------------------------------------
  struct FaultOutcome {
    bool fired = false;
    OSStatus status = 0;
    unsigned block_ms = 0;
  };
  FaultOutcome match_fault(const char* call, AudioObjectID object, const AudioObjectPropertyAddress* address);
  void record(const char* function, AudioObjectID object, AudioDeviceIOProcID ioproc,
              const AudioObjectPropertyAddress* address, OSStatus status);

  // --- the system's process table (process_table.cpp) -------------------
  // What the responsibility function answers for `pid`: the pid responsible
  // for it, or -1 when no such process runs.
  SInt32 responsible_pid(SInt32 pid) const;
  // The bundle identifier of the process at `pid`: nullopt when none runs
  // there, an empty inner value when it is not inside an app bundle.
  std::optional<std::optional<std::string>> app_bundle(SInt32 pid) const;
  // Puts the responsibility function into the process the first time a
  // description has it; it stays there, as a loaded system library does.
  void publish_responsibility_function();
  bool responsibility_published = false;
  SystemCalls system_calls;

  // Ends every tap, aggregate and IOProc; threads to join are handed back.
  void destroy_everything(std::vector<std::thread>& to_join);

 private:
  Machine();
  void assign_device_streams();

  std::string watched_path_;
  std::atomic<bool> watching_{false};
  std::shared_ptr<IoThreadControl> heard_control_;
  struct FileSignature {
    long long mtime_ns = -1;
    long long size = -1;
    unsigned long long inode = 0;
    bool operator==(const FileSignature&) const = default;
  };
  FileSignature watched_signature_;
  std::atomic<long long> next_file_check_ns_{0};
};

// Runs a fault's block without the machine's mutex held, then tells whether
// the call must answer with the fault's status.
bool apply_fault(const Machine::FaultOutcome& outcome);

void join_all(std::vector<std::thread>& threads);

long long monotonic_ns();

}  // namespace halvo_sim::detail
