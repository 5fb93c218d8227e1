// What the health line reports of a running Tap: its callback count and the
// input peak, read while the render may still be counting cycles.
#pragma once

#include <cstdint>

namespace voice_media {

struct HealthFigures {
  std::uint32_t callbacks;
  float inputPeak;
};

// Two statements, count first: the render stores a cycle's peak before it
// counts the cycle, so a peak read after the count covers every counted
// cycle. A template, so a test can let render cycles slip in between the reads.
template <typename Published>
HealthFigures readHealthFigures(const Published& tap) {
  const std::uint32_t callbacks = tap.callbacks.load();
  const float peak = tap.inputPeak.load();
  return HealthFigures{callbacks, peak};
}

}  // namespace voice_media
