// libFuzzer target for Tap::render. Each input describes a few render cycles
// on one Tap: buffer lists of any shape, sample bytes of any value, data at
// any alignment, sometimes an output inside the input, sometimes with
// denormals flushed. After every cycle it checks:
//   1. nothing was written outside the output buffers (guard bytes around
//      every buffer, the buffer lists themselves, and the inputs);
//   2. a refused cycle left every output buffer all zero;
//   3. callbacks and inputPeak changed only on an accepted cycle, and then
//      callbacks by exactly one;
//   4. inputPeak never decreased and never became NaN or negative;
// and, beyond those, that memory and published values are bit for bit those
// of the element-by-element definition.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>


#include "tap.h"
#include "tap_buffers.h"

namespace {

using tap_testing::bits;
using tap_testing::BufferList;
using tap_testing::FloatMode;
using tap_testing::Guarded;
using tap_testing::Published;
using voice_media::Tap;

#define REQUIRE(condition, what)                                         \
  do {                                                                   \
    if (!(condition)) {                                                  \
      std::fprintf(stderr, "render invariant broken: %s\n", what);      \
      std::abort();                                                      \
    }                                                                    \
  } while (false)

struct Shape {
  UInt32 channels;
  UInt32 bytes;
  bool data;
  std::size_t skew;
};

struct Cycle {
  std::vector<Shape> inputs;
  std::vector<Shape> outputs;
  bool outputInsideInput = false;  // output 0 placed inside the last input's memory
  int shift = 0;                   // its byte offset from the input's data
  std::vector<std::vector<unsigned char>> contents;  // one per input, then per output
};

Shape consumeShape(FuzzedDataProvider& in) {
  Shape shape{};
  // Mostly the channel counts that matter, sometimes anything.
  const auto pick = in.ConsumeIntegralInRange<unsigned>(0, 7);
  shape.channels = pick < 3 ? 1 : pick < 6 ? 2 : in.ConsumeIntegral<UInt32>();
  const auto size = in.ConsumeIntegralInRange<unsigned>(0, 3);
  shape.bytes = size == 0 ? in.ConsumeIntegralInRange<UInt32>(0, 16) : in.ConsumeIntegralInRange<UInt32>(0, 2100);
  shape.data = in.ConsumeIntegralInRange<unsigned>(0, 15) != 0;
  shape.skew = in.ConsumeIntegralInRange<std::size_t>(0, 3);
  return shape;
}

Cycle consumeCycle(FuzzedDataProvider& in) {
  Cycle cycle;
  const auto inputCount = in.ConsumeIntegralInRange<unsigned>(0, 7);
  const auto outputCount = in.ConsumeIntegralInRange<unsigned>(0, 7);
  for (unsigned i = 0, n = inputCount < 4 ? 1 : inputCount - 3; i < n && inputCount != 0; ++i)
    cycle.inputs.push_back(consumeShape(in));
  for (unsigned i = 0, n = outputCount < 4 ? 1 : outputCount - 3; i < n && outputCount != 0; ++i)
    cycle.outputs.push_back(consumeShape(in));
  // Most cycles mirror the source's layout, so accepted cycles are common.
  if (!cycle.inputs.empty() && !cycle.outputs.empty() && in.ConsumeBool()) {
    cycle.outputs[0].channels = cycle.inputs.back().channels;
    cycle.outputs[0].bytes = cycle.inputs.back().bytes;
    cycle.outputs[0].data = true;
    cycle.inputs.back().data = true;
  }
  if (!cycle.inputs.empty() && !cycle.outputs.empty() && cycle.inputs.back().data && cycle.outputs[0].data &&
      in.ConsumeIntegralInRange<unsigned>(0, 7) == 0) {
    cycle.outputInsideInput = true;
    cycle.shift = in.ConsumeIntegralInRange<int>(-16, 16);
  }
  // Bytes the input does not supply come from a generator it seeds, so even a
  // short input fills large buffers with every kind of float.
  std::uint32_t state = in.ConsumeIntegral<std::uint32_t>() | 1u;
  for (const auto* shapes : {&cycle.inputs, &cycle.outputs}) {
    for (const Shape& shape : *shapes) {
      std::vector<unsigned char> bytes = in.ConsumeBytes<unsigned char>(shape.bytes);
      for (std::size_t at = bytes.size(); at < shape.bytes; ++at) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        bytes.push_back(static_cast<unsigned char>(state >> 24));
      }
      cycle.contents.push_back(std::move(bytes));
    }
  }
  return cycle;
}

// The cycle's buffers in memory: one guarded block per buffer, except an
// output placed inside the input, which shares the input's block.
class Memory {
 public:
  explicit Memory(const Cycle& cycle) {
    std::vector<AudioBuffer> inputs, outputs;
    std::size_t content = 0;
    for (std::size_t i = 0; i < cycle.inputs.size(); ++i) {
      const Shape& shape = cycle.inputs[i];
      const bool shared = cycle.outputInsideInput && i + 1 == cycle.inputs.size();
      // Input data at `lead`, the shared output at lead + shift, both inside.
      const std::size_t lead = shared && cycle.shift < 0 ? static_cast<std::size_t>(-cycle.shift) : 0;
      const std::size_t size =
          shared ? std::max(lead + shape.bytes, lead + static_cast<std::size_t>(cycle.shift) + cycle.outputs[0].bytes)
                 : shape.bytes;
      blocks_.push_back(std::make_unique<Guarded>(size, shape.skew));
      blocks_.back()->fillAt(lead, cycle.contents[content++]);
      inputs.push_back({shape.channels, shape.bytes, shape.data ? blocks_.back()->data() + lead : nullptr});
      if (shared) sharedOutput_ = blocks_.back()->data() + lead + cycle.shift;
    }
    for (std::size_t i = 0; i < cycle.outputs.size(); ++i) {
      const Shape& shape = cycle.outputs[i];
      if (i == 0 && sharedOutput_ != nullptr) {
        ++content;
        outputs.push_back({shape.channels, shape.bytes, sharedOutput_});
        continue;
      }
      blocks_.push_back(std::make_unique<Guarded>(shape.bytes, shape.skew));
      blocks_.back()->fillAt(0, cycle.contents[content++]);
      outputs.push_back({shape.channels, shape.bytes, shape.data ? blocks_.back()->data() : nullptr});
    }
    input_ = std::make_unique<BufferList>(inputs);
    output_ = std::make_unique<BufferList>(outputs);
    inputCopy_ = inputs;
    outputCopy_ = outputs;
  }

