// A device whose nominal rate or output channels change under running IO, as
// a Bluetooth headset does when a microphone opens and it switches to its
// hands-free profile (48 kHz stereo to 24, 16 or 8 kHz mono). Core Audio stops
// the device's IO across the change; the device reads its new rate and
// channels as the IO comes back. An aggregate that had been started but had
// not yet run a cycle never runs one, and nothing says so.
#include "json_line.h"
#include "machine.h"

#include <cmath>

namespace halvo_sim::detail {
namespace {

bool same_rate(Float64 a, Float64 b) { return a == b || (std::isnan(a) && std::isnan(b)); }

bool same_format(const DescribedDevice& device, Float64 rate, UInt32 output_channels) {
  return same_rate(device.rate, rate) && device.output_channels == output_channels;
}

// The channels a tap on this device is made with (see hal_tap_functions.mm).
UInt32 tap_channels(const TapObject& tap, const DescribedDevice& device) {
  if (tap.mono) return 1;
  if (tap.mixdown) return 2;
  return device.output_channels;
}

DescribedDevice* device_entry(MachineDescription& description, AudioObjectID id) {
  for (DescribedDevice& device : description.devices)
    if (device.id == id) return &device;
  return nullptr;
}

}  // namespace

void Machine::begin_format_changes(const std::vector<DescribedDevice>& before) {
  const FormatChange& rule = description.format_change;
  for (const DescribedDevice& old : before) {
    DescribedDevice* now = device_entry(description, old.id);
    auto pending = pending_formats.find(old.id);
    if (now == nullptr || now->uid != old.uid) {
      if (pending != pending_formats.end()) pending_formats.erase(pending);
      continue;
    }
    const Float64 rate = now->rate;
    const UInt32 channels = now->output_channels;
    // Until the stall is over the device reads what it read before.
    now->rate = old.rate;
    now->output_channels = old.output_channels;
    if (pending != pending_formats.end()) {
      if (same_format(old, rate, channels)) pending_formats.erase(pending);
      else pending->second = PendingFormat{rate, channels, pending->second.due_ns};
      continue;
    }
    if (same_format(old, rate, channels)) continue;

    std::vector<UInt32> stalled;
    for (const auto& [id, aggregate] : aggregates) {
      if (aggregate.main_uid != old.uid) continue;
      stalled.push_back(id);
      // Nothing is routed while the device is stopped.
      auto io = device_io.find(id);
      if (io != device_io.end()) io->second.measured = false;
    }
    // With no aggregate on it there is no IO of ours to stop: in effect at once.
    const long long stall_ns = stalled.empty() ? 0 : rule.stall_ms * 1000000LL;
    pending_formats[old.id] = PendingFormat{rate, channels, monotonic_ns() + stall_ns};
    if (journal.enabled()) {
      JsonLine line = journal.event("format_change");
      line.field("device", static_cast<long long>(old.id)).field("rate", rate);
      line.field("output_channels", static_cast<long long>(channels));
      line.field("stall_ms", static_cast<long long>(rule.stall_ms));
      line.field("taps", rule.taps_follow_device ? "follow_device" : "keep_format");
      line.numbers("aggregates", stalled);
      journal.write(line);
    }
  }
  if (pending_formats.empty()) return;
  // A change without a stall is in effect at once.
  settle_format_changes();
  journal_heard();
}

void Machine::settle_format_changes() {
  if (pending_formats.empty()) return;
  const long long now_ns = monotonic_ns();
  for (auto pending = pending_formats.begin(); pending != pending_formats.end();) {
    DescribedDevice* device = device_entry(description, pending->first);
    if (now_ns < pending->second.due_ns || device == nullptr) {
      ++pending;
      continue;
    }
    device->rate = pending->second.rate;
    device->output_channels = pending->second.output_channels;
    pending = pending_formats.erase(pending);

    for (auto& [id, tap] : taps) {
      if (tap.device_uid != device->uid) continue;
      if (description.format_change.taps_follow_device) tap.format = tap_format_for(*device, tap_channels(tap, *device));
      else tap.format_kept = true;
    }
    std::vector<UInt32> stranded;
    for (auto& [id, aggregate] : aggregates) {
      if (aggregate.main_uid != device->uid || aggregate.stranded) continue;
      auto io = device_io.find(id);
      if (io == device_io.end()) continue;
      bool started = false;
      for (const IoProcRecord& record : io->second.procs) started = started || record.started;
      if (started && io->second.cycles == 0) {
        aggregate.stranded = true;
        stranded.push_back(id);
      }
    }
    if (journal.enabled()) {
      JsonLine line = journal.event("format_changed");
      line.field("device", static_cast<long long>(device->id)).field("rate", device->rate);
      line.field("output_channels", static_cast<long long>(device->output_channels));
      line.numbers("stranded", stranded);
      journal.write(line);
    }
  }
}

bool Machine::aggregate_calls_ioprocs(const AggregateObject& aggregate) const {
  if (description.aggregate.io_silent || aggregate.stranded) return false;
  const DescribedDevice* main = main_sub_device(aggregate);
  return main == nullptr || !pending_formats.count(main->id);
}

}  // namespace halvo_sim::detail
