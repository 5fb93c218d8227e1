// The helper's liveness, judged from the schedule as the test wrote it and
// the simulated machine's `heard` lines. A stretch is judged only while every
// description since the start has been clean (see isClean): what came before
// could still hold the helper in a call, or legitimately end it.
#include "liveness.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "child_process.h"

namespace helper_schedules {
namespace {

const std::string errorPrefix = "[voice-media] browser-duck-unavailable: ";
constexpr double infinity = std::numeric_limits<double>::infinity();
// The test's clocks against the machine's: a write's timestamp and the 20 ms
// poll of the child's end.
constexpr double tolerance = 0.03;

// Nothing in it lets a correct helper fail, nor holds one of its calls for
// longer than the readiness wait.
bool isClean(const Machine& machine) {
  if (!machine.faults.empty()) return false;
  if (!machine.capturePermission.empty() && machine.capturePermission != "granted") return false;
  const Aggregate& aggregate = machine.aggregate;
  if (aggregate.aliveAfterPolls < 1 || aggregate.aliveAfterPolls > 30 || aggregate.silent ||
      aggregate.layoutChangeAfterCycles >= 0 || aggregate.extraInputStreams != 0)
    return false;
  if (machine.tapChannels != 0) return false;
  for (const Device& device : machine.devices)
    if (device.id == machine.defaultOutput && device.outputChannels == 0) return false;
  return true;
}

// A process gone from the list or vanishing: a build in flight may name it in
// its tap, which then fails, and that is a correct helper's error too.
bool dropsAProcess(const Machine& before, const Machine& after) {
  for (const Process& process : before.processes) {
    const auto now = std::find_if(after.processes.begin(), after.processes.end(),
                                  [&](const Process& other) { return other.id == process.id; });
    if (now == after.processes.end() || (now->vanishes && !process.vanishes)) return true;
  }
  return false;
}

// Whether the app responsible for the process is a browser, as the system's
// process table of the machine says: its responsible pid runs, as an app or a
// process that has not vanished, under a browser's bundle identifier.
bool playsForBrowser(const Machine& machine, const Process& process) {
  if (process.responsible <= 0 || process.responsible == process.pid) return false;
  for (const App& app : machine.apps)
    if (app.pid == process.responsible) return isBrowser(app.bundle);
  for (std::size_t index = 0; index < machine.processes.size(); ++index) {
    const Process& other = machine.processes[index];
    const int pid = other.pid ? other.pid : static_cast<int>(1000 + index);
    if (pid == process.responsible && !other.vanishes) return isBrowser(other.bundle);
  }
  return false;
}

// The browsers the helper must duck, sorted as its list is.
std::vector<unsigned> playingBrowsers(const Machine& machine) {
  std::vector<unsigned> list;
  for (const Process& process : machine.processes)
    if (process.playing && !process.vanishes && !process.bundle.empty() &&
        (isBrowser(process.bundle) || playsForBrowser(machine, process)))
      list.push_back(process.id);
  std::sort(list.begin(), list.end());
  return list;
}

double defaultRate(const Machine& machine) {
  for (const Device& device : machine.devices)
    if (device.id == machine.defaultOutput) return device.rate;
  return std::nan("");
}

double level(const Machine& machine, unsigned process) {
  for (const Process& candidate : machine.processes)
    if (candidate.id == process) return candidate.level;
  return 0;
}

// One description's time in force, in seconds since the helper started.
struct Stretch {
  double from = 0;
  double to = 0;
  const Machine* machine = nullptr;
  std::string what;
};

// As written; what a helper that ended early never met, as planned.
std::vector<Stretch> stretches(const Schedule& schedule, const RunRecord& run) {
  std::vector<Stretch> found{Stretch{0, 0, &schedule.initial, "the start"}};
  for (std::size_t index = 0; index < schedule.changes.size(); ++index) {
    const Change& step = schedule.changes[index];
    if (step.at >= schedule.stopAt) break;
    const double at = index < run.changeAt.size() && run.changeAt[index] >= 0 ? run.changeAt[index] : step.at;
    found.back().to = at;
    found.push_back(Stretch{at, 0, &step.machine, step.what});
  }
  found.back().to = run.stopApplied ? run.stopAt : schedule.stopAt;
  return found;
}

struct Heard {
  double at = 0;
  NSDictionary* levels = nil;
};

// A start on an aggregate that waits for tapped audio: the helper is held
// there until a process its tap covers plays, whatever else plays.
struct Hold {
  double from = 0;
  double to = infinity;
};

class Journal {
 public:
  Journal(NSArray* entries, double startMono) {
    for (NSUInteger index = 0; index < [entries count]; ++index) {
      NSDictionary* entry = [entries objectAtIndex:index];
      const double at = [[entry objectForKey:@"mono"] doubleValue] - startMono;
      if (index == 0) ready = at;
      NSString* event = [entry objectForKey:@"event"];
      const unsigned device = [[entry objectForKey:@"device"] unsignedIntValue];
      if ([event isEqualToString:@"heard"]) {
        heard.push_back(Heard{at, [entry objectForKey:@"levels"]});
      } else if ([event isEqualToString:@"format_changed"] && [[entry objectForKey:@"stranded"] count] > 0) {
        firstStranding = std::min(firstStranding, at);
      } else if ([event isEqualToString:@"start_waiting"]) {
        holds.push_back(Hold{at, infinity});
        holdDevices.push_back(device);
      } else if ([event isEqualToString:@"start_failed"] ||
                 ([event isEqualToString:@"hal"] && [[entry objectForKey:@"fn"] isEqualToString:@"AudioDeviceStart"])) {
        const unsigned object = [event isEqualToString:@"hal"] ? [[entry objectForKey:@"object"] unsignedIntValue] : device;
        for (std::size_t hold = 0; hold < holds.size(); ++hold)
          if (holdDevices[hold] == object && holds[hold].to == infinity) holds[hold].to = at;
      }
    }
  }

