// Tap::render: the defined edge cases as one table, the running state across
// cycles, and a property test against the element-by-element definition.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>


#include "tap.h"
#include "tap_buffers.h"

namespace {

using tap_testing::bits;
using tap_testing::BufferList;
using tap_testing::FloatMode;
using tap_testing::fromBits;
using tap_testing::Guarded;
using tap_testing::Published;
using voice_media::Tap;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr unsigned char kStale = 0x7F;  // what outputs hold before a cycle

// Passes device 0 and null time stamps, so these tests rely on render working from the buffer
// lists and the Tap alone. The Tap goes in last, as the IOProc's client data.
OSStatus renderOnce(const AudioBufferList* input, AudioBufferList* output, Tap& tap) {
  return Tap::render(0, nullptr, input, nullptr, output, nullptr, &tap);
}

// ---------------------------------------------------------------------------
// The edge cases, one row each. Buffers are {channels, bytes, has data}; the
// samples go into the last input buffer (and into every other input buffer
// too, so that a render reading the wrong one is caught). Each row starts from
// a Tap that has already seen `priorPeak` in 5 earlier cycles.

struct Shape {
  UInt32 channels;
  UInt32 bytes;
  // False makes mData null while the memory behind it is still allocated, which lets the test
  // prove that render left it alone.
  bool data = true;
};

// The accepted flag drives more than the samples: an accepted row expects callbacks to go from 5
// to 6 and layoutChanged to stay false, a refused one expects 5, true and zeroed outputs. For a
// refused row, expected stays empty and peak equals priorPeak.
struct EdgeCase {
  const char* name;
  std::vector<Shape> inputs;
  std::vector<Shape> outputs;
  std::vector<float> samples;
  float priorPeak;
  bool accepted;
  std::vector<float> expected;  // whole output samples of an accepted cycle
  float peak;                   // inputPeak after the cycle
};

const std::vector<float> kRamp = {-1.0f, -0.5f, 0.0f, 0.5f, 1.0f};
const std::vector<float> kHalfRamp = {-0.5f, -0.25f, 0.0f, 0.25f, 0.5f};

// Sizes count whole samples: in ten_bytes, 10 / 4 gives 2 samples, so 100.0 is cut off, bytes 8
// and 9 must be zero and the peak is 6. A NaN compares false with the running peak and so cannot
// replace it. In the denormal row, half of 3 smallest units is 1.5, which rounds to the even 2,
// and the peak is 0x80400000 with its sign bit cleared. That row needs a thread that does not
// flush denormals.
const EdgeCase kEdgeCases[] = {
    {"mono_twenty_bytes", {{1, 20}}, {{1, 20}}, kRamp, 0.0f, true, kHalfRamp, 1.0f},
    {"stereo", {{2, 24}}, {{2, 24}}, {0.25f, -0.75f, 0.5f, -0.125f, 2.0f, -4.0f}, 0.0f, true,
     {0.125f, -0.375f, 0.25f, -0.0625f, 1.0f, -2.0f}, 4.0f},
    {"input_two_channels_output_one", {{2, 20}}, {{1, 20}}, kRamp, 0.0f, false, {}, 0.0f},
    {"last_input_mismatched", {{1, 20}, {2, 20}}, {{1, 20}}, kRamp, 0.0f, false, {}, 0.0f},
    {"earlier_input_mismatched_is_ignored", {{3, 8}, {1, 0, false}, {1, 20}}, {{1, 20}}, kRamp, 0.0f, true,
     kHalfRamp, 1.0f},
    {"no_output_buffers", {{1, 20}}, {}, kRamp, 0.25f, false, {}, 0.25f},
    {"two_output_buffers", {{1, 20}}, {{1, 20}, {1, 20}}, kRamp, 0.25f, false, {}, 0.25f},
    {"no_input_buffers", {}, {{1, 20}}, kRamp, 0.25f, false, {}, 0.25f},
    {"three_channels_both_sides", {{3, 24}}, {{3, 24}}, {1, 2, 3, 4, 5, 6}, 0.0f, false, {}, 0.0f},
    {"zero_channels_both_sides", {{0, 20}}, {{0, 20}}, kRamp, 0.0f, false, {}, 0.0f},
    {"byte_sizes_differ", {{1, 20}}, {{1, 16}}, kRamp, 0.0f, false, {}, 0.0f},
    {"output_data_null", {{1, 20}}, {{1, 20, false}}, kRamp, 0.0f, false, {}, 0.0f},
    {"input_data_null", {{1, 20, false}}, {{1, 20}}, kRamp, 0.0f, false, {}, 0.0f},
    {"zero_bytes", {{1, 0}}, {{1, 0}}, {}, 0.75f, true, {}, 0.75f},
    {"three_bytes", {{2, 3}}, {{2, 3}}, {8.0f}, 0.0f, true, {}, 0.0f},
    {"ten_bytes", {{1, 10}}, {{1, 10}}, {3.0f, -6.0f, 100.0f}, 0.0f, true, {1.5f, -3.0f}, 6.0f},
    {"nan_copied_not_peaked", {{1, 12}}, {{1, 12}}, {0.125f, kNaN, -0.0625f}, 0.0f, true, {0.0625f, kNaN, -0.03125f},
     0.125f},
    {"negative_nan_not_peaked", {{1, 8}}, {{1, 8}}, {-kNaN, 0.5f}, 0.0f, true, {-kNaN, 0.25f}, 0.5f},
    {"only_nan_keeps_prior", {{1, 8}}, {{1, 8}}, {kNaN, -kNaN}, 0.5f, true, {kNaN, -kNaN}, 0.5f},
    {"infinity_peaks", {{1, 12}}, {{1, 12}}, {0.5f, -kInf, 1.0f}, 0.0f, true, {0.25f, -kInf, 0.5f}, kInf},
    {"negative_zero", {{1, 8}}, {{1, 8}}, {-0.0f, -0.0f}, 0.0f, true, {-0.0f, -0.0f}, 0.0f},
    {"denormal_halved_and_peaked", {{1, 8}}, {{1, 8}}, {fromBits(0x00000003), fromBits(0x80400000)}, 0.0f, true,
     {fromBits(0x00000002), fromBits(0x80200000)}, fromBits(0x00400000)},
    {"quiet_cycle_keeps_loud_peak", {{1, 8}}, {{1, 8}}, {0.25f, -0.125f}, 0.9f, true, {0.125f, -0.0625f}, 0.9f},
};

// Memory for one shape: the samples (or stale bytes) inside guard bytes.
std::unique_ptr<Guarded> sampleMemory(const Shape& shape, const std::vector<float>* samples) {
  // Stale bytes go in first, so an output byte that render skips shows up as 0x7F instead of
  // passing for silence.
  auto memory = std::make_unique<Guarded>(shape.bytes);
  std::memset(memory->data(), kStale, shape.bytes);
  if (samples != nullptr) memory->fill(samples->data(), std::min<std::size_t>(shape.bytes, samples->size() * 4));
  return memory;
}

class RenderEdgeCase : public testing::TestWithParam<EdgeCase> {};

TEST_P(RenderEdgeCase, MatchesDefinition) {
  const EdgeCase& c = GetParam();
  std::vector<std::unique_ptr<Guarded>> inputMemory, outputMemory;
  std::vector<AudioBuffer> inputs, outputs;
  for (const Shape& shape : c.inputs) {
    inputMemory.push_back(sampleMemory(shape, &c.samples));
    // The pointer goes into a Guarded on the heap, so it stays valid when the vector of owners
    // grows. The owners have to outlive the render call.
    inputs.push_back({shape.channels, shape.bytes, shape.data ? inputMemory.back()->data() : nullptr});
  }
  for (const Shape& shape : c.outputs) {
    outputMemory.push_back(sampleMemory(shape, nullptr));
    outputs.push_back({shape.channels, shape.bytes, shape.data ? outputMemory.back()->data() : nullptr});
  }
  BufferList input(inputs), output(outputs);
  std::vector<std::vector<unsigned char>> inputBefore;
  for (const auto& memory : inputMemory) inputBefore.push_back(memory->storage());

  Tap tap;
  // Starting from 5 rather than 0 tells an increment from a store of 1.
  tap.callbacks.store(5);
  tap.inputPeak.store(c.priorPeak);
  EXPECT_EQ(renderOnce(input.list(), output.list(), tap), noErr);

  EXPECT_EQ(tap.layoutChanged.load(), !c.accepted);
  EXPECT_EQ(tap.callbacks.load(), c.accepted ? 6u : 5u);
  // Compared as bits because == would accept -0.0 for 0.0; the negative_zero row must leave a
  // positive zero.
  EXPECT_EQ(bits(tap.inputPeak.load()), bits(c.peak)) << tap.inputPeak.load() << " vs " << c.peak;

  for (std::size_t i = 0; i < inputMemory.size(); ++i) {
    EXPECT_EQ(inputMemory[i]->storage(), inputBefore[i]) << "input " << i << " was written";
  }
  for (std::size_t b = 0; b < outputMemory.size(); ++b) {
    Guarded& memory = *outputMemory[b];
    EXPECT_TRUE(memory.guardsIntact()) << "output " << b;
    if (!c.outputs[b].data) {
      EXPECT_TRUE(std::all_of(memory.data(), memory.data() + memory.size(), [](unsigned char x) { return x == kStale; }))
          << "a buffer without data must not be touched";
      continue;
    }
    const std::size_t whole = c.accepted ? c.expected.size() : 0;
    // Checks the table and not render: ten_bytes has to list 10 / 4 = 2 samples. Without this, a
    // row one sample short would blame render for a nonzero tail.
    ASSERT_EQ(whole, c.accepted ? memory.size() / 4 : 0) << "row lists the wrong number of samples";
    for (std::size_t i = 0; i < whole; ++i) {
      float sample;
      std::memcpy(&sample, memory.data() + 4 * i, 4);
      if (std::isnan(c.expected[i])) {
        EXPECT_TRUE(std::isnan(sample)) << "sample " << i;
      } else {
        EXPECT_EQ(bits(sample), bits(c.expected[i])) << "sample " << i << ": " << sample << " vs " << c.expected[i];
      }
    }
    // For a refused cycle whole is 0, so this covers the full buffer. For an accepted one it
    // covers the up to 3 bytes left after the last whole sample.
    for (std::size_t i = whole * 4; i < memory.size(); ++i) EXPECT_EQ(memory.data()[i], 0) << "byte " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RenderEdgeCase, testing::ValuesIn(kEdgeCases),
                         [](const testing::TestParamInfo<EdgeCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------

TEST(TapRender, StateRunsAcrossCycles) {
  float loud[] = {0.5f, -2.0f, 1.0f, 0.0f};
  float quiet[] = {0.25f, 0.0f, -0.25f, 0.125f};
  float out[4];
  BufferList loudIn({{2, sizeof loud, loud}}), quietIn({{2, sizeof quiet, quiet}});
  BufferList output({{2, sizeof out, out}});
  // Same byte count as the output, 16, but one channel against two, so the channel count alone
  // causes the refusal.
  BufferList refusedIn({{1, sizeof quiet, quiet}});

  Tap tap;
  renderOnce(loudIn.list(), output.list(), tap);
  EXPECT_EQ(tap.callbacks.load(), 1u);
  EXPECT_EQ(tap.inputPeak.load(), 2.0f);

  renderOnce(quietIn.list(), output.list(), tap);
  EXPECT_EQ(tap.callbacks.load(), 2u);
  EXPECT_EQ(tap.inputPeak.load(), 2.0f) << "the peak never decreases";
  EXPECT_EQ(out[3], 0.0625f);

  renderOnce(refusedIn.list(), output.list(), tap);
  EXPECT_TRUE(tap.layoutChanged.load());
  EXPECT_EQ(tap.callbacks.load(), 2u);
  EXPECT_EQ(tap.inputPeak.load(), 2.0f);

  // A good layout after a refused one is still copied and counted, from 2 to 3, although
  // layoutChanged stays set.
  renderOnce(quietIn.list(), output.list(), tap);
  EXPECT_TRUE(tap.layoutChanged.load()) << "an accepted cycle never clears the flag";
  EXPECT_EQ(tap.callbacks.load(), 3u);
  EXPECT_EQ(out[0], 0.125f);
}

TEST(TapRender, MissingListsAreRefusedAndOutputsSilenced) {
  float in[] = {1.0f, 1.0f};
  float out[] = {3.0f, 3.0f};
  BufferList input({{1, sizeof in, in}}), output({{1, sizeof out, out}});
  Tap tap;
  renderOnce(nullptr, output.list(), tap);
  EXPECT_TRUE(tap.layoutChanged.load());
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(out[1], 0.0f);

  Tap other;
  renderOnce(input.list(), nullptr, other);
  EXPECT_TRUE(other.layoutChanged.load());
  EXPECT_EQ(other.callbacks.load(), 0u);

  out[0] = 3.0f;
  EXPECT_EQ(Tap::render(0, nullptr, input.list(), nullptr, output.list(), nullptr, nullptr), noErr);
  EXPECT_EQ(out[0], 0.0f) << "without a Tap to publish to, the cycle still plays silence";
}

// ---------------------------------------------------------------------------
// Property: for random buffer lists, samples and sequences of cycles, render
// leaves every byte of memory and every published value exactly as the
// reference does. Special values are drawn on purpose: NaNs with any payload
// and sign (signalling ones too), infinities, signed zeros, denormals.

struct BufferPlan {
  UInt32 channels;
  UInt32 bytes;
  int region;  // index into Plan::regions, or -1 for no data
  // In bytes from the start of the region's data; two buffers that name one region can overlap.
  std::size_t offset;
};

// regionSizes, regionSkews and contents run in parallel, with the region number as index. Buffers
// refer to memory by number and not by pointer, so that one plan can be built twice over separate
// memory.
struct Plan {
  std::vector<std::size_t> regionSizes;
  std::vector<std::size_t> regionSkews;
  std::vector<std::vector<unsigned char>> contents;
  std::vector<BufferPlan> inputs;
  std::vector<BufferPlan> outputs;
};

// The plan made real; two worlds from one plan start byte-identical.
class World {
 public:
  explicit World(const Plan& plan) {
    // Regions come before the lists, because buffers() takes addresses inside them.
    for (std::size_t r = 0; r < plan.regionSizes.size(); ++r) {
      regions_.push_back(std::make_unique<Guarded>(plan.regionSizes[r], plan.regionSkews[r]));
      regions_.back()->fill(plan.contents[r].data(), plan.regionSizes[r]);
    }
    input_ = std::make_unique<BufferList>(buffers(plan.inputs));
    output_ = std::make_unique<BufferList>(buffers(plan.outputs));
  }

  AudioBufferList* input() { return input_->list(); }
  AudioBufferList* output() { return output_->list(); }

  // Both worlds have to come from one plan, since the other side is indexed with this side's
  // region count. Storage includes guards and skew bytes.
  bool sameMemory(const World& other) const {
    for (std::size_t r = 0; r < regions_.size(); ++r) {
      if (regions_[r]->storage() != other.regions_[r]->storage()) return false;
    }
    return true;
  }

  // Needed beside sameMemory, which would pass if both worlds were overrun in the same way.
  bool guardsIntact() const {
    for (const auto& region : regions_) {
      if (!region->guardsIntact()) return false;
    }
    return true;
  }

 private:
  std::vector<AudioBuffer> buffers(const std::vector<BufferPlan>& plans) {
    std::vector<AudioBuffer> result;
    for (const BufferPlan& plan : plans) {
      void* data = plan.region < 0 ? nullptr : regions_[static_cast<std::size_t>(plan.region)]->data() + plan.offset;
      result.push_back({plan.channels, plan.bytes, data});
    }
    return result;
  }

  std::vector<std::unique_ptr<Guarded>> regions_;
  std::unique_ptr<BufferList> input_;
  std::unique_ptr<BufferList> output_;
};

// Draws random plans from one seeded generator, so a draw added or moved changes the plans that
// follow it. next() first lays out a cycle that the definition accepts; spoil() then breaks about
// a quarter of them, which keeps the share of refusals under control.
class Planner {
 public:
  explicit Planner(std::uint32_t seed) : random_(seed) {}

  Plan next() {
    Plan plan;
    const UInt32 channels = chance(0.5) ? 1 : 2;
    // Short runs of 0 to 8 frames are mixed with runs of up to 1099. The odd sizes below leave a
    // partial sample: 3 stereo frames are 24 bytes, plus 2 makes 26, which is 6 samples and 2
    // bytes to be zeroed.
    UInt32 frames = chance(0.15) ? below(9) : below(1100);
    UInt32 bytes = frames * channels * 4;
    if (chance(0.1)) bytes += 1 + below(3);

    // Junk goes in front of the real input, since the definition reads the last input buffer. Its
    // channel counts of 0 to 3 must not cause a refusal.
    for (UInt32 extra = chance(0.2) ? 1 + below(2) : 0; extra > 0; --extra) {
      const UInt32 junkBytes = below(64);
      plan.inputs.push_back({below(4), junkBytes, chance(0.2) ? -1 : region(plan, junkBytes), 0});
    }
    // A skew of 1 to 3 takes the floats off their 4-byte alignment, so render has to cope with
    // unaligned data.
    const std::size_t skew = chance(0.2) ? 1 + below(3) : 0;
    const std::size_t inputAt = plan.inputs.size();
    if (chance(0.1)) {
      // Output inside the input's memory: Core Audio never does this, but the
      // result must still be the defined one.
      const int shift = static_cast<int>(below(33)) - 16;
      // With 16 bytes and shift -4 the region is 20 bytes, input at 4 and output at 0; shift 4
      // swaps them. The order of steps shows here: the output is cleared first, so shift 0 yields
      // silence, and at shift 4 a first sample of 1.0 writes 0.5 over the next input, which then
      // gives 0.25.
      const std::size_t span = bytes + static_cast<std::size_t>(std::abs(shift));
      const int shared = region(plan, span, skew);
      plan.inputs.push_back({channels, bytes, shared, static_cast<std::size_t>(std::max(0, -shift))});
      plan.outputs.push_back({channels, bytes, shared, static_cast<std::size_t>(std::max(0, shift))});
    } else {
      plan.inputs.push_back({channels, bytes, region(plan, bytes, skew), 0});
      plan.outputs.push_back({channels, bytes, region(plan, bytes, chance(0.2) ? below(4) : 0), 0});
    }
    if (chance(0.25)) spoil(plan, inputAt);
    return plan;
  }

 private:
  bool chance(double p) { return std::bernoulli_distribution(p)(random_); }
  // n must be at least 1: for 0, n - 1 wraps round to the largest UInt32.
  UInt32 below(UInt32 n) { return std::uniform_int_distribution<UInt32>(0, n - 1)(random_); }

  // One of the ways a layout can fail to match.
  void spoil(Plan& plan, std::size_t inputAt) {
    // These references stay valid while region() runs, because it grows the region vectors and not
    // inputs or outputs. Cases that clear or extend a list do not use them afterwards.
    BufferPlan& source = plan.inputs[inputAt];
    BufferPlan& target = plan.outputs[0];
    switch (below(9)) {
      case 0: source.channels = below(2) == 0 ? 0 : 3 + below(3); break;
      case 1: target.channels = source.channels == 1 ? 2 : 1; break;
      // From 24 bytes this makes 20 or 25 to 28, so the sizes differ in either branch.
      case 2:
        // The buffer's declared size is its real size: give it memory to match.
        target.bytes = target.bytes >= 4 && chance(0.5) ? target.bytes - 4 : target.bytes + 1 + below(4);
        target.region = region(plan, target.bytes);
        target.offset = 0;
        break;
      case 3: source.region = -1; break;
      case 4: target.region = -1; break;
      case 5: plan.outputs.clear(); break;
      case 6:
        // The definition refuses more than one output buffer but still clears those that have
        // data.
        for (UInt32 extra = 1 + below(2); extra > 0; --extra) {
          const UInt32 size = below(80);
          plan.outputs.push_back({1 + below(2), size, chance(0.2) ? -1 : region(plan, size), 0});
        }
        break;
      case 7: plan.inputs.clear(); break;
      // Both sides agree on 3 to 6 channels, so the refusal can come just from the channel limit.
      default: source.channels = target.channels = 3 + below(4); break;
    }
  }

  int region(Plan& plan, std::size_t size, std::size_t skew = 0) {
    plan.regionSizes.push_back(size);
    plan.regionSkews.push_back(skew);
    plan.contents.push_back(samples(size));
    return static_cast<int>(plan.regionSizes.size() - 1);
  }

  std::vector<unsigned char> samples(std::size_t size) {
    std::vector<unsigned char> bytes(size);
    // Some buffers hold one kind of value only (all NaN, all denormal, ...).
    const int only = chance(0.3) ? static_cast<int>(below(4)) : -1;
    for (std::size_t at = 0; at + 4 <= size; at += 4) {
      const float value = sample(only >= 0 ? only : static_cast<int>(below(4)));
      std::memcpy(bytes.data() + at, &value, 4);
    }
    // Bytes past the last whole float, such as 8 and 9 of 10, get random values.
    for (std::size_t at = size / 4 * 4; at < size; ++at) bytes[at] = static_cast<unsigned char>(below(256));
    return bytes;
  }

  float sample(int kind) {
    static const std::uint32_t special[] = {
        0x00000000, 0x80000000,  // zeros
        0x7f800000, 0xff800000,  // infinities
        0x7fc00000, 0xffc00000, 0x7fc12345, 0x7f800001, 0xff800001, 0x7fbfffff,  // NaNs, quiet and signalling
        0x00000001, 0x807fffff, 0x00400000, 0x00800000, 0x80800000,              // denormals, smallest normals
        0x7f7fffff, 0xff7fffff, 0x3f800000, 0xbf800000, 0x3f000000,              // largest, +-1, 0.5
    };
    switch (kind) {
      case 0: return std::uniform_real_distribution<float>(-1.5f, 1.5f)(random_);
      case 1: return fromBits(static_cast<std::uint32_t>(random_()));
      case 2: return fromBits(special[below(sizeof special / sizeof special[0])]);
      default: return fromBits(static_cast<std::uint32_t>(random_()) & 0x807fffffu);  // denormal or zero
    }
  }

  std::mt19937 random_;
};


// Text for a failed guard check: layout and regions, without the sample contents.
std::string describe(const Plan& plan) {
  std::string text;
  const auto list = [&](const char* name, const std::vector<BufferPlan>& buffers) {
    text += name;
    for (const BufferPlan& b : buffers) {
      text += " {" + std::to_string(b.channels) + " ch, " + std::to_string(b.bytes) + " bytes, region " +
              std::to_string(b.region) + " +" + std::to_string(b.offset) + "}";
    }
    text += "\n";
  };
  list("inputs:", plan.inputs);
  list("outputs:", plan.outputs);
  for (std::size_t r = 0; r < plan.regionSizes.size(); ++r) {
    text += "region " + std::to_string(r) + ": " + std::to_string(plan.regionSizes[r]) + " bytes, skew " +
            std::to_string(plan.regionSkews[r]) + "\n";
  }
  return text;
}

class RenderProperty : public testing::TestWithParam<bool> {};

TEST_P(RenderProperty, BitIdenticalToDefinition) {
  Planner planner(GetParam() ? 20240611u : 777u);
  int accepted = 0, refused = 0, overlapping = 0;
  for (int sequence = 0; sequence < 1500; ++sequence) {
    // The Tap and its reference live for a whole sequence, so the peak, the count and the flag are
    // compared as they build up over 1 to 6 cycles.
    Tap tap;
    Published expected;
    const int cycles = 1 + sequence % 6;
    for (int cycle = 0; cycle < cycles; ++cycle) {
      SCOPED_TRACE("sequence " + std::to_string(sequence) + ", cycle " + std::to_string(cycle));
      const Plan plan = planner.next();
      World actual(plan), reference(plan);
      // An accepted cycle raises the count by one. layoutChanged cannot tell the cycles apart, as
      // it stays true after the first refusal.
      const std::uint32_t before = expected.callbacks;
      {
        // Both renders share one floating-point mode, since halving a denormal gives zero when
        // denormals are flushed. The block ends before the checks, which restores the mode.
        FloatMode mode(GetParam());
        ASSERT_EQ(renderOnce(actual.input(), actual.output(), tap), noErr);
        tap_testing::referenceRender(*reference.input(), *reference.output(), expected);
      }
      ASSERT_TRUE(reference.guardsIntact()) << describe(plan);
      ASSERT_TRUE(actual.guardsIntact()) << describe(plan);
      ASSERT_TRUE(actual.sameMemory(reference));
      ASSERT_EQ(tap.layoutChanged.load(), expected.layoutChanged);
      ASSERT_EQ(tap.callbacks.load(), expected.callbacks);
      ASSERT_EQ(bits(tap.inputPeak.load()), bits(expected.inputPeak));
      (expected.callbacks != before ? accepted : refused) += 1;
      // Excluding -1 keeps two buffers without data from counting as overlapping. Refused cycles
      // count here as well.
      if (plan.outputs.size() == 1 && !plan.inputs.empty() && plan.outputs[0].region >= 0 &&
          plan.outputs[0].region == plan.inputs.back().region)
        overlapping += 1;
    }
  }
  // The generator must really reach both outcomes and the aliasing path.
  EXPECT_GT(accepted, 2000);
  // The 1500 sequences make 250 * (1 + 2 + 3 + 4 + 5 + 6) = 5250 cycles. About a quarter are
  // spoiled, roughly 1300, so the bounds leave room for chance.
  EXPECT_GT(refused, 800);
  EXPECT_GT(overlapping, 200);
}

INSTANTIATE_TEST_SUITE_P(FloatModes, RenderProperty, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "DenormalsFlushed" : "Default");
                         });

}  // namespace
