// Tap::render, the IOProc of the aggregate device. Plain C++ on purpose: the
// fuzzer builds this file alone, with clang and without Objective-C.
//
// It runs on Core Audio's real-time IO thread: no allocation, lock, log,
// Objective-C message or system call. The only outside call is memset.
#include "tap.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace voice_media {
namespace {

constexpr float kGain = 0.5f;
constexpr std::size_t kSampleBytes = sizeof(float);
constexpr std::uint32_t kMagnitudeBits = 0x7fffffffu;

// Samples are read and written through memcpy so that a buffer at any byte
// address is well-defined; the compiler turns each into a single move.
inline float loadSample(const unsigned char* at) {
  float sample;
  std::memcpy(&sample, at, kSampleBytes);
  return sample;
}

inline void storeSample(unsigned char* at, float sample) { std::memcpy(at, &sample, kSampleBytes); }

// The sign bit is cleared rather than negating, so -0.0 and negative NaNs
// become their positive twins exactly as the peak rule wants.
inline float magnitude(float sample) {
  return std::bit_cast<float>(std::bit_cast<std::uint32_t>(sample) & kMagnitudeBits);
}

// The peak rule: a NaN compares false and never raises the peak.
inline float raisePeak(float peak, float sample) {
  const float a = magnitude(sample);
  return a > peak ? a : peak;
}

// Copies samples [from, to) at half gain and folds their magnitudes into peak.
inline float scaleScalar(const unsigned char* source, unsigned char* target, std::size_t from, std::size_t to,
                         float peak) {
  for (std::size_t i = from; i < to; ++i) {
    const float sample = loadSample(source + i * kSampleBytes);
    storeSample(target + i * kSampleBytes, sample * kGain);
    peak = raisePeak(peak, sample);
  }
  return peak;
}

#if defined(__SSE2__)
// maxps(a, p) yields a only when a > p, else p: the scalar peak rule lane by
// lane, so a NaN lane never wins. Every lane peak is either +0.0 or a number
// that won a strict comparison, so combining lanes in any order gives what the
// sequential scan gives, under any MXCSR mode (DAZ included). mulps rounds each
// product exactly as mulss does.
constexpr std::size_t kBlock128 = 16;

inline float lanePeak128(__m128 p) {
  p = _mm_max_ps(p, _mm_movehl_ps(p, p));
  p = _mm_max_ps(p, _mm_shuffle_ps(p, p, 1));
  return _mm_cvtss_f32(p);
}

inline float raisePeakBy(float peak, float lanes) { return lanes > peak ? lanes : peak; }

// Samples [from, to) four at a time, sixteen while there are enough;
// returns where it stopped (fewer than four samples before `to`).
inline std::size_t scaleVector128(const unsigned char* source, unsigned char* target, std::size_t from,
                                  std::size_t to, float& peak) {
  if (to - from < 4) return from;
  const __m128 gain = _mm_set1_ps(kGain);
  const __m128 mask = _mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(kMagnitudeBits)));
  // Four running peaks, so the max chain does not bound the loop by its latency.
  __m128 p0 = _mm_setzero_ps(), p1 = p0, p2 = p0, p3 = p0;
  std::size_t i = from;
  for (; to - i >= kBlock128; i += kBlock128) {
    const float* in = reinterpret_cast<const float*>(source + i * kSampleBytes);
    float* out = reinterpret_cast<float*>(target + i * kSampleBytes);
    const __m128 x0 = _mm_loadu_ps(in), x1 = _mm_loadu_ps(in + 4), x2 = _mm_loadu_ps(in + 8),
                 x3 = _mm_loadu_ps(in + 12);
    _mm_storeu_ps(out, _mm_mul_ps(x0, gain));
    _mm_storeu_ps(out + 4, _mm_mul_ps(x1, gain));
    _mm_storeu_ps(out + 8, _mm_mul_ps(x2, gain));
    _mm_storeu_ps(out + 12, _mm_mul_ps(x3, gain));
    p0 = _mm_max_ps(_mm_and_ps(x0, mask), p0);
    p1 = _mm_max_ps(_mm_and_ps(x1, mask), p1);
    p2 = _mm_max_ps(_mm_and_ps(x2, mask), p2);
    p3 = _mm_max_ps(_mm_and_ps(x3, mask), p3);
  }
  for (; to - i >= 4; i += 4) {
    const __m128 x = _mm_loadu_ps(reinterpret_cast<const float*>(source + i * kSampleBytes));
    _mm_storeu_ps(reinterpret_cast<float*>(target + i * kSampleBytes), _mm_mul_ps(x, gain));
    p0 = _mm_max_ps(_mm_and_ps(x, mask), p0);
  }
  peak = raisePeakBy(peak, lanePeak128(_mm_max_ps(_mm_max_ps(p0, p1), _mm_max_ps(p2, p3))));
  return i;
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// The same loop twice as wide. The build targets plain x86-64, so AVX is
// chosen at run time; every Mac that runs macOS 14 has it.
#define VOICE_MEDIA_RENDER_AVX 1
constexpr std::size_t kBlock256 = 32;