  double ready = -1;  // the helper's first HAL call: its start-up is behind it
  // A started aggregate that a format change left without IO for good.
  double firstStranding = infinity;
  std::vector<Heard> heard;
  std::vector<Hold> holds;

 private:
  std::vector<unsigned> holdDevices;
};

std::string seconds(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", value);
  return text;
}

class Liveness {
 public:
  Liveness(const Schedule& schedule, const RunRecord& run, NSArray* entries, const Slack& slack)
      : run_(run), journal_(entries, run.startMono), slack_(slack),
        stretches_(stretches(schedule, run)) {
    const auto lines = halvo_test::splitLines(run.err);
    if (!lines.empty() && lines.back().rfind(errorPrefix, 0) == 0) errorLine_ = lines.back();
    for (std::size_t index = 0; index < stretches_.size(); ++index) {
      const bool dirty = !isClean(*stretches_[index].machine) ||
                         (index > 0 && dropsAProcess(*stretches_[index - 1].machine, *stretches_[index].machine));
      if (dirty) {
        firstCause_ = stretches_[index].from;
        break;
      }
    }
    // A format change that strands a started aggregate and is undone before
    // the helper looks leaves it nothing to see: device and rate read as
    // built, and the silent IO is answered only by the callback deadline.
    // So when the switch back came before the helper's next look could have
    // read the new rate.
    if (schedule.headsetSwitchesBack())
      for (const Stretch& stretch : stretches_)
        if (stretch.what.find("switches back") != std::string::npos &&
            stretch.from < journal_.firstStranding + reloadSeconds + sliceSeconds + slack.ducking)
          firstCause_ = std::min(firstCause_, journal_.firstStranding);
  }

  void judge() {
    checkErrorEnd();
    if (journal_.ready < 0) return;
    checkDucking();
  }

  std::vector<Violation> violations;

 private:
  void fail(const char* name, const std::string& detail) {
    for (const Violation& violation : violations)
      if (violation.name == name) return;
    violations.push_back(Violation{name, detail});
  }

  bool endedByError() const { return !errorLine_.empty(); }
  // An error with a cause ends every duty: nothing is retried.
  bool excusedEnd() const { return endedByError() && firstCause_ <= run_.lastLineAt; }

