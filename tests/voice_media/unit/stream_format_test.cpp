/*
 * Runs table tests on two predicates over Core Audio stream formats: which formats a tap may have,
 * and whether an aggregate device's format matches the tap's. A row holds a function that edits a
 * fresh copy of a valid stereo float format, plus the verdict expected afterwards. The loops apply
 * the edit, call the predicate and print the row's name on a mismatch, so a failure points to its
 * row.
 */
#include "stream_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Builds a self-consistent packed float format: the frame size follows the channel count, so 2
// channels give 8 bytes and 3 give 12. A row that swaps in floatFormat(3) is therefore refused for
// its channel count and not for a stale frame size.
AudioStreamBasicDescription floatFormat(UInt32 channels) {
  AudioStreamBasicDescription format{};
  format.mSampleRate = 48000;
  format.mFormatID = kAudioFormatLinearPCM;
  format.mFormatFlags = kAudioFormatFlagsNativeFloatPacked;
  format.mBytesPerPacket = 4 * channels;
  format.mFramesPerPacket = 1;
  format.mBytesPerFrame = 4 * channels;
  format.mChannelsPerFrame = channels;
  format.mBitsPerChannel = 32;
  return format;
}

TEST(TapFormat, AcceptsInterleavedFloatMonoAndStereoOnly) {
  struct Case {
    const char* name;
    void (*change)(AudioStreamBasicDescription&);
    bool accepted;
  } cases[] = {
      {"stereo", [](AudioStreamBasicDescription&) {}, true},
      {"mono", [](AudioStreamBasicDescription& f) { f = floatFormat(1); }, true},
      {"other flags and rate are not looked at",
       [](AudioStreamBasicDescription& f) {
         // NaN in the rate and 0 in the packet size would trip a check that compared them, so
         // acceptance shows they play no part.
         f.mFormatFlags |= kAudioFormatFlagIsNonMixable;
         f.mSampleRate = std::numeric_limits<double>::quiet_NaN();
         f.mBytesPerPacket = 0;
       },
       true},
      {"stereo with 4 bytes a frame", [](AudioStreamBasicDescription& f) { f.mBytesPerFrame = 4; }, false},
      {"three channels", [](AudioStreamBasicDescription& f) { f = floatFormat(3); }, false},
      {"no channels", [](AudioStreamBasicDescription& f) { f = floatFormat(0); }, false},
      {"non-interleaved", [](AudioStreamBasicDescription& f) { f.mFormatFlags |= kAudioFormatFlagIsNonInterleaved; },
       false},
      {"integer samples", [](AudioStreamBasicDescription& f) { f.mFormatFlags &= ~kAudioFormatFlagIsFloat; }, false},
      {"16 bits", [](AudioStreamBasicDescription& f) { f.mBitsPerChannel = 16; }, false},
      {"24 bits", [](AudioStreamBasicDescription& f) { f.mBitsPerChannel = 24; }, false},
      {"not linear PCM", [](AudioStreamBasicDescription& f) { f.mFormatID = 0x61616320; }, false},
  };
  for (const Case& entry : cases) {
    // Rebuilt per row, so one row's edit cannot leak into the next.
    AudioStreamBasicDescription format = floatFormat(2);
    entry.change(format);
    EXPECT_EQ(voice_media::isSupportedTapFormat(format), entry.accepted) << entry.name;
  }
}

// Stricter than the tap check on flags and rate, while the packet fields and mReserved may differ.
TEST(AggregateFormat, MustCarryExactlyTheTapsSamples) {
  struct Case {
    const char* name;
    void (*change)(AudioStreamBasicDescription&);
    bool accepted;
  } cases[] = {
      {"identical", [](AudioStreamBasicDescription&) {}, true},
      {"packet fields differ", [](AudioStreamBasicDescription& f) { f.mBytesPerPacket = 4096; f.mFramesPerPacket = 512; },
       true},
      {"reserved differs", [](AudioStreamBasicDescription& f) { f.mReserved = 7; }, true},
      {"sample rate differs", [](AudioStreamBasicDescription& f) { f.mSampleRate = 44100; }, false},
      {"sample rate NaN", [](AudioStreamBasicDescription& f) { f.mSampleRate = std::nan(""); }, false},
      {"a flag the tap check ignores", [](AudioStreamBasicDescription& f) { f.mFormatFlags |= kAudioFormatFlagIsAlignedHigh; },
       false},
      {"channels differ", [](AudioStreamBasicDescription& f) { f.mChannelsPerFrame = 1; }, false},
      {"frame size differs", [](AudioStreamBasicDescription& f) { f.mBytesPerFrame = 4; }, false},
      {"bits differ", [](AudioStreamBasicDescription& f) { f.mBitsPerChannel = 16; }, false},
      {"not linear PCM", [](AudioStreamBasicDescription& f) { f.mFormatID = 0; }, false},
  };
  const AudioStreamBasicDescription tap = floatFormat(2);
  for (const Case& entry : cases) {
    AudioStreamBasicDescription aggregate = tap;
    entry.change(aggregate);
    EXPECT_EQ(voice_media::matchesTapFormat(aggregate, tap), entry.accepted) << entry.name;
  }
  // Both arguments are the same object here, so a bytewise comparison would report a match; the
  // rate has to be compared as a floating-point number for this to be refused.
  AudioStreamBasicDescription nanTap = tap;
  nanTap.mSampleRate = std::nan("");
  EXPECT_FALSE(voice_media::matchesTapFormat(nanTap, nanTap)) << "NaN never equals NaN";
}

}  // namespace
