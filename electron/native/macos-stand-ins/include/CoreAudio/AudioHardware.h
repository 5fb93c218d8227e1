// Stand-in for the HAL: system, device, aggregate, process and tap properties,
// IOProcs and the property functions. Every pointer not marked nullable is
// non-null, as in Apple's header: clang warns when a null literal reaches one.
#pragma once

#include <Availability.h>
#include <CoreAudioTypes/CoreAudioTypes.h>
#include <CoreAudio/AudioHardwareBase.h>
#include <CoreFoundation/CoreFoundation.h>

// Gives the C interface for finding, querying and driving audio objects, each named by a number
// rather than a pointer. A caller starts at the fixed system object, reads its lists or translates
// a UID or process id, then asks the objects it got for their own properties. Aggregate devices
// are made from a dictionary built with the key strings. Audio runs through an IOProc: create its
// ID on a device, start it, stop it, then destroy it, and destroy an aggregate device after the
// IOProcs that ran on it.
CF_ASSUME_NONNULL_BEGIN

#ifdef __cplusplus
extern "C" {
#endif

// A plain alias of AudioObjectID, so the compiler accepts a stream or tap ID where a device ID is
// meant.
typedef AudioObjectID AudioDeviceID;
typedef AudioObjectID AudioStreamID;

// An int, not an AudioObjectID: comparing it with one is a sign comparison, as on macOS.
enum : int {
  kAudioObjectSystemObject = 1,
};

// Each class ID is an enum of its own, so two of them are different types in C++.
enum : AudioClassID {
  // One character per byte, highest byte first: 0x61 0x73 0x79 0x73 reads a, s, y, s.
  kAudioSystemObjectClassID = 0x61737973,  // 'asys'
};
enum : AudioClassID {
  kAudioProcessClassID = 0x636C6E74,  // 'clnt'
};
enum : AudioClassID {
  kAudioTapClassID = 0x74636C73,  // 'tcls'
};
enum : AudioClassID {
  kAudioSubTapClassID = 0x73746170,  // 'stap'
};
enum : AudioClassID {
  kAudioAggregateDeviceClassID = 0x61616767,  // 'aagg'
};
enum : AudioClassID {
  kAudioSubDeviceClassID = 0x61737562,  // 'asub'
};

// Asked of kAudioObjectSystemObject. The three translating selectors take their input, a UID
// string or a pid, as the qualifier, and give kAudioObjectUnknown when nothing matches, so a zero
// status alone does not mean the object was found.
enum : AudioObjectPropertySelector {
  kAudioHardwarePropertyDevices = 0x64657623,                        // 'dev#'
  kAudioHardwarePropertyDefaultInputDevice = 0x64496E20,             // 'dIn '
  kAudioHardwarePropertyDefaultOutputDevice = 0x644F7574,            // 'dOut'
  kAudioHardwarePropertyTranslateUIDToDevice = 0x75696464,           // 'uidd'
  kAudioHardwarePropertyProcessObjectList = 0x70727323,              // 'prs#'
  kAudioHardwarePropertyTranslatePIDToProcessObject = 0x69643270,    // 'id2p'
  kAudioHardwarePropertyTapList = 0x74707323,                        // 'tps#'
  kAudioHardwarePropertyTranslateUIDToTap = 0x75696474,              // 'uidt'
};

enum : AudioObjectPropertySelector {
  kAudioProcessPropertyPID = 0x70706964,              // 'ppid'
  kAudioProcessPropertyBundleID = 0x70626964,         // 'pbid'
  kAudioProcessPropertyDevices = 0x70647623,          // 'pdv#'
  kAudioProcessPropertyIsRunning = 0x7069723F,        // 'pir?'
  kAudioProcessPropertyIsRunningInput = 0x70697269,   // 'piri'
  kAudioProcessPropertyIsRunningOutput = 0x7069726F,  // 'piro'
};

enum : AudioObjectPropertySelector {
  kAudioTapPropertyUID = 0x74756964,          // 'tuid'
  kAudioTapPropertyDescription = 0x74647363,  // 'tdsc'
  kAudioTapPropertyFormat = 0x74666D74,       // 'tfmt'
};

enum : AudioObjectPropertySelector {
  // True when some process on the system uses the device; kAudioDevicePropertyDeviceIsRunning
  // speaks for the calling process alone.
  kAudioDevicePropertyDeviceIsRunningSomewhere = 0x676F6E65,  // 'gone'
  kAudioDevicePropertyStreamConfiguration = 0x736C6179,       // 'slay'
  kAudioDevicePropertyIOProcStreamUsage = 0x73757365,         // 'suse'
  kAudioDevicePropertyBufferFrameSize = 0x6673697A,           // 'fsiz'
  kAudioDevicePropertyActualSampleRate = 0x61737274,          // 'asrt'
  kAudioDevicePropertyProcessMute = 0x6170706D,               // 'appm'
};

enum : AudioObjectPropertySelector {
  // The same number as kAudioDeviceTransportTypeAggregate, but a selector here and a property
  // value there.
  kAudioAggregateDevicePropertyFullSubDeviceList = 0x67727570,  // 'grup'
  kAudioAggregateDevicePropertyMainSubDevice = 0x616D7374,      // 'amst'
  kAudioAggregateDevicePropertyComposition = 0x61636F6D,        // 'acom'
  // Holds a CFArray of tap UID strings, while kAudioAggregateDevicePropertySubTapList holds
  // AudioObjectIDs, so the two need different reading code.
  kAudioAggregateDevicePropertyTapList = 0x74617023,            // 'tap#'
  kAudioAggregateDevicePropertySubTapList = 0x61746170,         // 'atap'
};

enum : UInt32 {
  kAudioAggregateDriftCompensationMinQuality = 0,
  kAudioAggregateDriftCompensationLowQuality = 0x20,
  kAudioAggregateDriftCompensationMediumQuality = 0x40,
  kAudioAggregateDriftCompensationHighQuality = 0x60,
  // The steps are 0x20 apart up to here, but the top is 0x7F, not 0x80.
  kAudioAggregateDriftCompensationMaxQuality = 0x7F,
};

// Aggregate description keys are plain C string literals, as on macOS.
#define kAudioAggregateDeviceUIDKey "uid"
#define kAudioAggregateDeviceNameKey "name"
#define kAudioAggregateDeviceSubDeviceListKey "subdevices"
// This name and the next give the same key, so a dictionary can hold just one entry for the two.
#define kAudioAggregateDeviceMainSubDeviceKey "master"
#define kAudioAggregateDeviceMasterSubDeviceKey "master"
#define kAudioAggregateDeviceClockDeviceKey "clock"
#define kAudioAggregateDeviceIsPrivateKey "private"
#define kAudioAggregateDeviceIsStackedKey "stacked"
#define kAudioAggregateDeviceTapListKey "taps"
#define kAudioAggregateDeviceTapAutoStartKey "tapautostart"
#define kAudioSubDeviceUIDKey "uid"
#define kAudioSubDeviceNameKey "name"
#define kAudioSubDeviceDriftCompensationKey "drift"
#define kAudioSubDeviceDriftCompensationQualityKey "drift quality"
// The same text as the device and sub-device UID keys; the dictionary it sits in tells whose UID
// it is.
#define kAudioSubTapUIDKey "uid"
#define kAudioSubTapExtraInputLatencyKey "latency-in"
#define kAudioSubTapExtraOutputLatencyKey "latency-out"
#define kAudioSubTapDriftCompensationKey "drift"
#define kAudioSubTapDriftCompensationQualityKey "drift quality"

typedef OSStatus (*AudioDeviceIOProc)(AudioObjectID inDevice, const AudioTimeStamp* inNow,
                                      const AudioBufferList* inInputData, const AudioTimeStamp* inInputTime,
                                      AudioBufferList* outOutputData, const AudioTimeStamp* inOutputTime,
                                      void* _Nullable inClientData);
// The same type as the function pointer, so passing the function where the returned ID is meant
// still compiles.
typedef AudioDeviceIOProc AudioDeviceIOProcID;

// mStreamIsOn holds mNumberStreams entries; 0 is off, anything else on.
struct AudioHardwareIOProcStreamUsage {
  void* mIOProc;
  UInt32 mNumberStreams;
  // Usage for three streams on a 64-bit build needs 12 + 3 * 4 = 24 bytes, though sizeof gives 16,
  // so allocate by the stream count.
  UInt32 mStreamIsOn[1];
};
typedef struct AudioHardwareIOProcStreamUsage AudioHardwareIOProcStreamUsage;

// One call can report several changes: walk inNumberAddresses entries, not just the first.
typedef OSStatus (*AudioObjectPropertyListenerProc)(AudioObjectID inObjectID, UInt32 inNumberAddresses,
                                                    const AudioObjectPropertyAddress* inAddresses,
                                                    void* _Nullable inClientData);

// Nonzero means yes here, while the OSStatus functions return zero for success.
Boolean AudioObjectHasProperty(AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress)
    API_AVAILABLE(macos(10.4));
OSStatus AudioObjectIsPropertySettable(AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress,
                                       Boolean* outIsSettable) API_AVAILABLE(macos(10.4));
OSStatus AudioObjectGetPropertyDataSize(AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress,
                                        UInt32 inQualifierDataSize, const void* _Nullable inQualifierData,
                                        UInt32* outDataSize) API_AVAILABLE(macos(10.4));
// ioDataSize carries the buffer's capacity in and the bytes written out. Count from the latter, as
// a list can shrink after AudioObjectGetPropertyDataSize: 12 bytes returned are 3 AudioObjectIDs.
OSStatus AudioObjectGetPropertyData(AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress,
                                    UInt32 inQualifierDataSize, const void* _Nullable inQualifierData,
                                    UInt32* ioDataSize, void* outData) API_AVAILABLE(macos(10.4));
OSStatus AudioObjectSetPropertyData(AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress,
                                    UInt32 inQualifierDataSize, const void* _Nullable inQualifierData,
                                    UInt32 inDataSize, const void* inData) API_AVAILABLE(macos(10.4));

OSStatus AudioHardwareCreateAggregateDevice(CFDictionaryRef inDescription, AudioObjectID* outDeviceID)
    API_AVAILABLE(macos(10.9));
OSStatus AudioHardwareDestroyAggregateDevice(AudioObjectID inDeviceID) API_AVAILABLE(macos(10.9));

// outIOProcID must point somewhere, yet the value it receives may be null. inClientData reaches
// the IOProc as a bare pointer, so what it points to must outlive the last call.
OSStatus AudioDeviceCreateIOProcID(AudioObjectID inDevice, AudioDeviceIOProc inProc, void* _Nullable inClientData,
                                   AudioDeviceIOProcID _Nullable* _Nonnull outIOProcID)
    API_AVAILABLE(macos(10.5));
OSStatus AudioDeviceDestroyIOProcID(AudioObjectID inDevice, AudioDeviceIOProcID inIOProcID)
    API_AVAILABLE(macos(10.5));
// A null IOProc starts or stops the hardware alone.
OSStatus AudioDeviceStart(AudioObjectID inDevice, AudioDeviceIOProcID _Nullable inProcID)
    API_AVAILABLE(macos(10.0));
// Leaves the IOProc registered, so its ID can be started again until AudioDeviceDestroyIOProcID.
OSStatus AudioDeviceStop(AudioObjectID inDevice, AudioDeviceIOProcID _Nullable inProcID)
    API_AVAILABLE(macos(10.0));

#ifdef __cplusplus
}
#endif

// A non-null region must close in the file that opened it, or clang reports an error.
CF_ASSUME_NONNULL_END
