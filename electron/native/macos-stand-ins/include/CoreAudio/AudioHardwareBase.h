// Stand-in for the HAL's base types, errors, scopes and base selectors.
// Four-character codes are written in hex (g++ warns on multi-character literals).
#pragma once

#include <Availability.h>
#include <CoreAudioTypes/CoreAudioTypes.h>

// Supplies the shared names for addressing a property and judging the answer. A caller fills an
// address with a selector for what is asked, a scope for which side and an element for which part,
// and passes it along with an object ID. The OSStatus that comes back compares with the errors
// here, and a transport type read from a device compares with the transport codes. IDs, selectors,
// scopes and elements are the same 32-bit type underneath, so swapped values compile unnoticed.
CF_ASSUME_NONNULL_BEGIN

#ifdef __cplusplus
extern "C" {
#endif

typedef UInt32 AudioObjectID;
typedef UInt32 AudioClassID;
typedef UInt32 AudioObjectPropertySelector;
typedef UInt32 AudioObjectPropertyScope;
typedef UInt32 AudioObjectPropertyElement;

struct AudioObjectPropertyAddress {
  AudioObjectPropertySelector mSelector;
  AudioObjectPropertyScope mScope;
  AudioObjectPropertyElement mElement;
};
typedef struct AudioObjectPropertyAddress AudioObjectPropertyAddress;

// The error codes here are positive, while kAudio_ParamError and its like are negative, so test
// for nonzero rather than for below zero.
enum : OSStatus {
  kAudioHardwareNoError = 0,
  kAudioHardwareNotRunningError = 0x73746F70,            // 'stop'
  kAudioHardwareUnspecifiedError = 0x77686174,           // 'what'
  kAudioHardwareUnknownPropertyError = 0x77686F3F,       // 'who?'
  kAudioHardwareBadPropertySizeError = 0x2173697A,       // '!siz'
  kAudioHardwareIllegalOperationError = 0x6E6F7065,      // 'nope'
  kAudioHardwareBadObjectError = 0x216F626A,             // '!obj'
  kAudioHardwareBadDeviceError = 0x21646576,             // '!dev'
  kAudioHardwareBadStreamError = 0x21737472,             // '!str'
  kAudioHardwareUnsupportedOperationError = 0x756E6F70,  // 'unop'
  kAudioHardwareNotReadyError = 0x6E726479,              // 'nrdy'
  kAudioDeviceUnsupportedFormatError = 0x21646174,       // '!dat'
  kAudioDevicePermissionsError = 0x21686F67,             // '!hog'
};

enum : AudioObjectID {
  // Zero names no object, which makes it a fit starting value for an ID not yet obtained.
  kAudioObjectUnknown = 0,
};

enum : AudioObjectPropertyScope {
  kAudioObjectPropertyScopeGlobal = 0x676C6F62,       // 'glob'
  kAudioObjectPropertyScopeInput = 0x696E7074,        // 'inpt'
  kAudioObjectPropertyScopeOutput = 0x6F757470,       // 'outp'
  kAudioObjectPropertyScopePlayThrough = 0x70747275,  // 'ptru'
  kAudioObjectPropertyElementMain = 0,
  // Equal to the main element, so both names address the same thing; in one switch they would be a
  // duplicate case.
  kAudioObjectPropertyElementMaster API_DEPRECATED_WITH_REPLACEMENT("kAudioObjectPropertyElementMain", macos(10.0, 12.0),
                                                                    ios(2.0, 15.0), watchos(1.0, 8.0), tvos(9.0, 15.0)) =
      kAudioObjectPropertyElementMain,
};

enum : AudioObjectPropertyScope {
  kAudioObjectPropertyScopeWildcard = 0x2A2A2A2A,  // '****'
};

enum : AudioObjectPropertySelector {
  kAudioObjectPropertySelectorWildcard = 0x2A2A2A2A,  // '****'
};

enum : AudioObjectPropertyElement {
  // Elements are plain numbers with 0 already taken by main, so the wildcard is all bits set
  // rather than '****'.
  kAudioObjectPropertyElementWildcard = 0xFFFFFFFF,
};

enum : AudioObjectPropertySelector {
  kAudioObjectPropertyClass = 0x636C6173,  // 'clas'
  kAudioObjectPropertyName = 0x6C6E616D,   // 'lnam'
};

enum : AudioObjectPropertySelector {
  // A CFString the caller releases. It stays the same across reboots, where an AudioObjectID may
  // not, so this is the one to store.
  kAudioDevicePropertyDeviceUID = 0x75696420,          // 'uid '
  kAudioDevicePropertyModelUID = 0x6D756964,           // 'muid'
  kAudioDevicePropertyTransportType = 0x7472616E,      // 'tran'
  kAudioDevicePropertyDeviceIsAlive = 0x6C69766E,      // 'livn'
  kAudioDevicePropertyDeviceIsRunning = 0x676F696E,    // 'goin'
  // The scope chooses input or output streams; the data size divided by sizeof(AudioStreamID)
  // gives their count.
  kAudioDevicePropertyStreams = 0x73746D23,            // 'stm#'
  // A Float64, so the read needs 8 bytes, not the 4 of a UInt32 property.
  kAudioDevicePropertyNominalSampleRate = 0x6E737274,  // 'nsrt'
};

enum : AudioObjectPropertySelector {
  // The format IOProcs work with; the physical format is the one the hardware itself uses.
  kAudioStreamPropertyVirtualFormat = 0x73666D74,   // 'sfmt'
  kAudioStreamPropertyPhysicalFormat = 0x70667420,  // 'pft '
};

enum : UInt32 {
  kAudioDeviceTransportTypeUnknown = 0,
  kAudioDeviceTransportTypeBuiltIn = 0x626C746E,                   // 'bltn'
  kAudioDeviceTransportTypeAggregate = 0x67727570,                 // 'grup'
  kAudioDeviceTransportTypeVirtual = 0x76697274,                   // 'virt'
  kAudioDeviceTransportTypePCI = 0x70636920,                       // 'pci '
  kAudioDeviceTransportTypeUSB = 0x75736220,                       // 'usb '
  kAudioDeviceTransportTypeFireWire = 0x31333934,                  // '1394'
  kAudioDeviceTransportTypeBluetooth = 0x626C7565,                 // 'blue'
  // A code of its own, so a test for Bluetooth devices has to compare with both.
  kAudioDeviceTransportTypeBluetoothLE = 0x626C6561,               // 'blea'
  kAudioDeviceTransportTypeHDMI = 0x68646D69,                      // 'hdmi'
  kAudioDeviceTransportTypeDisplayPort = 0x64707274,               // 'dprt'
  kAudioDeviceTransportTypeAirPlay = 0x61697270,                   // 'airp'
  kAudioDeviceTransportTypeAVB = 0x65617662,                       // 'eavb'
  kAudioDeviceTransportTypeThunderbolt = 0x7468756E,               // 'thun'
  kAudioDeviceTransportTypeContinuityCaptureWired = 0x63637764,    // 'ccwd'
  kAudioDeviceTransportTypeContinuityCaptureWireless = 0x6363776C, // 'ccwl'
};

#ifdef __cplusplus
}
#endif

CF_ASSUME_NONNULL_END
