// Buffer lists for render tests: variable-length AudioBufferLists, sample
// memory fenced by guard bytes, and the element-by-element definition of a
// render cycle that Tap::render must match bit for bit.
#pragma once

#include <CoreAudio/CoreAudio.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace tap_testing {

// An AudioBufferList with any number of entries, as Core Audio lays it out:
// the count, then mBuffers used past its declared length of one.
class BufferList {
 public:
  explicit BufferList(const std::vector<AudioBuffer>& buffers)
      : words_(std::make_unique<std::uint64_t[]>(wordsFor(buffers.size()))) {
    list()->mNumberBuffers = static_cast<UInt32>(buffers.size());
    for (std::size_t i = 0; i < buffers.size(); ++i) list()->mBuffers[i] = buffers[i];
  }

  AudioBufferList* list() { return reinterpret_cast<AudioBufferList*>(words_.get()); }
  AudioBuffer& operator[](std::size_t i) { return list()->mBuffers[i]; }

 private:
  static std::size_t wordsFor(std::size_t count) {
    const std::size_t bytes = offsetof(AudioBufferList, mBuffers) + (count == 0 ? 1 : count) * sizeof(AudioBuffer);
    return (bytes + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t);
  }

  std::unique_ptr<std::uint64_t[]> words_;
};

// Memory for sample data with kGuard bytes of a known pattern on each side,
// so a write outside the buffer shows up as a changed guard.
class Guarded {
 public:
  static constexpr std::size_t kGuard = 64;
  static constexpr unsigned char kPattern = 0xA5;

  // `skew` shifts the data off its natural alignment by that many bytes.
  explicit Guarded(std::size_t size, std::size_t skew = 0)
      : storage_(size + 2 * kGuard + skew, kPattern), size_(size), offset_(kGuard + skew) {}

  unsigned char* data() { return storage_.data() + offset_; }
  std::size_t size() const { return size_; }
  const std::vector<unsigned char>& storage() const { return storage_; }
  std::vector<unsigned char>& storage() { return storage_; }

  bool guardsIntact() const {
    for (std::size_t i = 0; i < storage_.size(); ++i) {
      const bool inside = i >= offset_ && i < offset_ + size_;
      if (!inside && storage_[i] != kPattern) return false;
    }
    return true;
  }

  void fill(const void* bytes, std::size_t count) {
    if (count != 0) std::memcpy(data(), bytes, count);  // an empty vector's data() may be null
  }
  void fillAt(std::size_t offset, const std::vector<unsigned char>& bytes) {
    if (!bytes.empty()) std::memcpy(data() + offset, bytes.data(), bytes.size());
  }

 private:
  std::vector<unsigned char> storage_;
  std::size_t size_;
  std::size_t offset_;
};

inline std::uint32_t bits(float value) { return std::bit_cast<std::uint32_t>(value); }
inline float fromBits(std::uint32_t value) { return std::bit_cast<float>(value); }

// The published values of a Tap, kept as plain values by the reference.
struct Published {
  bool layoutChanged = false;
  std::uint32_t callbacks = 0;
  float inputPeak = 0.0f;
};

// One render cycle exactly as defined, one element at a time and in the
// defined order: clear, test, copy, scan the input, publish.
inline void referenceRender(const AudioBufferList& input, AudioBufferList& output, Published& tap) {
  for (UInt32 i = 0; i < output.mNumberBuffers; ++i) {
    AudioBuffer& buffer = output.mBuffers[i];
    if (buffer.mData != nullptr) {
      auto* bytes = static_cast<unsigned char*>(buffer.mData);
      for (UInt32 b = 0; b < buffer.mDataByteSize; ++b) bytes[b] = 0;
    }
  }
  if (output.mNumberBuffers != 1 || input.mNumberBuffers < 1) {
    tap.layoutChanged = true;
    return;
  }
  const AudioBuffer& source = input.mBuffers[input.mNumberBuffers - 1];
  AudioBuffer& target = output.mBuffers[0];
  const bool accepted = (source.mNumberChannels == 1 || source.mNumberChannels == 2) &&
                        source.mNumberChannels == target.mNumberChannels &&
                        source.mDataByteSize == target.mDataByteSize && source.mData != nullptr &&
                        target.mData != nullptr;
  if (!accepted) {
    tap.layoutChanged = true;
    return;
  }
  const UInt32 n = source.mDataByteSize / 4;
  const auto* in = static_cast<const unsigned char*>(source.mData);
  auto* out = static_cast<unsigned char*>(target.mData);
  for (UInt32 i = 0; i < n; ++i) {
    float x;
    std::memcpy(&x, in + 4 * i, 4);
    const float y = x * 0.5f;
    std::memcpy(out + 4 * i, &y, 4);
  }
  float p = 0.0f;
  for (UInt32 i = 0; i < n; ++i) {
    float x;
    std::memcpy(&x, in + 4 * i, 4);
    const float a = fromBits(bits(x) & 0x7fffffffu);
    if (a > p) p = a;
  }
  tap.inputPeak = tap.inputPeak > p ? tap.inputPeak : p;
  tap.callbacks += 1;
}

// Floating-point mode of the calling thread. Core Audio's IO thread may run
// with denormals flushed; render must agree with the definition either way.
class FloatMode {
 public:
  explicit FloatMode(bool flushDenormals) {
#if defined(__SSE__)
    saved_ = _mm_getcsr();
    if (flushDenormals) _mm_setcsr(saved_ | 0x8040u);  // FTZ and DAZ
#else
    (void)flushDenormals;
#endif
  }
  ~FloatMode() {
#if defined(__SSE__)
    _mm_setcsr(saved_);
#endif
  }
  FloatMode(const FloatMode&) = delete;
  FloatMode& operator=(const FloatMode&) = delete;

 private:
  unsigned saved_ = 0;
};

}  // namespace tap_testing
