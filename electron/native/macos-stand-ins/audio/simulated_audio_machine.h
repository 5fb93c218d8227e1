// Test controls of the simulated Core Audio machine. Only tests include this;
// product code sees nothing but the platform's own CoreAudio headers.
// The machine description and the journal are documented in README.md here.
#pragma once

#include <CoreAudio/CoreAudio.h>

#include <map>
#include <string>
#include <vector>

namespace halvo_sim {

// Replaces the machine as a change of the description file would: processes,
// devices, default output, formats and faults are replaced (fault counters
// start again); taps, aggregates and IOProcs that exist stay. On a bad
// description the machine stays as it was and `error` gets the reason.
bool load_description(const std::string& json, std::string* error = nullptr);

// Stops all IO, ends every tap, aggregate and IOProc, restores the default
// machine, stops watching a description file, turns the journal off and
// clears the call record. IDs of new objects keep counting up.
void reset();

// reset(), then reads HALVO_SIM_AUDIO_MACHINE and HALVO_SIM_AUDIO_JOURNAL as a
// freshly started program does.
void reset_from_environment();

// Appends journal lines to `path` from now on (and starts the 100 ms "heard"
// lines); an empty path turns the journal off. False if the file won't open.
bool set_journal(const std::string& path);

struct LiveCounts {
  unsigned taps = 0;
  unsigned aggregates = 0;
  unsigned ioprocs = 0;
  unsigned running_ioprocs = 0;  // started and not stopped
  unsigned running_devices = 0;  // devices whose IO thread runs
};
LiveCounts live_counts();

// The level at which a process is heard now: its own level unless a tap mutes
// it, plus what running IOProcs routed of it. NaN for an unknown process.
double heard_level(AudioObjectID process);
std::map<AudioObjectID, double> heard_levels();
// True while a tap silences the process's own output path.
bool muted(AudioObjectID process);

// IO cycles in which the device called its IOProcs since its IO last started.
unsigned long long io_cycles(AudioObjectID device);

// Strings and tap descriptions the machine's property reads have handed out
// since the program started (reset() leaves these alone), and how many of
// them are not deallocated yet: after a caller let go of everything, `alive`
// is back where it was.
struct HandedOut {
  unsigned long long strings = 0;
  unsigned long long descriptions = 0;
  unsigned long long alive = 0;
};
HandedOut handed_out();

// How many times a fault of the description has fired since it was loaded.
unsigned faults_fired();

struct HalCall {
  std::string function;  // e.g. "AudioDeviceStop"
  AudioObjectID object = 0;
  AudioDeviceIOProcID ioproc = nullptr;
  AudioObjectPropertySelector selector = 0;  // property calls only
  AudioObjectPropertyScope scope = 0;
  OSStatus status = 0;
};
// Every HAL call since the last clear, oldest first (at most the last 65536).
// Nothing is recorded before the first clear, so a program that never asks
// keeps no record.
std::vector<HalCall> hal_calls();
void clear_hal_calls();

// The system calls beside the HAL that the machine answers: the
// responsibility function and proc_pidpath, counted since the last reset().
struct SystemCalls {
  unsigned responsibility = 0;
  unsigned pidpath = 0;
};
SystemCalls system_calls();

}  // namespace halvo_sim
