// Every invariant of a helper run but the liveness ones (liveness.mm); each
// has a short name that a failure prints.
#include "invariants.h"

#import <Foundation/Foundation.h>

#include <map>
#include <set>

#include "child_process.h"
#include "journal.h"
#include "liveness.h"

namespace helper_schedules {
namespace {

const std::string prefix = "[voice-media] browser-duck-";
const std::string startedLine = prefix + "started";
const std::string restoredLine = prefix + "restored";
const std::string errorPrefix = prefix + "unavailable: ";

// Reads `text` from `at` on: literal pieces as they stand, '#' as one or more
// digits, '4' as exactly four digits. True when the whole text matches.
bool matchesForm(const std::string& text, const std::string& form) {
  std::size_t at = 0;
  auto digits = [&]() {
    std::size_t count = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at, ++count;
    return count;
  };
  for (const char piece : form) {
    if (piece == '#') {
      if (digits() == 0) return false;
    } else if (piece == '4') {
      if (digits() != 4) return false;
    } else if (at >= text.size() || text[at++] != piece) {
      return false;
    }
  }
  return at == text.size();
}

const std::string healthForm = "[voice-media] browser-duck-callbacks=# running=# input-peak=#.4 gain=0.5";

bool isSignedDecimal(const std::string& text) {
  return matchesForm(text, "#") || (!text.empty() && text[0] == '-' && matchesForm(text.substr(1), "#"));
}

const std::set<std::string> reasonWords{"unsupported-output-format", "aggregate-not-ready", "unexpected-tap-streams",
                                        "unsupported-aggregate-format", "invalid-stream-usage",
                                        "output-layout-changed", "no-audio-callbacks",
                                        "audio-capture-not-permitted"};

class Verdict {
 public:
  explicit Verdict(Judgement& judgement) : judgement_(judgement) {}
  void fail(const char* name, const std::string& detail) {
    // One report per invariant: the first breach says enough.
    for (const Violation& violation : judgement_.violations)
      if (violation.name == name) return;
    judgement_.violations.push_back(Violation{name, detail});
  }

