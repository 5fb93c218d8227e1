// Scripted faults and the record of every HAL call.
#include "four_char_code.h"
#include "machine.h"

#include <cstdint>
#include <cstring>

namespace halvo_sim::detail {
namespace {

// Past this many kept calls, record() drops the oldest for each new one, so memory holds the
// latest 65536 while the journal still gets a line for every call.
constexpr size_t call_record_limit = 65536;

// Null is a meaningful answer: it sends record() to its "hal" line, while the five property calls
// named here get the shorter "call" line.
const char* journal_fn(const char* function) {
  if (std::strcmp(function, "AudioObjectGetPropertyData") == 0) return "get";
  if (std::strcmp(function, "AudioObjectGetPropertyDataSize") == 0) return "size";
  if (std::strcmp(function, "AudioObjectSetPropertyData") == 0) return "set";
  if (std::strcmp(function, "AudioObjectHasProperty") == 0) return "has";
  if (std::strcmp(function, "AudioObjectIsPropertySettable") == 0) return "settable";
  return nullptr;
}

// The serial of an IOProc ID made by AudioDeviceCreateIOProcID (0x51A0000 +
// 16 × serial); anything else the caller passed reads as its plain value.
long long ioproc_serial(AudioDeviceIOProcID ioproc) {
  const auto value = reinterpret_cast<std::uintptr_t>(ioproc);
  constexpr std::uintptr_t base = 0x51A0000;
  // The comparison is strict because an offset of 0 belongs to no serial here: 0x51A0020 gives 2,
  // but 0x51A0000 and 0x51A0008 come back as their plain value.
  if (value > base && (value - base) % 16 == 0) return static_cast<long long>((value - base) / 16);
  return static_cast<long long>(value);
}

}  // namespace

// The first fault in description order that passes every filter answers, and later ones neither
// fire nor count that call. fault_matches and fault_firings are indexed like description.faults,
// so they must have an entry for each fault.
Machine::FaultOutcome Machine::match_fault(const char* call, AudioObjectID object,
                                           const AudioObjectPropertyAddress* address) {
  if (description.faults.empty()) return FaultOutcome{};
  for (size_t i = 0; i < description.faults.size(); ++i) {
    const DescribedFault& fault = description.faults[i];
    if (fault.call != call) continue;
    if (fault.object && *fault.object != object) continue;
    if (fault.object_kind && kind_of(object) != *fault.object_kind) continue;
    // A fault that names a selector or a scope cannot match a call made without an address, such
    // as AudioDeviceStart.
    if (fault.selector && (!address || address->mSelector != *fault.selector)) continue;
    if (fault.scope && (!address || address->mScope != *fault.scope)) continue;
    // Counted only once all filters pass: with after = 2 the first two matches go through and the
    // third fires.
    if (++fault_matches[i] <= fault.after) continue;
    // A used-up fault still counts matches but steps aside, so a later fault in the list can
    // answer the same call.
    if (fault.times && fault_firings[i] >= *fault.times) continue;
    ++fault_firings[i];
    ++faults_fired;
    if (journal.enabled()) {
      JsonLine line = journal.event("fault");
      line.field("index", static_cast<long long>(i)).field("call", call);
      line.field("object", static_cast<long long>(object));
      if (address) {
        line.field("selector", four_char_text(address->mSelector));
        line.field("scope", four_char_text(address->mScope));
      }
      line.field("status", static_cast<long long>(fault.status));
      line.field("block_ms", static_cast<long long>(fault.block_ms));
      line.field("firing", static_cast<long long>(fault_firings[i]));
      journal.write(line);
    }
    return FaultOutcome{true, fault.status, fault.block_ms};
  }
  return FaultOutcome{};
}

void Machine::record(const char* function, AudioObjectID object, AudioDeviceIOProcID ioproc,
                     const AudioObjectPropertyAddress* address, OSStatus status) {
  if (recording_calls) {
    if (calls.size() >= call_record_limit) calls.pop_front();
    // A call without an address is kept with selector and scope 0.
    calls.push_back(RecordedCall{function, object, ioproc, address ? address->mSelector : 0u,
                                 address ? address->mScope : 0u, status});
  }
  if (!journal.enabled()) return;
  const char* fn = journal_fn(function);
  if (!fn) {
    // Taps, aggregates and IOProcs: one line per call, refused ones too, so a
    // reader sees every teardown call even where it changed nothing.
    JsonLine line = journal.event("hal");
    line.field("fn", function).field("object", static_cast<long long>(object));
    if (ioproc) line.field("ioproc", static_cast<long long>(ioproc_serial(ioproc)));
    else line.null_field("ioproc");
    line.field("status", static_cast<long long>(status));
    journal.write(line);
    return;
  }
  // Only the property calls get here; their line carries the address in place of an IOProc.
  JsonLine line = journal.event("call");
  line.field("fn", fn).field("object", static_cast<long long>(object));
  if (address) {
    line.field("selector", four_char_text(address->mSelector));
    line.field("scope", four_char_text(address->mScope));
  }
  line.field("status", static_cast<long long>(status));
  journal.write(line);
}

}  // namespace halvo_sim::detail
