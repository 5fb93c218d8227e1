#include "schedule.h"

#include <algorithm>
#include <cstdio>

namespace helper_schedules {

std::uint64_t Random::next() {
  // splitmix64
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

int Random::between(int low, int high) {
  return low + static_cast<int>(next() % static_cast<std::uint64_t>(high - low + 1));
}

double Random::uniform(double low, double high) {
  return low + (high - low) * static_cast<double>(next() >> 11) / static_cast<double>(1ull << 53);
}

namespace {

// Browsers, their helpers, and look-alikes that are not browsers: another
// case, a longer name without the dot, no bundle at all.
const std::vector<std::string> browserBundles{
    "com.google.Chrome",          "com.google.Chrome.helper",         "com.google.Chrome.helper.Renderer",
    "com.apple.Safari",           "org.mozilla.firefox",              "com.brave.Browser",
    "company.thebrowser.Browser", "company.thebrowser.browser.helper", "company.thebrowser.dia",
    "com.microsoft.edgemac.helper"};
const std::vector<std::string> otherBundles{"com.apple.Music", "com.spotify.client", "com.google.Chromeish",
                                            "com.apple.safari", "org.mozilla.firefoxdeveloperedition",
                                            "us.zoom.xos", ""};

const std::vector<std::string> hardwareCalls{
    "AudioHardwareCreateProcessTap",  "AudioHardwareDestroyProcessTap", "AudioHardwareCreateAggregateDevice",
    "AudioHardwareDestroyAggregateDevice", "AudioDeviceCreateIOProcID", "AudioDeviceDestroyIOProcID",
    "AudioDeviceStart",               "AudioDeviceStop"};
const std::vector<std::string> propertyCalls{"AudioObjectGetPropertyData", "AudioObjectGetPropertyDataSize",
                                             "AudioObjectSetPropertyData"};
const std::vector<std::string> selectors{"prs#", "piro", "pbid", "dOut", "nsrt", "uid ", "tfmt",
                                         "tuid", "livn", "stm#", "sfmt", "suse", "goin"};
const std::vector<std::string> objectKinds{"", "", "system", "process", "device", "aggregate", "tap"};
const std::vector<std::string> statuses{"-50", "\"!obj\"", "\"nope\"", "\"!dev\"", "\"who?\"", "0"};
const std::vector<double> rates{44100, 48000, 48000, 96000, 32000};

// The capture permission, the clean runs and the permission check's faults
// are each drawn from a stream of their own, so the rest of every seed's
// schedule stays what it was before each was added.
constexpr std::uint64_t permissionStream = 0x5045524D;
constexpr std::uint64_t cleanRunStream = 0x434C454E;
constexpr std::uint64_t permissionCheckStream = 0x54445343;
// And so is a headset's switch to hands-free.
constexpr std::uint64_t headsetStream = 0x48465031;
// And WebKit's GPU processes, which play for Safari or Mail.
constexpr std::uint64_t webKitStream = 0x57454247;
const std::string headsetSwitchWords = "switches to hands-free";
// And its switch back (the microphone closed again), so the seeds with a
// switch keep the rest of their schedules.
constexpr std::uint64_t headsetBackStream = 0x48465032;
const std::string headsetBackWords = "switches back";

std::string number(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// Calls and selectors weighted toward what the helper really does, so most
// faults fire; teardown calls as often as set-up calls.
Fault randomFault(Random& random) {
  Fault fault;
  if (random.chance(0.55)) {
    fault.call = random.pick(hardwareCalls);
    // The create calls name object 0, which no kind matches.
    if (fault.call.find("Create") == std::string::npos && random.chance(0.3))
      fault.object = fault.call.find("Tap") != std::string::npos ? "tap" : "aggregate";
  } else {
    fault.call = random.chance(0.8) ? "AudioObjectGetPropertyData" : random.pick(propertyCalls);
    fault.selector = random.pick(selectors);
    if (random.chance(0.2)) fault.object = random.pick(objectKinds);
  }
  fault.status = random.pick(statuses);
  // Blocks short and long: long ones hold a call past the watchdog's second.
  if (fault.status == "0" || random.chance(0.25))
    fault.blockMs = random.chance(0.3) ? random.between(900, 2500) : random.between(20, 600);
  fault.times = random.chance(0.2) ? 0 : random.between(1, 3);
  fault.after = random.chance(0.5) ? 0 : random.between(1, 8);
  return fault;
}

// A refused or held teardown call: the paths a set-up fault never reaches.
Fault teardownFault(Random& random) {
  Fault fault = randomFault(random);
  fault.call = random.pick(std::vector<std::string>{"AudioDeviceStop", "AudioDeviceDestroyIOProcID",
                                                    "AudioHardwareDestroyAggregateDevice",
                                                    "AudioHardwareDestroyProcessTap"});
  fault.object.clear();
  fault.selector.clear();
  fault.after = random.chance(0.7) ? 0 : random.between(1, 2);
  return fault;
}

unsigned newProcessID(unsigned& next) { return next++; }

Process randomProcess(Random& random, unsigned& nextID) {
  Process process;
  process.id = newProcessID(nextID);
  process.bundle = random.chance(0.65) ? random.pick(browserBundles) : random.pick(otherBundles);
  process.playing = random.chance(0.6);
  process.level = random.between(1, 9) / 10.0;
  process.vanishes = random.chance(0.05);
  return process;
}

Machine randomMachine(Random& random, unsigned& nextID) {
  Machine machine;
  const int devices = random.between(1, 3);
  for (int index = 0; index < devices; ++index) {
    Device device;
    device.id = 41 + static_cast<unsigned>(index);
    device.uid = "Device" + std::to_string(device.id);
    device.rate = random.pick(rates);
    device.inputStreams = static_cast<unsigned>(random.between(0, 2));
    device.outputChannels = random.chance(0.05) ? 0u : static_cast<unsigned>(random.between(1, 2));
    device.bufferFrames = random.pick(std::vector<unsigned>{256, 512, 1024});
    machine.devices.push_back(device);
  }
  machine.defaultOutput = machine.devices[static_cast<std::size_t>(random.between(0, devices - 1))].id;
  const int processes = random.between(1, 5);
  for (int index = 0; index < processes; ++index) machine.processes.push_back(randomProcess(random, nextID));
  // Most runs should duck from the start; the rest begin idle.
  if (random.chance(0.8)) {
    Process browser = randomProcess(random, nextID);
    browser.bundle = random.pick(browserBundles);
    browser.playing = true;
    browser.vanishes = false;
    machine.processes.insert(machine.processes.begin() + random.between(0, processes), browser);
  }
  if (random.chance(0.15)) machine.aggregate.aliveAfterPolls = random.chance(0.3) ? 0 : random.between(2, 12);
  machine.aggregate.silent = random.chance(0.08);
  if (random.chance(0.1)) {
    machine.aggregate.layoutChangeAfterCycles = random.between(1, 400);
    machine.aggregate.layoutChange = random.pick(std::vector<std::string>{"output_buffers", "tap_channels", "tap_bytes"});
  }
  if (random.chance(0.04)) machine.aggregate.extraInputStreams = random.chance(0.5) ? 1 : -1;
  if (random.chance(0.03)) machine.tapChannels = 3;
  const int faults = random.chance(0.5) ? random.between(1, 3) : 0;
  for (int index = 0; index < faults; ++index) machine.faults.push_back(randomFault(random));
  if (random.chance(0.4)) machine.faults.push_back(teardownFault(random));
  return machine;
}

bool isBrowserBundle(const std::string& bundle) {
  return std::find(browserBundles.begin(), browserBundles.end(), bundle) != browserBundles.end();
}

// One change to the machine; returns what it did, in words.
std::string change(Random& random, Machine& machine, unsigned& nextID) {
  auto& processes = machine.processes;
  auto playingBrowser = [&](bool playing) {
    std::vector<std::size_t> found;
    for (std::size_t index = 0; index < processes.size(); ++index)
      if (isBrowserBundle(processes[index].bundle) && processes[index].playing == playing) found.push_back(index);
    return found;
  };
  switch (random.between(0, 13)) {
    case 0:
    case 1: {
      const auto idle = playingBrowser(false);
      if (idle.empty()) break;
      Process& process = processes[random.pick(idle)];
      process.playing = true;
      return "browser " + std::to_string(process.id) + " starts playing";
    }
    case 2:
    case 3: {
      const auto playing = playingBrowser(true);
      if (playing.empty()) break;
      Process& process = processes[random.pick(playing)];
      process.playing = false;
      return "browser " + std::to_string(process.id) + " stops";
    }
    case 4: {
      if (processes.size() >= 7) break;
      processes.insert(processes.begin() + random.between(0, static_cast<int>(processes.size())),
                       randomProcess(random, nextID));
      return "a process appears";
    }
    case 5: {
      if (processes.empty()) break;
      Process& process = processes[static_cast<std::size_t>(random.between(0, static_cast<int>(processes.size()) - 1))];
      process.vanishes = true;
      return "process " + std::to_string(process.id) + " vanishes";
    }
    case 6: {
      if (processes.empty()) break;
      const auto index = random.between(0, static_cast<int>(processes.size()) - 1);
      const unsigned id = processes[static_cast<std::size_t>(index)].id;
      processes.erase(processes.begin() + index);
      return "process " + std::to_string(id) + " leaves the list";
    }
    case 7: {
      if (processes.empty()) break;
      Process& process = processes[static_cast<std::size_t>(random.between(0, static_cast<int>(processes.size()) - 1))];
      const unsigned old = process.id;
      process.id = newProcessID(nextID);
      process.vanishes = false;
      return "process " + std::to_string(old) + " restarts as " + std::to_string(process.id);
    }
    case 8: {
      if (machine.devices.size() < 2) break;
      machine.defaultOutput = random.pick(machine.devices).id;
      return "default output is now " + std::to_string(machine.defaultOutput);
    }
    case 9: {
      Device& device = machine.devices[static_cast<std::size_t>(random.between(0, static_cast<int>(machine.devices.size()) - 1))];
      device.rate = random.pick(rates);
      return "device " + std::to_string(device.id) + " runs at " + number(device.rate);
    }
    case 10: {
      machine.faults.clear();
      const int faults = random.between(0, 2);
      for (int index = 0; index < faults; ++index) machine.faults.push_back(randomFault(random));
      if (random.chance(0.3)) machine.faults.push_back(teardownFault(random));
      return "faults replaced (" + std::to_string(faults) + ")";
    }
    case 11: {
      machine.aggregate.aliveAfterPolls = random.chance(0.5) ? 1 : (random.chance(0.2) ? 0 : random.between(2, 12));
      machine.aggregate.silent = random.chance(0.15);
      return "aggregate: alive after " + std::to_string(machine.aggregate.aliveAfterPolls) +
             (machine.aggregate.silent ? ", silent" : ", normal io");
    }
    case 12: {
      machine.aggregate.layoutChangeAfterCycles = random.chance(0.5) ? -1 : random.between(1, 200);
      return "layout change after " + std::to_string(machine.aggregate.layoutChangeAfterCycles) + " cycles";
    }
    default: {
      if (processes.empty()) break;
      Process& process = processes[static_cast<std::size_t>(random.between(0, static_cast<int>(processes.size()) - 1))];
      process.playing = !process.playing;
      return "process " + std::to_string(process.id) + (process.playing ? " plays" : " goes quiet");
    }
  }
  return "";
}

// Leaves out whatever lets a correct helper fail or holds one of its calls:
// faults, a refused or undecided capture permission, an aggregate slow to
// come alive or never, silent IO, layout changes, odd stream counts and
// formats, a default device without output.
void keepClean(Machine& machine) {
  machine.faults.clear();
  if (machine.aggregate.aliveAfterPolls < 1 || machine.aggregate.aliveAfterPolls > 4) machine.aggregate.aliveAfterPolls = 1;
  machine.aggregate.silent = false;
  machine.aggregate.layoutChangeAfterCycles = -1;
  machine.aggregate.extraInputStreams = 0;
  machine.tapChannels = 0;
  for (Device& device : machine.devices)
    if (device.outputChannels == 0) device.outputChannels = 2;
  machine.capturePermission.clear();
  machine.promptTimeoutMs = -1;
}

// A run in which a correct helper must duck whenever a browser plays: every
// description clean, long enough to outlast the ducking bound, and often a
// browser that joins while another is ducked, so the helper must rebuild.
void keepRunClean(Schedule& schedule, Random& random, unsigned& nextID) {
  keepClean(schedule.initial);
  std::vector<Change> changes;
  std::string previous = schedule.initial.json();
  for (Change step : schedule.changes) {
    keepClean(step.machine);
    const std::string described = step.machine.json();
    if (described == previous) continue;  // what it changed was left out
    previous = described;
    changes.push_back(step);
  }
  schedule.changes = changes;
  schedule.stopAt = std::max(schedule.stopAt, random.uniform(1.8, 2.8));
  if (random.chance(0.6)) {
    Process joining;
    joining.id = newProcessID(nextID);
    joining.bundle = random.pick(browserBundles);
    joining.playing = true;
    joining.level = random.between(1, 9) / 10.0;
    const double at = random.uniform(0.1, schedule.stopAt - 1.5);
    Machine machine = schedule.initial;
    for (const Change& step : schedule.changes)
      if (step.at <= at) machine = step.machine;
    machine.processes.push_back(joining);
    for (Change& step : schedule.changes)
      if (step.at > at) step.machine.processes.push_back(joining);
    schedule.changes.push_back(Change{at, "browser " + std::to_string(joining.id) + " appears and plays", machine});
    std::stable_sort(schedule.changes.begin(), schedule.changes.end(),
                     [](const Change& a, const Change& b) { return a.at < b.at; });
  }
}

// The permission check reads the tap's description and writes it back; a
// fault on either, at any build: '!hog' often, any other status, blocks, and
// a write that fails once so that the next build's would succeed.
void addPermissionCheckFault(Schedule& schedule, Random& random) {
  Fault fault;
  fault.call = random.chance(0.6) ? "AudioObjectSetPropertyData" : "AudioObjectGetPropertyData";
  fault.selector = "tdsc";
  fault.status = random.chance(0.4) ? "\"!hog\"" : random.pick(statuses);
  if (fault.status == "0" || random.chance(0.2)) fault.blockMs = random.between(20, 600);
  fault.times = random.chance(0.6) ? 1 : (random.chance(0.5) ? 0 : random.between(2, 3));
  // Every description written starts the machine's counts afresh, so a
  // fault for a later build is mostly one placed at a later change.
  fault.after = random.chance(0.7) ? 0 : random.between(1, 2);
  // From the start or from a random change on; each later description keeps
  // it, half the time alone, as other faults often end the run before it.
  const int from = random.between(-1, static_cast<int>(schedule.changes.size()) - 1);
  const bool alone = random.chance(0.5);
  auto add = [&](Machine& machine) {
    if (alone) machine.faults.clear();
    machine.faults.push_back(fault);
  };
  if (from < 0) add(schedule.initial);
  for (std::size_t index = static_cast<std::size_t>(std::max(from, 0)); index < schedule.changes.size(); ++index)
    add(schedule.changes[index].machine);
}

// The default output at a random moment (during the set-up too, as when the
// host opens the microphone as it starts the helper) drops to a hands-free
// rate in mono; its stall and what taps do are drawn with it.
void addHeadsetSwitch(Schedule& schedule) {
  Random headset(schedule.seed ^ headsetStream);
  if (!headset.chance(0.3) || schedule.stopAt <= 0) return;
  const double at = headset.chance(0.3) ? headset.uniform(0.0, 0.05)
                                        : headset.uniform(0.05, std::max(0.1, std::min(schedule.stopAt, 2.0)));
  const std::string taps = headset.chance(0.7) ? "keep_format" : "follow_device";
  const int stallMs = headset.between(120, 330);
  const double rate = headset.pick(std::vector<double>{24000, 24000, 16000, 8000});
  Machine switched = schedule.initial;
  for (const Change& step : schedule.changes)
    if (step.at <= at) switched = step.machine;
  const Device* device = nullptr;
  for (const Device& candidate : switched.devices)
    if (candidate.id == switched.defaultOutput) device = &candidate;
  if (device == nullptr || device->outputChannels == 0 || device->rate == rate) return;
  const unsigned id = device->id;
  const double oldRate = device->rate;
  const unsigned oldChannels = device->outputChannels;
  auto toHandsFree = [&](Machine& described) {
    for (Device& candidate : described.devices)
      if (candidate.id == id) {
        candidate.rate = rate;
        candidate.outputChannels = 1;
      }
  };
  auto describe = [&](Machine& described) {
    described.formatChangeTaps = taps;
    described.formatChangeStallMs = stallMs;
  };
  describe(schedule.initial);
  describe(switched);
  toHandsFree(switched);
  for (Change& step : schedule.changes) {
    describe(step.machine);
    if (step.at > at) toHandsFree(step.machine);
  }
  // Long enough after it to see the stall over and a rebuild through.
  schedule.stopAt = std::min(4.0, std::max(schedule.stopAt, at + 1.0));
  schedule.changes.push_back(Change{at, "headset " + std::to_string(id) + " " + headsetSwitchWords + ": " +
                                            number(rate) + " Hz mono, " + taps + ", stall " + std::to_string(stallMs) +
                                            " ms",
                                    switched});
  std::stable_sort(schedule.changes.begin(), schedule.changes.end(),
                   [](const Change& a, const Change& b) { return a.at < b.at; });

  // Push-to-talk: back to the old format. Half the time a quick round trip
  // with short stalls, which often falls between two of the helper's looks (a
  // quarter second apart); otherwise after the helper has seen the switch.
  Random back(schedule.seed ^ headsetBackStream);
  if (!back.chance(0.5)) return;
  const bool quick = back.chance(0.5);
  double backAt = at + stallMs / 1000.0 + back.uniform(0.3, 1.2);
  if (quick) {
    const int shortStallMs = back.between(10, 60);
    auto shortStall = [&](Machine& described) { described.formatChangeStallMs = shortStallMs; };
    shortStall(schedule.initial);
    for (Change& step : schedule.changes) {
      shortStall(step.machine);
      const std::string drawn = ", stall " + std::to_string(stallMs) + " ms";
      if (const auto where = step.what.find(drawn); where != std::string::npos)
        step.what.replace(where, drawn.size(), ", stall " + std::to_string(shortStallMs) + " ms");
    }
    backAt = at + back.uniform(0.05, 0.2);
  }
  if (backAt >= schedule.stopAt) schedule.stopAt = std::min(4.0, backAt + 1.0);
  if (backAt >= schedule.stopAt) return;
  auto toOldFormat = [&](Machine& described) {
    for (Device& candidate : described.devices)
      if (candidate.id == id) {
        candidate.rate = oldRate;
        candidate.outputChannels = oldChannels;
      }
  };
  Machine restored = schedule.initial;
  for (const Change& step : schedule.changes)
    if (step.at <= backAt) restored = step.machine;
  toOldFormat(restored);
  for (Change& step : schedule.changes)
    if (step.at > backAt) toOldFormat(step.machine);
  schedule.changes.push_back(Change{backAt, "headset " + std::to_string(id) + " " + headsetBackWords + ": " +
                                                number(oldRate) + " Hz, " + std::to_string(oldChannels) +
                                                " channel(s)",
                                    restored});
  std::stable_sort(schedule.changes.begin(), schedule.changes.end(),
                   [](const Change& a, const Change& b) { return a.at < b.at; });
}

// Safari's page in its GPU process and Mail's GPU process, beside the rest:
// the GPU process ends and comes back as a new process object, Safari quits
// under it and starts again with a new pid, either one plays or goes quiet.
// Their pids (5000 up) lie above those the other processes get by place.
struct WebKit {
  std::vector<Process> gpu;
  std::vector<App> apps;
  std::map<unsigned, std::string> playsFor;

  void addTo(Machine& machine) const {
    machine.processes.insert(machine.processes.end(), gpu.begin(), gpu.end());
    machine.apps = apps;
  }
};

void addWebKit(Schedule& schedule, unsigned& nextID) {
  Random webKit(schedule.seed ^ webKitStream);
  if (!webKit.chance(0.35)) return;
  int nextPid = 5000;
  int safariPid = 5302;
  const int mailPid = 5520;
  WebKit state;
  auto gpuProcess = [&](int responsible, bool playing) {
    Process process;
    process.id = newProcessID(nextID);
    process.bundle = "com.apple.WebKit.GPU";
    process.playing = playing;
    process.level = webKit.between(1, 9) / 10.0;
    process.pid = nextPid++;
    process.responsible = responsible;
    state.playsFor[process.id] = responsible == mailPid ? "com.apple.mail" : "com.apple.Safari";
    return process;
  };
  state.apps.push_back(App{safariPid, "com.apple.Safari"});
  state.gpu.push_back(gpuProcess(safariPid, webKit.chance(0.8)));
  if (webKit.chance(0.7)) {
    state.apps.push_back(App{mailPid, "com.apple.mail"});
    state.gpu.push_back(gpuProcess(mailPid, true));
  }

  std::vector<std::pair<double, WebKit>> states{{0.0, state}};
  std::vector<std::pair<double, std::string>> events;
  const double end = schedule.stopAt;
  double at = 0;
  const int count = webKit.between(1, 4);
  for (int index = 0; index < count && end > 0.2; ++index) {
    // Mostly after the first ducking is due, so the invariants see it.
    at += index == 0 ? webKit.uniform(0.8, 2.0) : webKit.uniform(0.1, 0.6);
    if (at >= end) break;
    auto safariGpu = [&]() -> Process* {
      for (Process& process : state.gpu)
        if (state.playsFor[process.id] == "com.apple.Safari") return &process;
      return nullptr;
    };
    auto safariApp = [&]() -> std::vector<App>::iterator {
      for (auto app = state.apps.begin(); app != state.apps.end(); ++app)
        if (app->bundle == "com.apple.Safari") return app;
      return state.apps.end();
    };
    std::string what;
    switch (webKit.between(0, 4)) {
      case 0:
        if (Process* gpu = safariGpu()) {
          what = "Safari's GPU process " + std::to_string(gpu->id) + " ends";
          state.gpu.erase(state.gpu.begin() + (gpu - state.gpu.data()));
        } else if (safariApp() != state.apps.end()) {
          state.gpu.push_back(gpuProcess(safariPid, true));
          what = "Safari's GPU process comes back as " + std::to_string(state.gpu.back().id) + " and plays";
        }
        break;
      case 1:
        if (safariApp() != state.apps.end()) {
          state.apps.erase(safariApp());
          what = "Safari quits under its GPU process";
        } else {
          safariPid = nextPid++;
          state.apps.push_back(App{safariPid, "com.apple.Safari"});
          what = "Safari starts again as pid " + std::to_string(safariPid);
        }
        break;
      case 2:
      case 3:
        if (Process* gpu = safariGpu()) {
          gpu->playing = !gpu->playing;
          what = "Safari's page " + std::string(gpu->playing ? "plays" : "goes quiet");
        }
        break;
      default:
        for (Process& process : state.gpu)
          if (state.playsFor[process.id] == "com.apple.mail") {
            process.playing = !process.playing;
            what = "Mail's GPU process " + std::string(process.playing ? "plays" : "goes quiet");
          }
        break;
    }
    if (what.empty()) continue;
    states.emplace_back(at, state);
    events.emplace_back(at, what);
  }

  auto stateAt = [&](double moment) {
    const WebKit* current = &states.front().second;
    for (const auto& [from, described] : states)
      if (from <= moment) current = &described;
    return *current;
  };
  for (Change& step : schedule.changes) stateAt(step.at).addTo(step.machine);
  states.front().second.addTo(schedule.initial);
  // Each event's machine: the one in effect then, with its WebKit part replaced.
  std::vector<Change> added;
  for (std::size_t index = 0; index < events.size(); ++index) {
    const double moment = events[index].first;
    Machine machine = schedule.initial;
    for (const Change& step : schedule.changes)
      if (step.at <= moment) machine = step.machine;
    std::vector<Process> kept;
    for (const Process& process : machine.processes)
      if (!state.playsFor.count(process.id)) kept.push_back(process);
    machine.processes = kept;
    states[index + 1].second.addTo(machine);
    added.push_back(Change{moment, events[index].second, machine});
  }
  schedule.changes.insert(schedule.changes.end(), added.begin(), added.end());
  std::stable_sort(schedule.changes.begin(), schedule.changes.end(),
                   [](const Change& a, const Change& b) { return a.at < b.at; });
  schedule.playsFor = state.playsFor;
}

}  // namespace

bool Schedule::headsetSwitches() const {
  for (const Change& step : changes)
    if (step.what.find(headsetSwitchWords) != std::string::npos) return true;
  return false;
}

bool Schedule::headsetSwitchesBack() const {
  for (const Change& step : changes)
    if (step.what.find(headsetBackWords) != std::string::npos) return true;
  return false;
}

const char* stopName(Stop stop) {
  switch (stop) {
    case Stop::staleNow: return "heartbeat made stale";
    case Stop::staleAtNextSecond: return "heartbeat aged to turn stale at the next whole second";
    case Stop::removed: return "heartbeat removed";
    case Stop::sigterm: return "SIGTERM";
    case Stop::sigint: return "SIGINT";
  }
  return "?";
}

std::string Machine::json() const {
  std::string text = "{\"devices\":[";
  for (std::size_t index = 0; index < devices.size(); ++index) {
    const Device& device = devices[index];
    if (index) text += ",";
    text += "{\"id\":" + std::to_string(device.id) + ",\"uid\":" + quoted(device.uid) +
            ",\"rate\":" + number(device.rate) + ",\"input_streams\":" + std::to_string(device.inputStreams) +
            ",\"output_channels\":" + std::to_string(device.outputChannels) +
            ",\"buffer_frames\":" + std::to_string(device.bufferFrames) + "}";
  }
  text += "],\"default_output\":" + std::to_string(defaultOutput) + ",\"processes\":[";
  for (std::size_t index = 0; index < processes.size(); ++index) {
    const Process& process = processes[index];
    if (index) text += ",";
    text += "{\"id\":" + std::to_string(process.id);
    if (process.pid) text += ",\"pid\":" + std::to_string(process.pid);
    if (process.responsible) text += ",\"responsible\":" + std::to_string(process.responsible);
    text += ",\"bundle\":" + (process.bundle.empty() ? std::string("null") : quoted(process.bundle)) +
            ",\"playing\":" + (process.playing ? "true" : "false") + ",\"level\":" + number(process.level) +
            ",\"vanishes\":" + (process.vanishes ? "true" : "false") + "}";
  }
  text += "],\"aggregate\":{\"alive_after_polls\":" + std::to_string(aggregate.aliveAfterPolls) +
          ",\"io\":" + (aggregate.silent ? "\"silent\"" : "\"normal\"") +
          ",\"extra_input_streams\":" + std::to_string(aggregate.extraInputStreams);
  if (aggregate.layoutChangeAfterCycles >= 0)
    text += ",\"layout_change_after_cycles\":" + std::to_string(aggregate.layoutChangeAfterCycles) +
            ",\"layout_change\":" + quoted(aggregate.layoutChange);
  text += "}";
  if (tapChannels) text += ",\"tap_format\":{\"channels\":" + std::to_string(tapChannels) + "}";
  if (!capturePermission.empty()) text += ",\"capture_permission\":" + quoted(capturePermission);
  if (promptTimeoutMs >= 0) text += ",\"prompt_timeout_ms\":" + std::to_string(promptTimeoutMs);
  if (!formatChangeTaps.empty())
    text += ",\"format_change\":{\"stall_ms\":" + std::to_string(formatChangeStallMs) + ",\"taps\":" +
            quoted(formatChangeTaps) + "}";
  if (!apps.empty()) {
    text += ",\"apps\":[";
    for (std::size_t index = 0; index < apps.size(); ++index)
      text += std::string(index ? "," : "") + "{\"pid\":" + std::to_string(apps[index].pid) +
              ",\"bundle\":" + quoted(apps[index].bundle) + "}";
    text += "]";
  }
  text += ",\"faults\":[";
  for (std::size_t index = 0; index < faults.size(); ++index) {
    const Fault& fault = faults[index];
    if (index) text += ",";
    text += "{\"call\":" + quoted(fault.call);
    if (!fault.object.empty()) text += ",\"object\":" + quoted(fault.object);
    if (!fault.selector.empty()) text += ",\"selector\":" + quoted(fault.selector);
    text += ",\"status\":" + fault.status;
    text += ",\"times\":" + (fault.times == 0 ? std::string("\"always\"") : std::to_string(fault.times));
    text += ",\"after\":" + std::to_string(fault.after);
    if (fault.blockMs) text += ",\"block_ms\":" + std::to_string(fault.blockMs);
    text += "}";
  }
  return text + "]}";
}

Schedule makeSchedule(std::uint64_t seed) {
  Random random(seed);
  Schedule schedule;
  schedule.seed = seed;
  // Below the IDs the machine hands out (200 up) and above the devices'.
  unsigned nextID = 60;
  schedule.initial = randomMachine(random, nextID);

  Machine machine = schedule.initial;
  const int changes = random.between(0, 8);
  double at = 0;
  for (int index = 0; index < changes; ++index) {
    at += random.chance(0.3) ? random.uniform(0.02, 0.15) : random.uniform(0.1, 0.7);
    std::string what = change(random, machine, nextID);
    if (what.empty()) continue;
    schedule.changes.push_back(Change{at, what, machine});
    // A browser that plays only for a moment: it may stop while the build
    // waits for the aggregate, so the start waits for tapped audio.
    if (what.find("starts playing") != std::string::npos && random.chance(0.35)) {
      for (Process& process : machine.processes)
        if (isBrowserBundle(process.bundle)) process.playing = false;
      at += random.uniform(0.01, 0.3);
      schedule.changes.push_back(Change{at, "every browser stops", machine});
    }
  }
  // Refused, or undecided with a prompt that is answered (either way) at a
  // random moment or never, and times out after a random wait.
  Random permission(seed ^ permissionStream);
  if (permission.chance(0.35)) {
    const std::string state = permission.pick(std::vector<std::string>{"granted", "denied", "undecided", "undecided"});
    const int timeoutMs = state == "undecided" ? permission.between(100, 2500) : -1;
    auto setPermission = [&](Machine& described, const std::string& value) {
      described.capturePermission = value;
      described.promptTimeoutMs = timeoutMs;
    };
    setPermission(schedule.initial, state);
    for (Change& step : schedule.changes) setPermission(step.machine, state);
    if (state == "undecided" && permission.chance(0.7)) {
      const double answerAt = permission.uniform(0.05, 3.0);
      const std::string answer = permission.chance(0.5) ? "granted" : "denied";
      Machine answered = schedule.initial;
      for (const Change& step : schedule.changes)
        if (step.at <= answerAt) answered = step.machine;
      setPermission(answered, answer);
      for (Change& step : schedule.changes)
        if (step.at > answerAt) setPermission(step.machine, answer);
      schedule.changes.push_back(Change{answerAt, "the prompt is answered: " + answer, answered});
      std::stable_sort(schedule.changes.begin(), schedule.changes.end(),
                       [](const Change& a, const Change& b) { return a.at < b.at; });
    }
  }
  schedule.stop = static_cast<Stop>(random.between(0, 4));
  if (random.chance(0.05)) {
    schedule.stopAt = 0;  // stale or gone before the helper looks
  } else if (!schedule.changes.empty() && random.chance(0.4)) {
    // Just after a change, so the stop lands in the teardown or build it causes.
    schedule.stopAt = random.pick(schedule.changes).at + random.uniform(0.0, 0.4);
  } else {
    schedule.stopAt = random.uniform(0.1, std::max(1.5, at + 0.8));
  }
  schedule.stopAt = std::min(schedule.stopAt, 4.0);
  while (!schedule.changes.empty() && schedule.changes.back().at >= schedule.stopAt) schedule.changes.pop_back();
  Random clean(seed ^ cleanRunStream);
  if (clean.chance(0.35)) {
    keepRunClean(schedule, clean, nextID);
  } else {
    Random check(seed ^ permissionCheckStream);
    if (check.chance(0.3)) addPermissionCheckFault(schedule, check);
  }
  addHeadsetSwitch(schedule);
  addWebKit(schedule, nextID);
  for (const Process& process : schedule.initial.processes) schedule.bundles[process.id] = process.bundle;
  for (const Change& step : schedule.changes)
    for (const Process& process : step.machine.processes) schedule.bundles[process.id] = process.bundle;
  return schedule;
}

std::string Schedule::readable() const {
  std::string text = "machine at start: " + initial.json() + "\n";
  for (const Change& step : changes) {
    char at[32];
    std::snprintf(at, sizeof at, "%.3f", step.at);
    text += std::string("  at ") + at + " s: " + step.what + "\n    " + step.machine.json() + "\n";
  }
  char at[32];
  std::snprintf(at, sizeof at, "%.3f", stopAt);
  text += std::string("  at ") + at + " s: stop: " + stopName(stop) + "\n";
  return text;
}

}  // namespace helper_schedules