 private:
  Judgement& judgement_;
};

std::string text(id value) {
  if (value == nil || value == [NSNull null]) return "";
  return [[value description] UTF8String];
}
unsigned number(NSDictionary* entry, NSString* key) {
  id value = [entry objectForKey:key];
  if (value == nil || value == [NSNull null]) return 0;
  return [value unsignedIntValue];
}
long long signedNumber(NSDictionary* entry, NSString* key) {
  id value = [entry objectForKey:key];
  if (value == nil || value == [NSNull null]) return 0;
  return [value longLongValue];
}

enum class End { restored, error, watchdog, other };

// A headset's switch to hands-free turns the output mono with its rate: a
// rebuild, never the layout error, unless the machine scripted a layout change.
void checkHeadsetSwitch(const Schedule& schedule, const RunRecord& run, Verdict& verdict) {
  if (!schedule.headsetSwitches()) return;
  bool scripted = schedule.initial.aggregate.layoutChangeAfterCycles >= 0;
  for (const Change& step : schedule.changes) scripted = scripted || step.machine.aggregate.layoutChangeAfterCycles >= 0;
  if (!scripted && run.err.find("output-layout-changed") != std::string::npos)
    verdict.fail("headset-switch-rebuilds", "output-layout-changed after the switch");
}

End checkOutput(const RunRecord& run, Verdict& verdict) {
  if (!run.exited) {
    verdict.fail("exit-status-0-or-1", run.signal ? "ended by signal " + std::to_string(run.signal) : "still running");
    return End::other;
  }
  if (run.status != 0 && run.status != 1) verdict.fail("exit-status-0-or-1", "status " + std::to_string(run.status));
  if (!run.err.empty() && run.err.back() != '\n') verdict.fail("own-lines-only", "the last line has no newline");

  const auto lines = halvo_test::splitLines(run.err);
  bool inPeriod = false;
  bool healthSeen = false;
  int finals = 0;
  for (std::size_t index = 0; index < lines.size(); ++index) {
    const std::string& line = lines[index];
    if (finals > 0) verdict.fail("nothing-after-the-last-line", "after the final line: " + line);
    if (line == startedLine) {
      inPeriod = true;
      healthSeen = false;
    } else if (matchesForm(line, healthForm)) {
      if (!inPeriod) verdict.fail("health-once-inside-a-period", "health line before any started line");
      if (healthSeen) verdict.fail("health-once-inside-a-period", "second health line in one period");
      healthSeen = true;
    } else if (line == restoredLine) {
      ++finals;
    } else if (line.rfind(errorPrefix, 0) == 0) {
      ++finals;
      const std::string reason = line.substr(errorPrefix.size());
      if (!isSignedDecimal(reason) && !reasonWords.count(reason))
        verdict.fail("error-reason-form", "reason \"" + reason + "\"");
    } else {
      verdict.fail("own-lines-only", "line \"" + line + "\"");
    }
  }
  const std::string last = lines.empty() ? "" : lines.back();
  if (run.status == 1) {
    if (last.rfind(errorPrefix, 0) != 0) verdict.fail("last-line-matches-status", "status 1, last line \"" + last + "\"");
    return End::error;
  }
  if (run.status == 0) {
    if (last == restoredLine) return End::restored;
    if (last.rfind(errorPrefix, 0) == 0) verdict.fail("last-line-matches-status", "status 0 after an error line");
    return End::watchdog;
  }
  return End::other;
}

void checkTiming(const RunRecord& run, End end, double slack, Verdict& verdict) {
  if (!run.ended) {
    verdict.fail("ends-within-watchdog-bound", "still running " + std::to_string(watchdogBoundSeconds + slack) +
                                                   " s after the stop condition");
    return;
  }
  // Clocks of two processes and the 20 ms poll of the child's end.
  constexpr double tolerance = 0.05;
  if (run.stopApplied && run.exitAt > run.stopAt + watchdogBoundSeconds + slack) {
    verdict.fail("ends-within-watchdog-bound", "ended " + std::to_string(run.exitAt - run.stopAt) +
                                                   " s after the stop condition (bound " +
                                                   std::to_string(watchdogBoundSeconds) + " s + slack " +
                                                   std::to_string(slack) + " s)");
  }
  // Status 0 needs the stop condition; the watchdog needs a whole second more.
  if (end == End::restored && (!run.stopApplied || run.exitAt < run.stopAt - tolerance))
    verdict.fail("orderly-end-only-after-stop", "restored before the stop condition");
  if (end == End::watchdog) {
    if (!run.stopApplied || run.exitAt < run.stopAt + 1.0 - tolerance)
      verdict.fail("watchdog-exit-prints-nothing-more",
                   "status 0 without a final line, " + std::to_string(run.exitAt - run.stopAt) +
                       " s after the stop condition");
  }
}

// The Core Audio objects as the journal shows them, and the helper's calls on
// them, checked line by line.
class ObjectLedger {
 public:
  ObjectLedger(const Schedule& schedule, Verdict& verdict)
      : schedule_(schedule), verdict_(verdict), captureRefused_(schedule.initial.capturePermission == "denied") {}

  void read(NSArray* journal, Judgement& judgement) {
    for (NSUInteger index = 0; index < [journal count]; ++index) {
      NSDictionary* entry = [journal objectAtIndex:index];
      const std::string event = text([entry objectForKey:@"event"]);
      if (event == "hal" || event == "call") lastCallMono_ = [[entry objectForKey:@"mono"] doubleValue];
      if (event == "fault") ++judgement.faultsFired;
      else if (event == "create_tap") createTap(entry);
      else if (event == "destroy_tap") destroyTap(number(entry, @"tap"));
      else if (event == "create_aggregate") createAggregate(entry);
      else if (event == "destroy_aggregate") destroyAggregate(number(entry, @"aggregate"));
      else if (event == "create_ioproc") ioprocs_[number(entry, @"ioproc")] = IoProc{number(entry, @"device")};
      else if (event == "destroy_ioproc") destroyIoProc(number(entry, @"ioproc"));
      else if (event == "start") startOrStop(entry, true);
      else if (event == "stop") startOrStop(entry, false);
      else if (event == "hal") call(entry);
      else if (event == "call") propertyCall(entry);
      else if (event == "heard") heard(entry);
      else if (event == "permission_answered") captureRefused_ = text([entry objectForKey:@"permission"]) == "denied";
    }
  }

