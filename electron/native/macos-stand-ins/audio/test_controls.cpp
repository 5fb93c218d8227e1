// The in-process controls of simulated_audio_machine.h.
#include "handed_out.h"
#include "machine.h"

#include <cmath>
#include <limits>

namespace halvo_sim {

using detail::Machine;

bool load_description(const std::string& json, std::string* error) {
  Machine& machine = Machine::instance();
  std::string reason;
  try {
    // Parsing finishes before install starts, so a description that fails to parse never reaches
    // the machine. A parse failure arrives as an exception and an install failure as a returned
    // text; both end up in `reason`.
    reason = machine.install(parse_description(json), "api");
  } catch (const std::exception& failure) {
    reason = failure.what();
  }
  // Written on success too, which clears a reason left from an earlier call.
  if (error) *error = reason;
  return reason.empty();
}

namespace {

void reset_machine(bool from_environment) {
  Machine& machine = Machine::instance();
  std::vector<std::thread> to_join;
  {
    std::lock_guard<std::recursive_mutex> hold(machine.mutex);
    machine.destroy_everything(to_join);
    machine.stop_watching();
    machine.enable_journal("");
    machine.calls.clear();
    machine.forget_permission();
    machine.system_calls = SystemCalls{};
    if (from_environment) machine.load_from_environment();
    else machine.install(default_machine(), "default");
  }
  detail::join_all(to_join);
}

}  // namespace

void reset() { reset_machine(false); }

void reset_from_environment() { reset_machine(true); }

bool set_journal(const std::string& path) { return Machine::instance().enable_journal(path); }

LiveCounts live_counts() {
  Machine& machine = Machine::instance();
  std::lock_guard<std::recursive_mutex> hold(machine.mutex);
  return machine.live_counts();
}

double heard_level(AudioObjectID process) {
  Machine& machine = Machine::instance();
  std::lock_guard<std::recursive_mutex> hold(machine.mutex);
  const DescribedProcess* described = machine.description.process(process);
  // 0 is a real level, that of a silenced process, so an unknown one needs NaN. Test for it with
  // std::isnan, since NaN equals nothing.
  return described ? machine.heard(*described) : std::numeric_limits<double>::quiet_NaN();
}

std::map<AudioObjectID, double> heard_levels() {
  Machine& machine = Machine::instance();
  // Held across the whole loop, so all levels belong to one moment; separate heard_level calls
  // could straddle a change.
  std::lock_guard<std::recursive_mutex> hold(machine.mutex);
  std::map<AudioObjectID, double> levels;
  for (const DescribedProcess& process : machine.description.processes) levels[process.id] = machine.heard(process);
  return levels;
}

bool muted(AudioObjectID process) {
  Machine& machine = Machine::instance();
  std::lock_guard<std::recursive_mutex> hold(machine.mutex);
  return machine.muted(process);
}

unsigned long long io_cycles(AudioObjectID device) {
  Machine& machine = Machine::instance();
  std::lock_guard<std::recursive_mutex> hold(machine.mutex);
  auto io = machine.device_io.find(device);
  // An unknown device and one without an IO entry both give 0.
  return io == machine.device_io.end() ? 0 : io->second.cycles;
}

HandedOut handed_out() { return detail::handed_out_counts(); }

unsigned faults_fired() {
  Machine& machine = Machine::instance();
  std::lock_guard<std::recursive_mutex> hold(machine.mutex);
  return machine.faults_fired;
}

std::vector<HalCall> hal_calls() {
  Machine& machine = Machine::instance();
  std::lock_guard<std::recursive_mutex> hold(machine.mutex);
  // The caller gets a copy, which later calls and clears do not touch.
  std::vector<HalCall> calls;
  calls.reserve(machine.calls.size());
  for (const Machine::RecordedCall& call : machine.calls)
    calls.push_back(HalCall{call.function, call.object, call.ioproc, call.selector, call.scope, call.status});
  return calls;
}

void clear_hal_calls() {
  Machine& machine = Machine::instance();
  std::lock_guard<std::recursive_mutex> hold(machine.mutex);
  machine.calls.clear();
  // Recording starts here, so a test clears first, then runs the code under test, then reads
  // hal_calls.
  machine.recording_calls = true;
}

SystemCalls system_calls() {
  Machine& machine = Machine::instance();
  std::lock_guard<std::recursive_mutex> hold(machine.mutex);
  return machine.system_calls;
}

}  // namespace halvo_sim