__attribute__((target("avx"))) std::size_t scaleVector256(const unsigned char* source, unsigned char* target,
                                                         std::size_t from, std::size_t count, float& peak) {
  if (count - from < kBlock256) return from;
  const __m256 gain = _mm256_set1_ps(kGain);
  const __m256 mask = _mm256_castsi256_ps(_mm256_set1_epi32(static_cast<int>(kMagnitudeBits)));
  __m256 p0 = _mm256_setzero_ps(), p1 = p0, p2 = p0, p3 = p0;
  std::size_t i = from;
  for (; count - i >= kBlock256; i += kBlock256) {
    const float* in = reinterpret_cast<const float*>(source + i * kSampleBytes);
    float* out = reinterpret_cast<float*>(target + i * kSampleBytes);
    const __m256 x0 = _mm256_loadu_ps(in), x1 = _mm256_loadu_ps(in + 8), x2 = _mm256_loadu_ps(in + 16),
                 x3 = _mm256_loadu_ps(in + 24);
    _mm256_storeu_ps(out, _mm256_mul_ps(x0, gain));
    _mm256_storeu_ps(out + 8, _mm256_mul_ps(x1, gain));
    _mm256_storeu_ps(out + 16, _mm256_mul_ps(x2, gain));
    _mm256_storeu_ps(out + 24, _mm256_mul_ps(x3, gain));
    p0 = _mm256_max_ps(_mm256_and_ps(x0, mask), p0);
    p1 = _mm256_max_ps(_mm256_and_ps(x1, mask), p1);
    p2 = _mm256_max_ps(_mm256_and_ps(x2, mask), p2);
    p3 = _mm256_max_ps(_mm256_and_ps(x3, mask), p3);
  }
  const __m256 p = _mm256_max_ps(_mm256_max_ps(p0, p1), _mm256_max_ps(p2, p3));
  peak = raisePeakBy(peak, lanePeak128(_mm_max_ps(_mm256_castps256_ps128(p), _mm256_extractf128_ps(p, 1))));
  return i;
}

// A load and a bit test of what the runtime found at start-up: no call.
inline bool haveAVX() { return __builtin_cpu_supports("avx"); }
#endif
#endif

// Samples [from, to) without the wide blocks: vectors of four, then one by one.
inline float scaleNarrow(const unsigned char* source, unsigned char* target, std::size_t from, std::size_t to,
                         float peak) {
#if defined(__SSE2__)
  from = scaleVector128(source, target, from, to, peak);
#endif
  return scaleScalar(source, target, from, to, peak);
}

// Source and target do not overlap.
inline float scaleSeparate(const unsigned char* source, unsigned char* target, std::size_t count) {
  float peak = 0.0f;
  std::size_t done = 0;
#if defined(VOICE_MEDIA_RENDER_AVX)
  if (haveAVX() && count >= 2 * kBlock256) {
    // Wide stores that straddle cache lines cost more than a few narrow
    // ones: the blocks start where the output is 32-byte aligned.
    const std::size_t lead = (32 - (reinterpret_cast<std::uintptr_t>(target) & 31)) % 32 / kSampleBytes;
    peak = scaleNarrow(source, target, 0, lead, peak);
    done = scaleVector256(source, target, lead, count, peak);
  }
#endif
  return scaleNarrow(source, target, done, count, peak);
}