  // The final line reports a finished teardown: no HAL call comes after it.
  void checkFinalLineLast(double lastLineMono) {
    if (lastCallMono_ > lastLineMono)
      fail("final-line-after-teardown", "a HAL call " + std::to_string(lastCallMono_ - lastLineMono) +
                                            " s after the final line was read");
  }

  // After an orderly end or an error: whatever is still alive must be one a
  // refused destroy call left, and nobody muted unless such a leftover runs.
  void checkNothingLeft() {
    bool excused = false;
    for (const auto& [id, tap] : taps_) {
      if (!tap.alive) continue;
      if (tap.refused) excused = true;
      else fail("nothing-left-after-end", "tap " + std::to_string(id) + " alive");
    }
    for (const auto& [id, aggregate] : aggregates_) {
      if (!aggregate.alive) continue;
      if (aggregate.refused) excused = true;
      else fail("nothing-left-after-end", "aggregate " + std::to_string(id) + " alive");
    }
    for (const auto& [serial, ioproc] : ioprocs_) {
      if (!ioproc.alive) continue;
      if (ioproc.destroyRefused || aggregates_[ioproc.device].refused) excused = true;
      else fail("nothing-left-after-end", "IOProc " + std::to_string(serial) + " alive");
    }
    if (!lastMuted_.empty() && !excused)
      fail("nothing-left-after-end", std::to_string(lastMuted_.size()) + " process(es) still muted");
  }

 private:
  struct Object {
    bool alive = true;
    unsigned destroyCalls = 0;
    bool refused = false;  // a destroy call that failed
    std::string uid;
    std::set<unsigned> processes;    // taps
    std::set<std::string> tapUIDs;   // aggregates
  };
  struct IoProc {
    unsigned device = 0;
    bool alive = true;
    bool running = false;
    bool stopCalled = false;
    unsigned destroyCalls = 0;
    bool destroyRefused = false;
  };

  void fail(const char* name, const std::string& detail) { verdict_.fail(name, detail); }

  void createTap(NSDictionary* entry) {
    Object tap;
    tap.uid = text([entry objectForKey:@"uid"]);
    NSArray* processes = [entry objectForKey:@"processes"];
    for (NSUInteger index = 0; index < [processes count]; ++index) {
      const unsigned process = [[processes objectAtIndex:index] unsignedIntValue];
      tap.processes.insert(process);
      if (!isBrowsers(schedule_, process)) fail("only-browsers-tapped", "tap on process " + std::to_string(process));
    }
    taps_[number(entry, @"tap")] = tap;
  }

  void createAggregate(NSDictionary* entry) {
    Object aggregate;
    NSArray* taps = [[entry objectForKey:@"description"] objectForKey:@"taps"];
    for (NSUInteger index = 0; index < [taps count]; ++index)
      aggregate.tapUIDs.insert(text([[taps objectAtIndex:index] objectForKey:@"uid"]));
    aggregates_[number(entry, @"aggregate")] = aggregate;
  }

  void destroyTap(unsigned id) { taps_[id].alive = false; }

  // Destroying an aggregate stops and removes its IOProcs with it.
  void destroyAggregate(unsigned id) {
    aggregates_[id].alive = false;
    for (auto& [serial, ioproc] : ioprocs_)
      if (ioproc.device == id) ioproc.running = false;
  }

  void destroyIoProc(unsigned serial) {
    ioprocs_[serial].alive = false;
    ioprocs_[serial].running = false;
  }

  void startOrStop(NSDictionary* entry, bool start) {
    if ([entry objectForKey:@"ioproc"] == [NSNull null]) return;
    ioprocs_[number(entry, @"ioproc")].running = start;
  }

