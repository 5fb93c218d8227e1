// One random schedule for halvo-voice-media on the simulated machine: the
// machine it starts on and a timeline of changes that ends in a stop
// condition. Everything follows from the seed.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace helper_schedules {

// A small deterministic generator, so a seed means the same schedule with
// every standard library.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull) {}
  std::uint64_t next();
  // In [low, high], both included.
  int between(int low, int high);
  double uniform(double low, double high);
  bool chance(double probability) { return uniform(0, 1) < probability; }
  template <typename T>
  const T& pick(const std::vector<T>& items) {
    return items[static_cast<std::size_t>(between(0, static_cast<int>(items.size()) - 1))];
  }

 private:
  std::uint64_t state_;
};

struct Device {
  unsigned id = 0;
  std::string uid;
  double rate = 48000;
  unsigned inputStreams = 0;
  unsigned outputChannels = 2;
  unsigned bufferFrames = 512;
};

struct Process {
  unsigned id = 0;
  std::string bundle;  // empty: no bundle identifier
  bool playing = false;
  double level = 0.5;
  bool vanishes = false;
  // 0: the key is left out (the pid follows its place; its own responsible).
  int pid = 0;
  int responsible = 0;
};

// A running process that is no Core Audio client (Safari, Mail).
struct App {
  int pid = 0;
  std::string bundle;
};

struct Fault {
  std::string call;
  std::string object;    // empty: any; otherwise a kind word
  std::string selector;  // empty: any
  std::string status;    // a JSON value: a number or a quoted four-character code; "0" only blocks
  int times = 1;         // 0: always
  int after = 0;
  int blockMs = 0;
};

struct Aggregate {
  int aliveAfterPolls = 1;
  bool silent = false;
  int layoutChangeAfterCycles = -1;  // -1: never
  std::string layoutChange = "output_buffers";
  int extraInputStreams = 0;
};

struct Machine {
  std::vector<Device> devices;
  unsigned defaultOutput = 0;
  std::vector<Process> processes;
  Aggregate aggregate;
  int tapChannels = 0;  // 0: derived from the device
  std::vector<Fault> faults;
  // Empty: the key is left out, and the machine grants capture.
  std::string capturePermission;  // "granted", "denied" or "undecided"
  int promptTimeoutMs = -1;       // -1: left out
  // What a device's switch to hands-free does; empty: the key is left out.
  std::string formatChangeTaps;  // "keep_format" or "follow_device"
  int formatChangeStallMs = 200;
  std::vector<App> apps;  // empty: the key is left out

  std::string json() const;
};

enum class Stop { staleNow, staleAtNextSecond, removed, sigterm, sigint };
const char* stopName(Stop stop);

struct Change {
  double at = 0;  // seconds after the helper started
  std::string what;
  Machine machine;  // the whole description from this moment on
};

struct Schedule {
  std::uint64_t seed = 0;
  Machine initial;
  std::vector<Change> changes;
  double stopAt = 0;
  Stop stop = Stop::sigterm;
  // Every process ID the schedule ever uses, with its bundle identifier: IDs
  // are never reused, so this is what each process is.
  std::map<unsigned, std::string> bundles;
  // Processes that play for another app (a WebKit GPU process), with that
  // app's bundle identifier: a browser's make them a browser's.
  std::map<unsigned, std::string> playsFor;

  std::string readable() const;
  // Whether a headset's switch to hands-free is in the timeline.
  bool headsetSwitches() const;
  // And back again to its old format.
  bool headsetSwitchesBack() const;
};

Schedule makeSchedule(std::uint64_t seed);

}  // namespace helper_schedules
