/*
 * Compares format fields without touching any device: one check judges the tap alone, the other
 * the aggregate against it.
 */
#include "stream_format.h"

namespace voice_media {

bool isSupportedTapFormat(const AudioStreamBasicDescription& tap) {
  // Stereo needs 8 bytes a frame, mono 4; flag bits other than these two are not looked at.
  return tap.mFormatID == kAudioFormatLinearPCM && (tap.mFormatFlags & kAudioFormatFlagIsFloat) != 0 &&
         (tap.mFormatFlags & kAudioFormatFlagIsNonInterleaved) == 0 && tap.mBitsPerChannel == 32 &&
         (tap.mChannelsPerFrame == 1 || tap.mChannelsPerFrame == 2) &&
         tap.mBytesPerFrame == 4 * tap.mChannelsPerFrame;
}

bool matchesTapFormat(const AudioStreamBasicDescription& aggregate, const AudioStreamBasicDescription& tap) {
  // Equal flags prove float and interleaved only if the tap already passed isSupportedTapFormat.
  return aggregate.mFormatID == kAudioFormatLinearPCM && aggregate.mFormatFlags == tap.mFormatFlags &&
         aggregate.mBitsPerChannel == 32 && aggregate.mChannelsPerFrame == tap.mChannelsPerFrame &&
         aggregate.mBytesPerFrame == tap.mBytesPerFrame && aggregate.mSampleRate == tap.mSampleRate;
}

}  // namespace voice_media