  bool destroyed(unsigned object) const {
    const auto tap = taps_.find(object);
    if (tap != taps_.end() && !tap->second.alive) return true;
    const auto aggregate = aggregates_.find(object);
    return aggregate != aggregates_.end() && !aggregate->second.alive;
  }

  void propertyCall(NSDictionary* entry) {
    const unsigned object = number(entry, @"object");
    if (destroyed(object))
      fail("no-call-after-destroy", text([entry objectForKey:@"fn"]) + " of '" + text([entry objectForKey:@"selector"]) +
                                        "' on destroyed object " + std::to_string(object));
  }

  void call(NSDictionary* entry) {
    const std::string fn = text([entry objectForKey:@"fn"]);
    const unsigned object = number(entry, @"object");
    const bool refused = signedNumber(entry, @"status") != 0;
    const bool hasIoProc = [entry objectForKey:@"ioproc"] != [NSNull null];
    const unsigned serial = hasIoProc ? number(entry, @"ioproc") : 0;

    if (fn == "AudioHardwareDestroyProcessTap") {
      Object& tap = taps_[object];
      if (++tap.destroyCalls > 1) fail("destroyed-at-most-once", "tap " + std::to_string(object));
      tap.refused = tap.refused || refused;
      for (const auto& [id, aggregate] : aggregates_)
        if (aggregate.tapUIDs.count(tap.uid) && aggregate.destroyCalls == 0)
          fail("teardown-order", "tap " + std::to_string(object) + " destroyed before its aggregate " + std::to_string(id));
      return;
    }
    if (fn == "AudioHardwareDestroyAggregateDevice") {
      Object& aggregate = aggregates_[object];
      if (++aggregate.destroyCalls > 1) fail("destroyed-at-most-once", "aggregate " + std::to_string(object));
      aggregate.refused = aggregate.refused || refused;
      for (const auto& [id, ioproc] : ioprocs_)
        if (ioproc.device == object && (!ioproc.stopCalled || ioproc.destroyCalls == 0))
          fail("teardown-order", "aggregate " + std::to_string(object) + " destroyed before its IOProc " +
                                     std::to_string(id) + " was stopped and removed");
      return;
    }
    if (destroyed(object)) fail("no-call-after-destroy", fn + " on destroyed object " + std::to_string(object));
    if (!hasIoProc || !ioprocs_.count(serial)) return;
    IoProc& ioproc = ioprocs_[serial];
    if (fn == "AudioDeviceDestroyIOProcID") {
      if (++ioproc.destroyCalls > 1) fail("destroyed-at-most-once", "IOProc " + std::to_string(serial));
      if (!ioproc.stopCalled) fail("teardown-order", "IOProc " + std::to_string(serial) + " removed before it was stopped");
      ioproc.destroyRefused = ioproc.destroyRefused || refused;
      return;
    }
    if (ioproc.destroyCalls > 0) fail("no-call-after-destroy", fn + " on removed IOProc " + std::to_string(serial));
    if (fn == "AudioDeviceStop") ioproc.stopCalled = true;
  }

  void heard(NSDictionary* entry) {
    lastMuted_.clear();
    NSArray* muted = [entry objectForKey:@"muted"];
    if (captureRefused_ && [muted count] > 0)
      fail("refused-capture-never-mutes", std::to_string([muted count]) + " process(es) muted without capture");
    for (NSUInteger index = 0; index < [muted count]; ++index) {
      const unsigned process = [[muted objectAtIndex:index] unsignedIntValue];
      lastMuted_.insert(process);
      if (!isBrowsers(schedule_, process)) fail("non-browser-never-muted", "process " + std::to_string(process) + " muted");
      if (!tappedByRunningAggregate(process))
        fail("muted-only-while-tapped-aggregate-runs", "process " + std::to_string(process) +
                                                           " muted with no running aggregate carrying its tap");
    }
  }

