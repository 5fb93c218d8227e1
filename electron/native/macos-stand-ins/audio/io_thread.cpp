// A running device's real-time IO thread: one cycle per buffer period, paced
// by the clock, calling every started IOProc with the device's buffer layout.
// Buffers are allocated when the layout changes, never per cycle.
#include "machine.h"
#include "process_signal.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace halvo_sim::detail {
namespace {

using Clock = std::chrono::steady_clock;

// A buffer list with room for `capacity` buffers; mBuffers runs past its
// declared single entry, as Core Audio's lists do.
class BufferListStorage {
 public:
  // Storage is counted in max_align_t units, rounded up, so that the list and its pointers are
  // aligned. Growing it may move it, so list() has to be asked again after each reserve.
  void reserve(size_t capacity) {
    const size_t bytes = offsetof(AudioBufferList, mBuffers) + capacity * sizeof(AudioBuffer);
    storage_.assign((bytes + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t), std::max_align_t{});
  }
  AudioBufferList* list() { return reinterpret_cast<AudioBufferList*>(storage_.data()); }

 private:
  std::vector<std::max_align_t> storage_;
};

struct StreamLayout {
  UInt32 channels;
  UInt32 bytes;
  bool operator==(const StreamLayout&) const = default;
};

struct IoBuffers {
  std::vector<StreamLayout> input_layout;
  std::vector<StreamLayout> output_layout;
  std::vector<std::vector<float>> inputs;
  std::vector<std::vector<float>> outputs;  // one IOProc's output
  std::vector<std::vector<float>> mix;      // what all IOProcs wrote together
  std::vector<float> spare_output;          // for the layout fault's extra buffer
  BufferListStorage input_list;
  BufferListStorage output_list;
  std::vector<AudioDeviceIOProcID> order;

  void prepare(const std::vector<StreamLayout>& in, const std::vector<StreamLayout>& out, UInt32 frames) {
    // An empty spare_output means nothing was prepared yet, which matters for a device without
    // streams, whose empty layouts would already compare equal. The size test catches a larger
    // buffer size that the layouts alone would not show.
    if (in == input_layout && out == output_layout && !spare_output.empty() &&
        spare_output.size() >= static_cast<size_t>(frames) * 2)
      return;
    input_layout = in;
    output_layout = out;
    // Bytes to floats, rounded up: 4096 bytes need 1024 floats, 4097 need 1025.
    auto floats = [](const StreamLayout& layout) { return (static_cast<size_t>(layout.bytes) + 3) / 4; };
    inputs.assign(in.size(), {});
    for (size_t i = 0; i < in.size(); ++i) inputs[i].assign(floats(in[i]), 0.0f);
    outputs.assign(out.size(), {});
    mix.assign(out.size(), {});
    for (size_t i = 0; i < out.size(); ++i) {
      outputs[i].assign(floats(out[i]), 0.0f);
      mix[i].assign(floats(out[i]), 0.0f);
    }
    // Room for two float channels, the frames * 8 bytes announced when there is no output stream,
    // or for a copy of the first output's size if that is larger.
    size_t spare = static_cast<size_t>(frames) * 2;
    if (!out.empty()) spare = std::max(spare, floats(out[0]));
    spare_output.assign(spare, 0.0f);
    // One entry more than there are streams, for the buffer the layout fault appends to the output
    // list.
    input_list.reserve(in.size() + 1);
    output_list.reserve(out.size() + 1);
    order.reserve(64);
  }
};

float peak_of(const float* samples, size_t count) {
  float peak = 0;
  for (size_t i = 0; i < count; ++i) peak = std::max(peak, std::fabs(samples[i]));
  return peak;
}

}  // namespace

