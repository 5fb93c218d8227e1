#include "run_schedule.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <ctime>

#include "child_process.h"
#include "scratch_dir.h"

namespace helper_schedules {
namespace {

using Seconds = halvo_test::ChildProcess::Seconds;

double wallSeconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Whole files only: the machine reads a half-written one as a bad description.
void writeDescription(const std::string& path, const Machine& machine) {
  const std::string temporary = path + ".next";
  halvo_test::writeFile(temporary, machine.json());
  std::rename(temporary.c_str(), path.c_str());
}

bool journalStarted(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && status.st_size > 0;
}

// Makes the stop condition hold; returns when it holds, in seconds since the
// child started.
double applyStop(Stop stop, const std::string& heartbeat, halvo_test::ChildProcess& child) {
  switch (stop) {
    case Stop::staleNow:
      halvo_test::setModificationTime(heartbeat, std::time(nullptr) - 7, 0);
      return child.secondsSinceStart();
    case Stop::staleAtNextSecond: {
      // Five whole seconds behind: stale once the clock's second turns.
      const double now = wallSeconds();
      const double second = std::floor(now);
      halvo_test::setModificationTime(heartbeat, static_cast<std::time_t>(second) - 5, 0);
      return child.secondsSinceStart() + (second + 1 - now);
    }
    case Stop::removed:
      unlink(heartbeat.c_str());
      return child.secondsSinceStart();
    case Stop::sigterm:
    case Stop::sigint: {
      const double at = child.secondsSinceStart();
      child.signal(stop == Stop::sigterm ? SIGTERM : SIGINT);
      return at;
    }
  }
  return child.secondsSinceStart();
}

bool isSignal(Stop stop) { return stop == Stop::sigterm || stop == Stop::sigint; }

}  // namespace

Outcome runSchedule(const std::string& helperPath, const Schedule& schedule, const Slack& slack) {
  halvo_test::ScratchDir dir;
  const std::string machinePath = dir.file("machine.json");
  const std::string heartbeat = dir.file("heartbeat");
  Outcome outcome;
  RunRecord& run = outcome.run;
  run.journalPath = dir.file("journal.jsonl");

  writeDescription(machinePath, schedule.initial);
  halvo_test::touchFile(heartbeat, 3600);
  halvo_test::ChildProcess child({helperPath, heartbeat},
                                 {{"HALVO_SIM_AUDIO_MACHINE", machinePath}, {"HALVO_SIM_AUDIO_JOURNAL", run.journalPath}});
  // steady_clock is CLOCK_MONOTONIC, the clock of the journal's "mono".
  run.startMono =
      std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count() - child.secondsSinceStart();
  run.changeAt.assign(schedule.changes.size(), -1);

  bool ended = false;
  for (std::size_t index = 0; index < schedule.changes.size(); ++index) {
    const Change& step = schedule.changes[index];
    if (step.at >= schedule.stopAt) break;
    const double wait = step.at - child.secondsSinceStart();
    if (wait > 0 && child.waitForExit(Seconds(wait))) {
      ended = true;
      break;
    }
    // Taken before the write: the machine cannot see it any sooner.
    run.changeAt[index] = child.secondsSinceStart();
    writeDescription(machinePath, step.machine);
  }
  if (!ended) {
    const double wait = schedule.stopAt - child.secondsSinceStart();
    ended = wait > 0 && child.waitForExit(Seconds(wait));
  }
  // A signal before the handlers are in would end the helper by its default
  // action; its first HAL call (the journal's first line) comes after them.
  while (!ended && isSignal(schedule.stop) && !journalStarted(run.journalPath))
    ended = child.waitForExit(Seconds(0.01));
  if (!ended) {
    run.stopApplied = true;
    run.stopAt = applyStop(schedule.stop, heartbeat, child);
    const double limit = run.stopAt + watchdogBoundSeconds + slack.watchdog - child.secondsSinceStart();
    ended = child.waitForExit(Seconds(std::max(limit, 0.0)));
  }
  run.ended = ended;
  run.exited = ended && child.terminatingSignal() == 0;
  run.exitAt = child.secondsSinceStart();
  if (!ended) {
    child.signal(SIGKILL);
    child.waitForExit(Seconds(5));
  }
  run.status = child.exitStatus();
  run.signal = child.terminatingSignal();
  run.err = child.err();
  if (!child.errLineTimes().empty()) {
    run.lastLineMono = child.errLineMonotonic(child.errLineTimes().size() - 1);
    run.lastLineAt = child.errLineTimes().back();
  }
  outcome.judgement = judge(schedule, run, slack);
  return outcome;
}

}  // namespace helper_schedules
