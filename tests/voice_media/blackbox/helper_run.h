// Starts halvo-voice-media against a simulated machine of the test's own, with
// a journal and a heartbeat file in a scratch folder.
#pragma once

#include <chrono>
#include <cmath>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "child_process.h"
#include "journal.h"
#include "scratch_dir.h"

namespace blackbox {

using Seconds = halvo_test::ChildProcess::Seconds;

inline const std::string restoredLine = "[voice-media] browser-duck-restored";
inline const std::string startedLine = "[voice-media] browser-duck-started";
inline const std::string healthLinePrefix = "[voice-media] browser-duck-callbacks=";
inline const std::string errorLinePrefix = "[voice-media] browser-duck-unavailable: ";

inline double wallSeconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

class HelperRun {
 public:
  // `machine` is a description in JSON; empty keeps the default machine.
  explicit HelperRun(const std::string& machine = "") {
    if (!machine.empty()) setMachine(machine);
  }

  const std::string& heartbeat() const { return heartbeat_; }
  const std::string& journalPath() const { return journal_; }
  std::string file(const std::string& name) const { return dir_.file(name); }

  // Replaces the description; a running helper picks the change up live.
  void setMachine(const std::string& json) {
    halvo_test::writeFile(machine_, json);
    hasMachine_ = true;
  }
  void touchHeartbeat(double secondsFromNow = 0) { halvo_test::touchFile(heartbeat_, secondsFromNow); }

  // `program`: the helper, or a test build of it.
  halvo_test::ChildProcess& start(std::vector<std::string> arguments, const char* program = HALVO_VOICE_MEDIA_PATH) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::pair<std::string, std::string>> env{{"HALVO_SIM_AUDIO_JOURNAL", journal_}};
    env.emplace_back("HALVO_SIM_AUDIO_MACHINE", hasMachine_ ? machine_ : "");
    child_ = std::make_unique<halvo_test::ChildProcess>(std::move(argv), std::move(env));
    return *child_;
  }
  // Normal mode with this run's heartbeat file.
  halvo_test::ChildProcess& startDucking() { return start({heartbeat_}); }

  halvo_test::ChildProcess& child() { return *child_; }

  // Sets the heartbeat five whole seconds behind, early in a second, so it
  // turns stale at the next tick of the clock's second (about half a second
  // from now); returns that moment in wall-clock seconds.
  double heartbeatStalingSoon() {
    while (wallSeconds() - std::floor(wallSeconds()) > 0.5)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const double now = std::floor(wallSeconds());
    touchHeartbeat();
    halvo_test::setModificationTime(heartbeat_, static_cast<std::time_t>(now - 5), 0);
    return now + 1;
  }

  // Waits until the journal holds an `event` entry (with that selector, if
  // given); false if the program ended or the time ran out first.
  bool waitForJournal(NSString* event, NSString* selector = nil, Seconds timeout = Seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      NSArray* entries = halvo_test::journalEvents(halvo_test::readJournal(journal_), event);
      for (NSUInteger index = 0; index < [entries count]; ++index)
        if (selector == nil || [[[entries objectAtIndex:index] objectForKey:@"selector"] isEqual:selector]) return true;
      if (child_->waitForExit(Seconds(0.02))) return false;
    }
    return false;
  }

  // Waits until the program has read the process list: by then its stop
  // handlers are installed, however slowly it started (sanitizer builds).
  bool waitUntilScanning() { return waitForJournal(@"call", @"prs#"); }

 private:
  halvo_test::ScratchDir dir_;
  std::string machine_ = dir_.file("machine.json");
  std::string journal_ = dir_.file("journal.jsonl");
  std::string heartbeat_ = dir_.file("heartbeat");
  bool hasMachine_ = false;
  std::unique_ptr<halvo_test::ChildProcess> child_;
};

}  // namespace blackbox