  bool tappedByRunningAggregate(unsigned process) const {
    for (const auto& [serial, ioproc] : ioprocs_) {
      if (!ioproc.running) continue;
      const auto aggregate = aggregates_.find(ioproc.device);
      if (aggregate == aggregates_.end() || !aggregate->second.alive) continue;
      for (const auto& [id, tap] : taps_)
        if (tap.alive && tap.processes.count(process) && aggregate->second.tapUIDs.count(tap.uid)) return true;
    }
    return false;
  }

  const Schedule& schedule_;
  Verdict& verdict_;
  std::map<unsigned, Object> taps_;
  std::map<unsigned, Object> aggregates_;
  std::map<unsigned, IoProc> ioprocs_;
  std::set<unsigned> lastMuted_;
  double lastCallMono_ = 0;
  bool captureRefused_;  // a helper without capture must never mute
};

// The permission check's read or write of the tap's description that fails
// ends the run there: nothing is retried, no tap is made after it, and the
// final line, if the watchdog leaves time for one, reports that status (a
// refused write by its reason word).
constexpr long long permissionsError = 0x21686F67;  // '!hog': a write refused for want of the permission

void checkPermissionCheckFinal(NSArray* journal, const RunRecord& run, Verdict& verdict) {
  std::string failure;
  std::string expected;
  for (NSUInteger index = 0; index < [journal count]; ++index) {
    NSDictionary* entry = [journal objectAtIndex:index];
    const std::string event = text([entry objectForKey:@"event"]);
    if (failure.empty()) {
      const long long status = signedNumber(entry, @"status");
      if (event != "fault" || text([entry objectForKey:@"selector"]) != "tdsc" || status == 0) continue;
      const std::string call = text([entry objectForKey:@"call"]);
      failure = call + " of 'tdsc' failed with " + std::to_string(status);
      expected = call == "AudioObjectSetPropertyData" && status == permissionsError
                     ? "audio-capture-not-permitted"
                     : std::to_string(status);
    } else if (event == "create_tap") {
      verdict.fail("failed-permission-check-is-final", "a tap made after " + failure);
    }
  }
  if (failure.empty()) return;
  const auto lines = halvo_test::splitLines(run.err);
  if (lines.empty()) return;
  const std::string& last = lines.back();
  const bool final = last == restoredLine || last.rfind(errorPrefix, 0) == 0;
  if (final && last != errorPrefix + expected)
    verdict.fail("failed-permission-check-is-final", "last line \"" + last + "\" after " + failure);
}

}  // namespace

bool isBrowser(const std::string& bundle) {
  static const char* const browsers[] = {"company.thebrowser.dia", "company.thebrowser.Browser",
                                         "company.thebrowser.browser.helper", "com.google.Chrome",
                                         "com.apple.Safari", "com.microsoft.edgemac", "org.mozilla.firefox",
                                         "com.brave.Browser"};
  for (const std::string browser : browsers)
    if (bundle == browser || bundle.rfind(browser + ".", 0) == 0) return true;
  return false;
}

bool isBrowsers(const Schedule& schedule, unsigned process) {
  const auto bundle = schedule.bundles.find(process);
  if (bundle == schedule.bundles.end()) return false;
  const auto app = schedule.playsFor.find(process);
  return isBrowser(bundle->second) || (!bundle->second.empty() && app != schedule.playsFor.end() && isBrowser(app->second));
}

Judgement judge(const Schedule& schedule, const RunRecord& run, const Slack& slack) {
  Judgement judgement;
  Verdict verdict(judgement);
  const End end = checkOutput(run, verdict);
  checkTiming(run, end, slack.watchdog, verdict);
  checkHeadsetSwitch(schedule, run, verdict);
  NSArray* journal = halvo_test::readJournal(run.journalPath);
  ObjectLedger ledger(schedule, verdict);
  ledger.read(journal, judgement);
  if (end == End::restored || end == End::error) {
    ledger.checkNothingLeft();
    ledger.checkFinalLineLast(run.lastLineMono);
  }
  checkPermissionCheckFinal(journal, run, verdict);
  for (const Violation& violation : livenessViolations(schedule, run, journal, slack))
    verdict.fail(violation.name.c_str(), violation.detail);
  return judgement;
}

}  // namespace helper_schedules
