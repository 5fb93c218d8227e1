// What is heard: each process's own output unless a tap mutes it, plus what
// running IOProcs routed of it, measured from the last IO cycle.
#include "handed_out.h"
#include "json_line.h"
#include "machine.h"

namespace halvo_sim::detail {

// One running aggregate that carries the tap is enough. What counts is that its IO is started, not
// that a cycle has run yet.
bool Machine::tap_being_read(AudioObjectID tap) const {
  for (const auto& [id, aggregate] : aggregates) {
    bool carries = false;
    for (AudioObjectID member : aggregate.taps) carries = carries || member == tap;
    if (!carries) continue;
    auto io = device_io.find(id);
    if (io != device_io.end() && io->second.running()) return true;
  }
  return false;
}

// One covering tap is enough to mute. Mute 1 holds for as long as the tap exists; mute 2 holds
// only while a running aggregate carries the tap, so the process is heard again once that IO
// stops.
bool Machine::muted(AudioObjectID process) const {
  for (const auto& [id, tap] : taps) {
    if (!tap_covers(tap, process)) continue;
    if (tap.mute == 1) return true;
    if (tap.mute == 2 && tap_being_read(id)) return true;
  }
  return false;
}

double Machine::heard(const DescribedProcess& process) const {
  if (!process.playing) return 0;
  double level = muted(process.id) ? 0 : process.level;
  for (const auto& [id, aggregate] : aggregates) {
    auto io = device_io.find(id);
    if (io == device_io.end() || !io->second.running() || !io->second.measured) continue;
    // With nothing captured there is no gain to work out, and the division below would be by zero.
    if (io->second.tap_peak <= 0) continue;
    // The gain the IOProcs applied, judged from peaks. With a process level of 0.5, a tap peak of
    // 0.5 and an output peak of 0.25 the ratio is 0.5, so the process gains 0.25: heard at 0.25 if
    // muted, 0.75 if not.
    const double ratio = io->second.output_peak / io->second.tap_peak;
    // A process covered by two taps of one aggregate is added twice, which fits tap_peak being a
    // sum over the tap streams.
    for (AudioObjectID member : aggregate.taps) {
      auto tap = taps.find(member);
      if (tap != taps.end() && tap_covers(tap->second, process.id)) level += process.level * ratio;
    }
  }
  return level;
}

LiveCounts Machine::live_counts() const {
  LiveCounts counts;
  counts.taps = static_cast<unsigned>(taps.size());
  counts.aggregates = static_cast<unsigned>(aggregates.size());
  for (const auto& [id, io] : device_io) {
    counts.ioprocs += static_cast<unsigned>(io.procs.size());
    for (const IoProcRecord& record : io.procs) counts.running_ioprocs += record.started ? 1 : 0;
    counts.running_devices += io.control ? 1 : 0;
  }
  return counts;
}

// Reads taps, aggregates and IO state together, so the caller must hold the machine's mutex, as
// the HAL entry points and the IO thread do.
void Machine::journal_heard() {
  if (!journal.enabled()) return;
  std::string levels = "{";
  std::vector<UInt32> silenced;
  for (const DescribedProcess& process : description.processes) {
    if (levels.size() > 1) levels += ',';
    levels += json_quoted(std::to_string(process.id)) + ":" + json_number(heard(process));
    if (muted(process.id)) silenced.push_back(process.id);
  }
  levels += "}";
  const LiveCounts counts = live_counts();
  JsonLine live;
  live.field("taps", counts.taps).field("aggregates", counts.aggregates).field("ioprocs", counts.ioprocs);
  live.field("running_ioprocs", counts.running_ioprocs);
  const HandedOut handed = handed_out_counts();
  JsonLine out;
  out.field("strings", static_cast<long long>(handed.strings));
  out.field("descriptions", static_cast<long long>(handed.descriptions));
  out.field("alive", static_cast<long long>(handed.alive));
  JsonLine line = journal.event("heard");
  line.raw_field("levels", levels).numbers("muted", silenced).raw_field("live", live.object());
  line.raw_field("handed_out", out.object());
  journal.write(line);
}

}  // namespace halvo_sim::detail
