// The frame of every HAL entry point: look at the description file, take the
// machine's mutex, wait out the described call latency, let a scripted fault
// answer first, record the call.
#pragma once

#include "machine.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace halvo_sim::detail {

class HalEntry {
 public:
  HalEntry(const char* function, AudioObjectID object, const AudioObjectPropertyAddress* address = nullptr)
      : machine_(Machine::instance()), function_(function), object_(object), address_(address) {
    machine_.poll_description_file();
    lock_ = std::unique_lock<std::recursive_mutex>(machine_.mutex);
    if (const unsigned latency = machine_.description.call_latency_us) {
      // On a Mac a call is a message to the audio server, and the caller
      // mostly waits for the answer: so the latency is slept, not spun, and
      // the caller's CPU is charged only what a blocking wait costs. Without
      // the mutex, so IO and other callers go on meanwhile.
      lock_.unlock();
      std::this_thread::sleep_for(std::chrono::microseconds(latency));
      lock_.lock();
    }
    machine_.settle_format_changes();
  }

  Machine& machine() { return machine_; }

  // True when a fault decides the answer: `status` then holds it. A fault
  // that only blocks returns false after its block.
  bool faulted(OSStatus& status) {
    if (machine_.broken_status != 0) {
      status = machine_.broken_status;
      return true;
    }
    const Machine::FaultOutcome outcome = machine_.match_fault(function_, object_, address_);
    if (!outcome.fired) return false;
    if (outcome.block_ms > 0) {
      // Other threads (IO, other callers) go on while this call hangs.
      lock_.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(outcome.block_ms));
      lock_.lock();
      machine_.settle_format_changes();
    }
    status = outcome.status;
    return status != 0;
  }

  // Lets IO, the journal and other callers at the machine while this call
  // waits for it to change; a changed description file is picked up here.
  void pause(std::chrono::milliseconds length) {
    lock_.unlock();
    std::this_thread::sleep_for(length);
    machine_.poll_description_file();
    lock_.lock();
    machine_.settle_format_changes();
  }

  OSStatus finish(OSStatus status, AudioDeviceIOProcID ioproc = nullptr) {
    machine_.record(function_, object_, ioproc, address_, status);
    return status;
  }

  // Joins IO threads that ended, after letting go of the mutex they need.
  ~HalEntry() {
    if (lock_.owns_lock()) lock_.unlock();
    join_all(to_join);
  }

  std::vector<std::thread> to_join;

 private:
  Machine& machine_;
  const char* function_;
  AudioObjectID object_;
  const AudioObjectPropertyAddress* address_;
  std::unique_lock<std::recursive_mutex> lock_;
};

}  // namespace halvo_sim::detail