// Call with the machine's mutex held after any change to what is started. A stopped thread goes to
// `to_join` instead of being joined here, because it may need that same mutex to notice its end.
// Each run gets a fresh control, whose identity tells a thread that ended from one started later
// on the same device.
void Machine::sync_io_thread(AudioObjectID device, std::vector<std::thread>& to_join) {
  auto found = device_io.find(device);
  if (found == device_io.end()) return;
  DeviceIo& io = found->second;
  const bool should_run = io.running();
  if (should_run && !io.control) {
    io.control = std::make_shared<IoThreadControl>();
    io.measured = false;
    io.cycles = 0;
    // The new thread waits at its first lock until the caller lets go of the machine. The old
    // thread must have been moved out or detached by now, since assigning over a joinable
    // std::thread ends the process.
    io.thread = std::thread(&Machine::run_io_thread, this, device, io.control);
  } else if (!should_run && io.control) {
    {
      // Set under the control's own mutex, so the change cannot slip in between the waiting
      // thread's check and its sleep and lose the wake-up.
      std::lock_guard<std::mutex> quit(io.control->mutex);
      io.control->quit = true;
    }
    io.control->wake.notify_all();
    io.control.reset();
    io.measured = false;
    // An IOProc that stops its own device runs on this very thread.
    if (io.thread.get_id() == std::this_thread::get_id()) io.thread.detach();
    else if (io.thread.joinable()) to_join.push_back(std::move(io.thread));
  }
}

