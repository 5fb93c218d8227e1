// What each simulated process plays: a square wave whose every sample is
// +level or -level, so any buffer's peak is exactly the level. The period
// differs between processes so that mixes are not trivially aligned.
#pragma once

#include <CoreAudio/CoreAudio.h>

namespace halvo_sim {

inline float process_sample(AudioObjectID process, double level, unsigned long long sample_index) {
  const unsigned long long half_period = 16 + process % 11;
  return static_cast<float>(((sample_index / half_period) % 2 == 0) ? level : -level);
}

}  // namespace halvo_sim