  AudioBufferList* input() { return input_->list(); }
  AudioBufferList* output() { return output_->list(); }

  bool guardsIntact() const {
    for (const auto& block : blocks_) {
      if (!block->guardsIntact()) return false;
    }
    return true;
  }

  // Render takes the output list as writable, but must leave its entries alone.
  bool listsUnchanged() {
    if (input()->mNumberBuffers != inputCopy_.size() || output()->mNumberBuffers != outputCopy_.size()) return false;
    for (std::size_t i = 0; i < inputCopy_.size(); ++i) {
      if (std::memcmp(&input()->mBuffers[i], &inputCopy_[i], sizeof(AudioBuffer)) != 0) return false;
    }
    for (std::size_t i = 0; i < outputCopy_.size(); ++i) {
      if (std::memcmp(&output()->mBuffers[i], &outputCopy_[i], sizeof(AudioBuffer)) != 0) return false;
    }
    return true;
  }

  bool sameBytes(const Memory& other) const {
    for (std::size_t b = 0; b < blocks_.size(); ++b) {
      if (blocks_[b]->storage() != other.blocks_[b]->storage()) return false;
    }
    return true;
  }

  std::vector<unsigned char> inputBytes() const {
    std::vector<unsigned char> all;
    for (std::size_t i = 0; i < inputCopy_.size(); ++i) all.insert(all.end(), blocks_[i]->storage().begin(), blocks_[i]->storage().end());
    return all;
  }

  bool outputsSilent() const {
    for (const AudioBuffer& buffer : outputCopy_) {
      if (buffer.mData == nullptr) continue;
      const auto* bytes = static_cast<const unsigned char*>(buffer.mData);
      for (UInt32 i = 0; i < buffer.mDataByteSize; ++i) {
        if (bytes[i] != 0) return false;
      }
    }
    return true;
  }

 private:
  std::vector<std::unique_ptr<Guarded>> blocks_;
  unsigned char* sharedOutput_ = nullptr;
  std::unique_ptr<BufferList> input_, output_;
  std::vector<AudioBuffer> inputCopy_, outputCopy_;
};


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  // ~Tap tears down Core Audio objects and lives in Objective-C++, which this
  // build leaves out. This Tap never holds any, so it is simply not destroyed.
  alignas(Tap) unsigned char storage[sizeof(Tap)];
  Tap& tap = *new (storage) Tap;
  Published expected;
  // One mode for the whole run, as on a real IO thread: a peak stored with
  // denormals kept would read as zero once they are flushed.
  const bool flushDenormals = in.ConsumeBool();
  const auto cycles = in.ConsumeIntegralInRange<unsigned>(1, 6);
  for (unsigned c = 0; c < cycles && in.remaining_bytes() > 0; ++c) {
    const Cycle cycle = consumeCycle(in);
    Memory actual(cycle), reference(cycle);
    const bool hadChanged = tap.layoutChanged.load();
    const std::uint32_t callbacksBefore = tap.callbacks.load();
    const float peakBefore = tap.inputPeak.load();
    const std::vector<unsigned char> inputsBefore = actual.inputBytes();

    {
      FloatMode mode(flushDenormals);
      REQUIRE(Tap::render(0, nullptr, actual.input(), nullptr, actual.output(), nullptr, &tap) == noErr,
              "render returned a status");
      tap_testing::referenceRender(*reference.input(), *reference.output(), expected);
    }
    const bool accepted = expected.callbacks != callbacksBefore;
    const float peak = tap.inputPeak.load();

    REQUIRE(actual.guardsIntact(), "a write landed outside the buffers");
    REQUIRE(actual.listsUnchanged(), "a buffer list was changed");
    REQUIRE(cycle.outputInsideInput || actual.inputBytes() == inputsBefore, "an input buffer was changed");
    if (!accepted) {
      REQUIRE(actual.outputsSilent(), "a refused cycle left sound in an output");
      REQUIRE(tap.layoutChanged.load(), "a refused cycle did not raise layoutChanged");
      REQUIRE(tap.callbacks.load() == callbacksBefore, "a refused cycle was counted");
      REQUIRE(bits(peak) == bits(peakBefore), "a refused cycle moved the peak");
    } else {
      REQUIRE(tap.callbacks.load() == callbacksBefore + 1, "an accepted cycle was not counted once");
      REQUIRE(tap.layoutChanged.load() == hadChanged, "an accepted cycle changed layoutChanged");
    }
    REQUIRE(!std::isnan(peak) && !std::signbit(peak) && peak >= peakBefore, "the peak fell, or became NaN or negative");

    REQUIRE(actual.sameBytes(reference), "memory differs from the element-by-element definition");
    REQUIRE(tap.layoutChanged.load() == expected.layoutChanged && tap.callbacks.load() == expected.callbacks &&
                bits(peak) == bits(expected.inputPeak),
            "published values differ from the element-by-element definition");
  }
  return 0;
}