// Holds its own share of the control, which therefore outlives the reset in sync_io_thread, even
// when this thread was detached.
void Machine::run_io_thread(AudioObjectID device, std::shared_ptr<IoThreadControl> control) {
  IoBuffers buffers;
  unsigned long long sample_time = 0;
  Clock::time_point next = Clock::now();
  for (;;) {
    Clock::duration period{};
    {
      std::lock_guard<std::recursive_mutex> hold(mutex);
      const Float64 rate = nominal_rate(device);
      const UInt32 frames = buffer_frames(device);
      // Worked out afresh each cycle, so a new rate or buffer size changes the pace: 512 frames at
      // 48000 Hz last about 10.7 ms. Without a usable rate the cycle is 10 ms.
      period = std::chrono::duration_cast<Clock::duration>(
          std::chrono::duration<double>(rate > 0 ? frames / rate : 0.01));
    }
    next += period;
    // After a long stall (a blocked HAL call), go on from now instead of
    // bursting through the missed cycles.
    const Clock::time_point now = Clock::now();
    // With a 10 ms period, a deadline more than 40 ms in the past is dropped; smaller delays are
    // caught up by shorter waits.
    if (next + 4 * period < now) next = now + period;
    {
      // The wait holds only the control's mutex, so HAL calls can use the machine between cycles.
      std::unique_lock<std::mutex> wait(control->mutex);
      if (control->wake.wait_until(wait, next, [&] { return control->quit; })) return;
    }

    std::lock_guard<std::recursive_mutex> hold(mutex);
    // A stop may have come between the end of the wait and this lock. The control comparison below
    // also catches a device that was stopped and started again meanwhile.
    if (control->quit) return;
    auto found = device_io.find(device);
    if (found == device_io.end() || found->second.control != control) return;

    // Before the layouts are read, so a change that is due shapes this very cycle.
    settle_format_changes();
    const auto aggregate = aggregates.find(device);
    const bool is_aggregate = aggregate != aggregates.end();
    const AggregateSettings& described = description.aggregate;
    // A skipped cycle advances neither sample_time nor cycles. A count still at 0 is what
    // settle_format_changes looks for when it decides that an aggregate is stranded.
    if (is_aggregate && !aggregate_calls_ioprocs(aggregate->second)) continue;

    const UInt32 frames = buffer_frames(device);
    const std::vector<StreamView> in_views = stream_views(device, true);
    const std::vector<StreamView> out_views = stream_views(device, false);
    std::vector<StreamLayout> in_layout, out_layout;
    for (const StreamView& view : in_views)
      in_layout.push_back(StreamLayout{view.format.mChannelsPerFrame, frames * view.format.mBytesPerFrame});
    for (const StreamView& view : out_views)
      out_layout.push_back(StreamLayout{view.format.mChannelsPerFrame, frames * view.format.mBytesPerFrame});
    buffers.prepare(in_layout, out_layout, frames);

    // Inputs: the tap streams carry the mix of what their processes play.
    size_t tap_stream = in_views.size();
    for (size_t s = 0; s < in_views.size(); ++s) {
      std::vector<float>& data = buffers.inputs[s];
      std::fill(data.begin(), data.end(), 0.0f);
      if (in_views[s].source != StreamSource::tap) continue;
      // Noted before the tap and the permission are checked, so the layout fault finds its stream
      // even when that stream is silent.
      tap_stream = s;
      auto tap = taps.find(in_views[s].tap);
      // Without the capture permission a tap delivers zeros, and says nothing.
      if (tap == taps.end() || capture_permission() != CapturePermission::granted) continue;
      const UInt32 channels = std::max<UInt32>(1, in_views[s].format.mChannelsPerFrame);
      for (const DescribedProcess& process : description.processes) {
        if (!process.playing || !tap_covers(tap->second, process.id)) continue;
        // Samples are interleaved, so i / channels is the frame: in stereo, samples 0 and 1 share
        // frame 0. Adding sample_time carries the signal on from the previous cycle.
        for (size_t i = 0; i < data.size(); ++i)
          data[i] += process_sample(process.id, process.level, sample_time + i / channels);
      }
    }
    // Without a tap stream the fault falls on the last input; without inputs the index stays out
    // of range and the fault below leaves the input list alone.
    if (tap_stream == in_views.size() && !in_views.empty()) tap_stream = in_views.size() - 1;
    for (std::vector<float>& data : buffers.mix) std::fill(data.begin(), data.end(), 0.0f);

    // `cycles` counts finished cycles, so a limit of 3 leaves the first three as they were and
    // changes the fourth and later ones.
    const bool layout_changed = is_aggregate && described.layout_change_after_cycles &&
                                found->second.cycles >= *described.layout_change_after_cycles;

    AudioTimeStamp now_stamp{}, input_stamp{}, output_stamp{};
    now_stamp.mSampleTime = static_cast<Float64>(sample_time);
    now_stamp.mHostTime = static_cast<UInt64>(monotonic_ns());
    now_stamp.mRateScalar = 1.0;
    now_stamp.mFlags = kAudioTimeStampSampleHostTimeValid | kAudioTimeStampRateScalarValid;
    input_stamp = now_stamp;
    // Input is stamped one buffer back and output one ahead: at sample time 1024 with 512 frames
    // they read 512 and 1536. Host times stay equal.
    input_stamp.mSampleTime -= frames;
    output_stamp = now_stamp;
    output_stamp.mSampleTime += frames;

    // IDs are copied out because an IOProc may add or remove entries in procs while it runs, which
    // would break a loop over the vector itself.
    buffers.order.clear();
    for (const IoProcRecord& record : found->second.procs)
      if (record.started) buffers.order.push_back(record.id);

    bool called = false;
    for (AudioDeviceIOProcID id : buffers.order) {
      // An IOProc may have stopped or destroyed itself or its device.
      auto io = device_io.find(device);
      if (io == device_io.end() || io->second.control != control) return;
      IoProcRecord* record = io->second.proc(id);
      if (!record || !record->started) continue;

      // Both lists are filled again for each IOProc, so one proc's edits, or the fault's halved
      // byte size, do not carry over to the next.
      AudioBufferList* input = buffers.input_list.list();
      input->mNumberBuffers = static_cast<UInt32>(in_views.size());
      for (size_t s = 0; s < in_views.size(); ++s) {
        // A stream without a flag counts as on. One switched off keeps its size and channels but
        // gets a null data pointer.
        const bool on = record->input_on.empty() || s >= record->input_on.size() || record->input_on[s] != 0;
        AudioBuffer& buffer = input->mBuffers[s];
        buffer.mNumberChannels = in_layout[s].channels;
        buffer.mDataByteSize = in_layout[s].bytes;
        buffer.mData = on ? buffers.inputs[s].data() : nullptr;
      }
      AudioBufferList* output = buffers.output_list.list();
      output->mNumberBuffers = static_cast<UInt32>(out_views.size());
      for (size_t s = 0; s < out_views.size(); ++s) {
        const bool on = record->output_on.empty() || s >= record->output_on.size() || record->output_on[s] != 0;
        // Cleared per IOProc, so one that writes nothing adds silence and not what the one before
        // it left.
        std::fill(buffers.outputs[s].begin(), buffers.outputs[s].end(), 0.0f);
        AudioBuffer& buffer = output->mBuffers[s];
        buffer.mNumberChannels = out_layout[s].channels;
        buffer.mDataByteSize = out_layout[s].bytes;
        buffer.mData = on ? buffers.outputs[s].data() : nullptr;
      }
      if (layout_changed) {
        if (described.layout_change == LayoutChange::output_buffers) {
          std::fill(buffers.spare_output.begin(), buffers.spare_output.end(), 0.0f);
          // Takes the spare list entry and raises the count in one step. The mix below runs over
          // the real streams only, so nothing written here is heard.
          AudioBuffer& extra = output->mBuffers[output->mNumberBuffers++];
          extra.mNumberChannels = out_layout.empty() ? 2 : out_layout[0].channels;
          extra.mDataByteSize = out_layout.empty() ? frames * 8 : out_layout[0].bytes;
          extra.mData = buffers.spare_output.data();
        } else if (tap_stream < in_views.size()) {
          AudioBuffer& tapped = input->mBuffers[tap_stream];
          // Only the description changes, not the samples: two channels become one, any other
          // count becomes two. The remaining kind announces half the bytes, 2048 for 4096.
          if (described.layout_change == LayoutChange::tap_channels) tapped.mNumberChannels = tapped.mNumberChannels == 2 ? 1 : 2;
          else tapped.mDataByteSize /= 2;
        }
      }
      // Runs with the machine's mutex held; it is recursive, so the IOProc can make HAL calls on
      // this thread. `record` may dangle afterwards, as the proc can destroy itself.
      record->proc(device, &now_stamp, input, &input_stamp, output, &output_stamp, record->client);
      called = true;
      for (size_t s = 0; s < out_views.size(); ++s) {
        if (!output->mBuffers[s].mData) continue;
        for (size_t i = 0; i < buffers.mix[s].size(); ++i) buffers.mix[s][i] += buffers.outputs[s][i];
      }
    }

    // Looked up again, since the last IOProc may have stopped the device or changed the map.
    found = device_io.find(device);
    if (found == device_io.end() || found->second.control != control) return;
    if (called) {
      // Tap peaks are summed over streams, while the output takes its loudest stream; heard()
      // divides the second by the first.
      double tap_peak = 0;
      for (size_t s = 0; s < in_views.size(); ++s)
        if (in_views[s].source == StreamSource::tap) tap_peak += peak_of(buffers.inputs[s].data(), buffers.inputs[s].size());
      double output_peak = 0;
      for (const std::vector<float>& data : buffers.mix) output_peak = std::max<double>(output_peak, peak_of(data.data(), data.size()));
      const bool first_measure = !found->second.measured;
      found->second.tap_peak = tap_peak;
      found->second.output_peak = output_peak;
      found->second.measured = true;
      ++found->second.cycles;
      // The line written at the start showed the tapped processes muted with
      // nothing routed yet; say what they sound like once the output lands,
      // not only at the next 100 ms line.
      if (first_measure) journal_heard();
    }
    // Also advances when no IOProc was called, as on a device started without one.
    sample_time += frames;
  }
}

}  // namespace halvo_sim::detail
