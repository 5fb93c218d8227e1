// The health line's two figures, read while Core Audio's IO thread may run a
// render cycle between any two reads of the main thread.
#include "health_figures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>

#include "tap.h"

namespace {

using voice_media::Tap;

// A running Tap whose every read lets one more render cycle go by right after
// it. Cycle n's input peaks at n, so the peak of the first n cycles is n.
class Interleaved {
 public:
  struct Callbacks {
    Interleaved* owner;
    std::uint32_t load() const { return owner->readThenCycle(owner->tap_.callbacks); }
  };
  struct InputPeak {
    Interleaved* owner;
    float load() const { return owner->readThenCycle(owner->tap_.inputPeak); }
  };

  Callbacks callbacks{this};
  InputPeak inputPeak{this};

  void cycle() {
    float input = static_cast<float>(tap_.callbacks.load() + 1);
    float output = 0.0f;
    AudioBufferList in{1, {{1, sizeof input, &input}}};
    AudioBufferList out{1, {{1, sizeof output, &output}}};
    Tap::render(0, nullptr, &in, nullptr, &out, nullptr, &tap_);
  }

 private:
  template <typename T>
  T readThenCycle(const std::atomic<T>& field) {
    const T value = field.load();
    cycle();
    return value;
  }

  Tap tap_;
};

TEST(HealthFigures, ThePeakCoversEveryCountedCycleWhateverRunsBetweenTheReads) {
  for (int before = 0; before < 4; ++before) {
    Interleaved tap;
    for (int i = 0; i < before; ++i) tap.cycle();
    const voice_media::HealthFigures figures = voice_media::readHealthFigures(tap);
    EXPECT_GE(figures.inputPeak, static_cast<float>(figures.callbacks))
        << figures.callbacks << " cycles counted, " << before << " before the reads";
  }
}

}  // namespace