// Overlapping buffers never come from Core Audio; they take the literal order
// (clear, copy, then scan the input as the copy left it) so the result is still
// that of the element-by-element definition.
float scaleOverlapping(const unsigned char* source, unsigned char* target, std::size_t bytes) {
  std::memset(target, 0, bytes);
  const std::size_t count = bytes / kSampleBytes;
  for (std::size_t i = 0; i < count; ++i) {
    storeSample(target + i * kSampleBytes, loadSample(source + i * kSampleBytes) * kGain);
  }
  float peak = 0.0f;
  for (std::size_t i = 0; i < count; ++i) peak = raisePeak(peak, loadSample(source + i * kSampleBytes));
  return peak;
}

bool overlaps(const void* a, const void* b, std::size_t bytes) {
  const auto x = reinterpret_cast<std::uintptr_t>(a);
  const auto y = reinterpret_cast<std::uintptr_t>(b);
  return bytes != 0 && x < y + bytes && y < x + bytes;
}

void clearAll(AudioBufferList* output) {
  if (output == nullptr) return;
  for (UInt32 i = 0; i < output->mNumberBuffers; ++i) {
    AudioBuffer& buffer = output->mBuffers[i];
    if (buffer.mData != nullptr) std::memset(buffer.mData, 0, buffer.mDataByteSize);
  }
}

// The tap's stream is the last input buffer; it must match the single output.
const AudioBuffer* acceptedSource(const AudioBufferList* input, const AudioBufferList* output) {
  if (input == nullptr || output == nullptr) return nullptr;
  if (output->mNumberBuffers != 1 || input->mNumberBuffers < 1) return nullptr;
  const AudioBuffer& source = input->mBuffers[input->mNumberBuffers - 1];
  const AudioBuffer& target = output->mBuffers[0];
  if (source.mNumberChannels != 1 && source.mNumberChannels != 2) return nullptr;
  if (source.mNumberChannels != target.mNumberChannels) return nullptr;
  if (source.mDataByteSize != target.mDataByteSize) return nullptr;
  if (source.mData == nullptr || target.mData == nullptr) return nullptr;
  return &source;
}

}  // namespace

OSStatus Tap::render(AudioObjectID, const AudioTimeStamp*, const AudioBufferList* input, const AudioTimeStamp*,
                     AudioBufferList* output, const AudioTimeStamp*, void* clientData) {
  Tap* tap = static_cast<Tap*>(clientData);
  const AudioBuffer* source = acceptedSource(input, output);
  if (source == nullptr || tap == nullptr) {
    // A refused cycle plays silence on every output buffer.
    clearAll(output);
    if (tap != nullptr) tap->layoutChanged.store(true);
    return noErr;
  }

  AudioBuffer& target = output->mBuffers[0];
  const std::size_t bytes = target.mDataByteSize;
  const std::size_t count = bytes / kSampleBytes;
  const auto* from = static_cast<const unsigned char*>(source->mData);
  auto* to = static_cast<unsigned char*>(target.mData);

  float peak;
  if (overlaps(from, to, bytes)) {
    peak = scaleOverlapping(from, to, bytes);
  } else {
    // Every whole sample is overwritten, so clearing first would only double
    // the stores; just the bytes past the last whole sample must become zero.
    peak = scaleSeparate(from, to, count);
    for (std::size_t i = count * kSampleBytes; i < bytes; ++i) to[i] = 0;
  }

  // The peak goes out before the count, so a reader that sees this cycle
  // counted also sees its peak. render is the only writer: no exchange loop.
  const float seen = tap->inputPeak.load();
  tap->inputPeak.store(seen > peak ? seen : peak);
  tap->callbacks.fetch_add(1);
  return noErr;
}

}  // namespace voice_media
