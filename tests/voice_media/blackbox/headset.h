// A Bluetooth headset as the default output, before and after its switch to
// hands-free, and what its journal tells about the moments around the switch.
#pragma once

#import <Foundation/Foundation.h>

#include <cmath>
#include <string>

#include "heard.h"
#include "journal.h"
#include "machine_json.h"

namespace headset {

struct Format {
  double rate;
  unsigned channels;
  unsigned bufferFrames;
};

inline const Format stereo48k{48000, 2, 256};
inline const Format handsFree24k{24000, 1, 256};

// The headset, Chrome and Music playing; `taps` and `stallMs` say what a
// switch does to the IO (see the simulated machine's `format_change`).
inline std::string machine(const Format& format, const std::string& taps = "keep_format", unsigned stallMs = 200,
                           const std::string& extra = "") {
  const machine_json::Device airPods{41, "AirPods", format.rate, 0, format.channels, format.bufferFrames, "blue"};
  std::string members = "\"format_change\":{\"stall_ms\":" + std::to_string(stallMs) + ",\"taps\":\"" + taps + "\"}";
  if (!extra.empty()) members += "," + extra;
  return machine_json::machine({airPods}, airPods.id, machine_json::chromeAndMusic, members);
}

struct Switch {
  bool found = false;
  double switched = 0;  // the format_change line (CLOCK_MONOTONIC seconds)
  double rebuilt = 0;   // the first IO start after it
  // Time the process was heard at its full level between the two (and until
  // the rebuilt IO routes it), from consecutive heard lines.
  double fullLevelSeconds = 0;
  // And silent: the stall, the refused cycles, the rebuild's first buffer.
  double silentSeconds = 0;
};

inline Switch acrossTheSwitch(const std::string& journalPath, unsigned process, double fullLevel) {
  Switch result;
  NSArray* journal = halvo_test::readJournal(journalPath);
  NSArray* changes = halvo_test::journalEvents(journal, @"format_change");
  if ([changes count] == 0) return result;
  result.switched = [[[changes objectAtIndex:0] objectForKey:@"mono"] doubleValue];
  NSArray* starts = halvo_test::journalEvents(journal, @"start");
  for (NSUInteger index = 0; index < [starts count] && !result.found; ++index) {
    const double at = [[[starts objectAtIndex:index] objectForKey:@"mono"] doubleValue];
    if (at > result.switched) {
      result.rebuilt = at;
      result.found = true;
    }
  }
  if (!result.found) return result;
  const auto heard = blackbox::heardOverTime(journalPath);
  for (std::size_t index = 0; index + 1 < heard.size(); ++index) {
    const blackbox::Heard& sample = heard[index];
    if (sample.mono < result.switched || sample.mono > result.rebuilt + 0.5) continue;
    if (!sample.levels.count(process)) continue;
    const double level = sample.levels.at(process);
    if (std::abs(level - fullLevel) < 1e-6) result.fullLevelSeconds += heard[index + 1].mono - sample.mono;
    if (level == 0) result.silentSeconds += heard[index + 1].mono - sample.mono;
  }
  return result;
}

}  // namespace headset
