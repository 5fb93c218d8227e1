// Stand-in for CoreAudioTypes: buffers, stream formats, time stamps.
#pragma once

#include <CoreFoundation/CoreFoundation.h>
#include <MacTypes.h>

#ifdef __cplusplus
#include <string.h>
extern "C" {
#endif

// Lays out the plain structs that carry audio between a device and its callback: an
// AudioBufferList holds the samples, an AudioStreamBasicDescription says how to read them, and an
// AudioTimeStamp says when they belong. Flag words decide how other fields are to be read, so look
// at them first. Field order and sizes are part of the binary interface and must stay as they are.
typedef UInt32 AudioFormatID;
typedef UInt32 AudioFormatFlags;

enum : OSStatus {
  kAudio_NoError = 0,
  kAudio_UnimplementedError = -4,
  kAudio_FileNotFoundError = -43,
  kAudio_FilePermissionError = -54,
  kAudio_TooManyFilesOpenError = -42,
  kAudio_BadFilePathError = 0x21707468,  // '!pth'
  kAudio_ParamError = -50,
  kAudio_MemFullError = -108,
};

struct AudioValueRange {
  Float64 mMinimum;
  Float64 mMaximum;
};
typedef struct AudioValueRange AudioValueRange;

struct AudioBuffer {
  UInt32 mNumberChannels;
  UInt32 mDataByteSize;
  void* _Nullable mData;
};
typedef struct AudioBuffer AudioBuffer;

// mBuffers is declared with one entry and used for mNumberBuffers entries.
struct AudioBufferList {
  UInt32 mNumberBuffers;
  // For two buffers on a 64-bit build the list takes 8 + 2 * 16 = 40 bytes, where sizeof gives 24.
  AudioBuffer mBuffers[1];
};
typedef struct AudioBufferList AudioBufferList;

struct AudioStreamBasicDescription {
  Float64 mSampleRate;
  AudioFormatID mFormatID;
  AudioFormatFlags mFormatFlags;
  UInt32 mBytesPerPacket;
  UInt32 mFramesPerPacket;
  // Interleaved stereo of 32-bit floats has 8 here; with kAudioFormatFlagIsNonInterleaved it is 4,
  // as each buffer then holds one channel.
  UInt32 mBytesPerFrame;
  UInt32 mChannelsPerFrame;
  UInt32 mBitsPerChannel;
  UInt32 mReserved;
};
typedef struct AudioStreamBasicDescription AudioStreamBasicDescription;

enum : AudioFormatID {
  kAudioFormatLinearPCM = 0x6C70636D,  // 'lpcm'
};

enum : AudioFormatFlags {
  kAudioFormatFlagIsFloat = (1U << 0),
  kAudioFormatFlagIsBigEndian = (1U << 1),
  kAudioFormatFlagIsSignedInteger = (1U << 2),
  kAudioFormatFlagIsPacked = (1U << 3),
  kAudioFormatFlagIsAlignedHigh = (1U << 4),
  kAudioFormatFlagIsNonInterleaved = (1U << 5),
  kAudioFormatFlagIsNonMixable = (1U << 6),
  // Says outright that no flag is set, where a plain 0 can mean not specified.
  kAudioFormatFlagsAreAllClear = 0x80000000,
  kLinearPCMFormatFlagIsFloat = kAudioFormatFlagIsFloat,
  kLinearPCMFormatFlagIsPacked = kAudioFormatFlagIsPacked,
  kLinearPCMFormatFlagIsNonInterleaved = kAudioFormatFlagIsNonInterleaved,
};

enum : AudioFormatFlags {
  kAudioFormatFlagsNativeEndian = 0,
  // Works out to 1 | 0 | 8 = 9. The native-endian part is 0, so masking with it finds nothing;
  // check that the big-endian bit is clear instead.
  kAudioFormatFlagsNativeFloatPacked = kAudioFormatFlagIsFloat | kAudioFormatFlagsNativeEndian | kAudioFormatFlagIsPacked,
};

// A named enum in C++ (CF_ENUM), unlike the flags, which are a plain UInt32 (CF_OPTIONS).
enum SMPTETimeType : UInt32 {
  kSMPTETimeType24 = 0,
  kSMPTETimeType25 = 1,
  kSMPTETimeType30Drop = 2,
  kSMPTETimeType30 = 3,
  kSMPTETimeType2997 = 4,
  kSMPTETimeType2997Drop = 5,
  kSMPTETimeType60 = 6,
  kSMPTETimeType5994 = 7,
  kSMPTETimeType60Drop = 8,
  kSMPTETimeType5994Drop = 9,
  kSMPTETimeType50 = 10,
  kSMPTETimeType2398 = 11,
};
typedef enum SMPTETimeType SMPTETimeType;
typedef UInt32 SMPTETimeFlags;

struct SMPTETime {
  SInt16 mSubframes;
  SInt16 mSubframeDivisor;
  UInt32 mCounter;
  SMPTETimeType mType;
  SMPTETimeFlags mFlags;
  SInt16 mHours;
  SInt16 mMinutes;
  SInt16 mSeconds;
  SInt16 mFrames;
};
typedef struct SMPTETime SMPTETime;

typedef UInt32 AudioTimeStampFlags;
enum : AudioTimeStampFlags {
  kAudioTimeStampNothingValid = 0,
  kAudioTimeStampSampleTimeValid = (1U << 0),
  kAudioTimeStampHostTimeValid = (1U << 1),
  kAudioTimeStampRateScalarValid = (1U << 2),
  kAudioTimeStampWordClockTimeValid = (1U << 3),
  kAudioTimeStampSMPTETimeValid = (1U << 4),
  // Comes to 3, and both bits must be present: compare the masked flags with 3, not with nonzero.
  kAudioTimeStampSampleHostTimeValid = kAudioTimeStampSampleTimeValid | kAudioTimeStampHostTimeValid,
};

struct AudioTimeStamp {
  Float64 mSampleTime;
  UInt64 mHostTime;
  Float64 mRateScalar;
  UInt64 mWordClockTime;
  SMPTETime mSMPTETime;
  // Tells which of the times above hold a value; check the matching bit before reading one.
  AudioTimeStampFlags mFlags;
  UInt32 mReserved;
};
typedef struct AudioTimeStamp AudioTimeStamp;

#ifdef __cplusplus
}
#endif