  void checkErrorEnd() {
    if (!endedByError()) return;
    if (!(firstCause_ <= run_.lastLineAt))
      fail("error-only-for-a-cause", "\"" + errorLine_ + "\" at " + seconds(run_.lastLineAt) +
                                         ", and every description written until then was clean");
    // Nothing is left to do after the error line but to exit.
    if (!run_.ended)
      fail("ends-at-the-error-line", "still running " + seconds(run_.exitAt - run_.lastLineAt) + " after its error line");
    else if (run_.exitAt > run_.lastLineAt + slack_.watchdog + tolerance)
      fail("ends-at-the-error-line", "ended " + seconds(run_.exitAt - run_.lastLineAt) + " after its error line (slack " +
                                         seconds(slack_.watchdog) + ")");
  }

  void checkDucking() {
    bool ducking = false;  // a browser played in every clean stretch so far since `deadline` was set
    std::vector<unsigned> list;
    unsigned device = 0;
    double rate = 0;
    int slowestReadiness = 1;
    double deadline = infinity;
    const char* name = "";
    std::string since;
    for (std::size_t index = 0; index < stretches_.size(); ++index) {
      const Stretch& stretch = stretches_[index];
      const Machine& machine = *stretch.machine;
      if (stretch.from >= firstCause_) return;
      slowestReadiness = std::max(slowestReadiness, machine.aggregate.aliveAfterPolls);
      const std::vector<unsigned> now = playingBrowsers(machine);
      if (now.empty()) {
        ducking = false;
        continue;
      }
      const bool rebuild = ducking && (now != list || machine.defaultOutput != device || !(defaultRate(machine) == rate));
      if (!ducking || rebuild) {
        // A build in flight for the old state, one slice, a build for the new.
        const double bound = reloadSeconds + sliceSeconds + firstCycleSeconds + slack_.ducking +
                             2 * (setupSeconds + (slowestReadiness - 1) * readinessPauseSeconds);
        // Not before the helper's first call: its start-up is no part of the bound.
        const double start = std::max(stretch.from, journal_.ready);
        deadline = start + bound;
        for (const Hold& hold : journal_.holds)
          if (hold.from < deadline && hold.to > start) deadline = std::max(deadline, hold.to + bound);
        name = rebuild ? "ducks-again-after-rebuild" : "ducks-within-bound";
        since = stretch.what + " at " + seconds(stretch.from) + "; bound " + seconds(bound) + " with " +
                seconds(slack_.ducking) + " slack";
      }
      ducking = true;
      list = now;
      device = machine.defaultOutput;
      rate = defaultRate(machine);
      if (!judgeWindow(machine, list, deadline, std::min(stretch.to, firstCause_) - tolerance, name, since)) return;
    }
  }

  // False once the helper has ended: nothing later is judged.
  bool judgeWindow(const Machine& machine, const std::vector<unsigned>& list, double from, double to, const char* name,
                   const std::string& since) {
    if (from >= to) return true;
    if (run_.ended && run_.exitAt < to) {
      if (!excusedEnd())
        fail(name, "the helper ended at " + seconds(run_.exitAt) + " while browsers played (" + since + ")");
      return false;
    }
    for (const Heard& heard : journal_.heard) {
      if (heard.at < from || heard.at >= to) continue;
      for (const unsigned process : list) {
        const double expected = 0.5 * level(machine, process);
        const double level = [[heard.levels objectForKey:[NSString stringWithFormat:@"%u", process]] doubleValue];
        if (std::fabs(level - expected) > 0.005) {
          char detail[96];
          std::snprintf(detail, sizeof detail, "browser %u heard at %.3f, not %.3f, at ", process, level, expected);
          fail(name, detail + seconds(heard.at) + " (" + since + ")");
          return true;
        }
      }
    }
    return true;
  }

  const RunRecord& run_;
  const Journal journal_;
  const Slack slack_;
  const std::vector<Stretch> stretches_;
  std::string errorLine_;
  double firstCause_ = infinity;
};

}  // namespace

std::vector<Violation> livenessViolations(const Schedule& schedule, const RunRecord& run, NSArray* journal,
                                          const Slack& slack) {
  Liveness liveness(schedule, run, journal, slack);
  liveness.judge();
  return liveness.violations;
}

}  // namespace helper_schedules
