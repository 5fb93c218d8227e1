// What the simulated machine says was heard, read back from its journal.
#pragma once

#import <Foundation/Foundation.h>

#include <time.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "journal.h"

namespace blackbox {

struct Heard {
  double mono = 0;  // CLOCK_MONOTONIC seconds
  std::map<unsigned, double> levels;
  unsigned taps = 0;
  unsigned aggregates = 0;
  unsigned ioprocs = 0;
  std::vector<unsigned> muted;
  // Strings and descriptions the machine handed out and nobody released yet.
  unsigned handedOutAlive = 0;

  bool nothingAlive() const { return taps == 0 && aggregates == 0 && ioprocs == 0; }
};

inline std::vector<Heard> heardOverTime(const std::string& journalPath) {
  std::vector<Heard> samples;
  NSArray* entries = halvo_test::journalEvents(halvo_test::readJournal(journalPath), @"heard");
  for (NSUInteger index = 0; index < [entries count]; ++index) {
    NSDictionary* entry = [entries objectAtIndex:index];
    Heard heard;
    heard.mono = [[entry objectForKey:@"mono"] doubleValue];
    NSDictionary* levels = [entry objectForKey:@"levels"];
    NSArray* keys = [levels allKeys];
    for (NSUInteger key = 0; key < [keys count]; ++key) {
      const unsigned process = [[keys objectAtIndex:key] intValue];
      heard.levels[process] = [[levels objectForKey:[keys objectAtIndex:key]] doubleValue];
    }
    NSDictionary* live = [entry objectForKey:@"live"];
    heard.taps = [[live objectForKey:@"taps"] unsignedIntValue];
    heard.aggregates = [[live objectForKey:@"aggregates"] unsignedIntValue];
    heard.ioprocs = [[live objectForKey:@"ioprocs"] unsignedIntValue];
    NSArray* muted = [entry objectForKey:@"muted"];
    for (NSUInteger index = 0; index < [muted count]; ++index)
      heard.muted.push_back([[muted objectAtIndex:index] unsignedIntValue]);
    heard.handedOutAlive = [[[entry objectForKey:@"handed_out"] objectForKey:@"alive"] unsignedIntValue];
    samples.push_back(heard);
  }
  return samples;
}

// The level of `process` in the samples between two moments.
inline std::vector<double> levelsBetween(const std::vector<Heard>& samples, unsigned process, double from,
                                         double to) {
  std::vector<double> levels;
  for (const Heard& heard : samples)
    if (heard.mono >= from && heard.mono <= to && heard.levels.count(process)) levels.push_back(heard.levels.at(process));
  return levels;
}

// When `process` is first heard again after `from` (a start): its IO's first
// cycle, however late a loaded machine runs it; `to` when it never is.
inline double firstHeardAfter(const std::vector<Heard>& samples, unsigned process, double from, double to) {
  for (const Heard& heard : samples)
    if (heard.mono > from && heard.mono <= to && heard.levels.count(process) && heard.levels.at(process) != 0)
      return heard.mono;
  return to;
}

// The first sample at or after `from` in which every listed process is heard
// at its full level and nothing of ours is alive; null when there is none.
inline const Heard* firstRestoredSample(const std::vector<Heard>& samples, const std::map<unsigned, double>& full,
                                        double from) {
  for (const Heard& heard : samples) {
    if (heard.mono < from || !heard.nothingAlive()) continue;
    bool all = true;
    for (auto [process, level] : full)
      all = all && heard.levels.count(process) && std::abs(heard.levels.at(process) - level) < 1e-6;
    if (all) return &heard;
  }
  return nullptr;
}

// The clock the journal's "mono" times are read on.
inline double monotonicNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The process's heard levels from its first heard line after `since` until now.
inline std::vector<double> levelsHeardSince(const std::string& journalPath, unsigned process, double since) {
  const auto heard = heardOverTime(journalPath);
  const double now = monotonicNow();
  return levelsBetween(heard, process, firstHeardAfter(heard, process, since, now), now);
}

}  // namespace blackbox
