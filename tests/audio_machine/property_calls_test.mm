// Statuses, process list, vanishing processes and strings, through the HAL's
// property functions on the default machine.
#include "machine_test_support.h"

#include <map>

using namespace machine_test;

namespace {

class PropertyCalls : public MachineTest {};

struct StatusRow {
  const char* what;
  AudioObjectID object;
  AudioObjectPropertySelector selector;
  AudioObjectPropertyScope scope;
  UInt32 size;
  OSStatus expected;
};

TEST_F(PropertyCalls, StatusesForUnknownObjectsPropertiesAndSizes) {
  const StatusRow rows[] = {
      {"unknown object", 4242, kAudioDevicePropertyNominalSampleRate, kAudioObjectPropertyScopeGlobal, 8,
       kAudioHardwareBadObjectError},
      {"object 0", kAudioObjectUnknown, kAudioHardwarePropertyDefaultOutputDevice, kAudioObjectPropertyScopeGlobal, 4,
       kAudioHardwareBadObjectError},
      {"device property on a process", 97, kAudioDevicePropertyNominalSampleRate, kAudioObjectPropertyScopeGlobal, 8,
       kAudioHardwareUnknownPropertyError},
      {"process property on the system", kAudioObjectSystemObject, kAudioProcessPropertyBundleID,
       kAudioObjectPropertyScopeGlobal, 8, kAudioHardwareUnknownPropertyError},
      {"tap property on a device", 41, kAudioTapPropertyFormat, kAudioObjectPropertyScopeGlobal, 40,
       kAudioHardwareUnknownPropertyError},
      {"format in global scope", 41, kAudioStreamPropertyVirtualFormat, kAudioObjectPropertyScopeGlobal, 40,
       kAudioHardwareUnknownPropertyError},
      {"input format of a device without inputs", 41, kAudioStreamPropertyVirtualFormat,
       kAudioObjectPropertyScopeInput, 40, kAudioHardwareUnknownPropertyError},
      {"rate into 4 bytes", 41, kAudioDevicePropertyNominalSampleRate, kAudioObjectPropertyScopeGlobal, 4,
       kAudioHardwareBadPropertySizeError},
      {"default output into 2 bytes", kAudioObjectSystemObject, kAudioHardwarePropertyDefaultOutputDevice,
       kAudioObjectPropertyScopeGlobal, 2, kAudioHardwareBadPropertySizeError},
      {"string into 4 bytes", 41, kAudioDevicePropertyDeviceUID, kAudioObjectPropertyScopeGlobal, 4,
       kAudioHardwareBadPropertySizeError},
      {"format into 39 bytes", 41, kAudioStreamPropertyVirtualFormat, kAudioObjectPropertyScopeOutput, 39,
       kAudioHardwareBadPropertySizeError},
      {"rate into a larger buffer", 41, kAudioDevicePropertyNominalSampleRate, kAudioObjectPropertyScopeGlobal, 16, 0},
  };
  for (const StatusRow& row : rows) {
    alignas(8) unsigned char buffer[64] = {};
    UInt32 size = row.size;
    const AudioObjectPropertyAddress where = address(row.selector, row.scope);
    EXPECT_EQ(AudioObjectGetPropertyData(row.object, &where, 0, nullptr, &size, buffer), row.expected) << row.what;
  }
}

TEST_F(PropertyCalls, SizeQueriesAndHasPropertyAgreeWithReads) {
  struct Row {
    AudioObjectID object;
    AudioObjectPropertySelector selector;
    AudioObjectPropertyScope scope;
    OSStatus status;
    UInt32 size;
  };
  const Row rows[] = {
      {kAudioObjectSystemObject, kAudioHardwarePropertyProcessObjectList, kAudioObjectPropertyScopeGlobal, 0, 24},
      {kAudioObjectSystemObject, kAudioHardwarePropertyDefaultOutputDevice, kAudioObjectPropertyScopeGlobal, 0, 4},
      {kAudioObjectSystemObject, kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeGlobal, 0, 4},
      {97, kAudioProcessPropertyBundleID, kAudioObjectPropertyScopeGlobal, 0, 8},
      {97, kAudioProcessPropertyIsRunningOutput, kAudioObjectPropertyScopeGlobal, 0, 4},
      {97, kAudioProcessPropertyPID, kAudioObjectPropertyScopeGlobal, 0, 4},
      {41, kAudioDevicePropertyStreams, kAudioObjectPropertyScopeInput, 0, 0},
      {41, kAudioDevicePropertyStreams, kAudioObjectPropertyScopeOutput, 0, 4},
      {41, kAudioStreamPropertyVirtualFormat, kAudioObjectPropertyScopeOutput, 0, 40},
      {41, kAudioDevicePropertyNominalSampleRate, kAudioObjectPropertyScopeGlobal, 0, 8},
      {41, kAudioProcessPropertyBundleID, kAudioObjectPropertyScopeGlobal, kAudioHardwareUnknownPropertyError, 0},
      {4242, kAudioDevicePropertyDeviceUID, kAudioObjectPropertyScopeGlobal, kAudioHardwareBadObjectError, 0},
  };
  for (const Row& row : rows) {
    const AudioObjectPropertyAddress where = address(row.selector, row.scope);
    UInt32 size = 0;
    EXPECT_EQ(AudioObjectGetPropertyDataSize(row.object, &where, 0, nullptr, &size), row.status)
        << row.object << " " << row.selector;
    if (row.status == 0) {
      EXPECT_EQ(size, row.size) << row.object << " " << row.selector;
    }
    EXPECT_EQ(AudioObjectHasProperty(row.object, &where) != 0, row.status == 0) << row.object << " " << row.selector;
    Boolean settable = 1;
    EXPECT_EQ(AudioObjectIsPropertySettable(row.object, &where, &settable), row.status);
    if (row.status == 0) {
      EXPECT_EQ(settable, 0);
    }
  }
}

TEST_F(PropertyCalls, DefaultMachineIsThePlausibleMac) {
  EXPECT_EQ(value_of<AudioObjectID>(kAudioObjectSystemObject, kAudioHardwarePropertyDefaultOutputDevice), 41u);
  EXPECT_EQ(string_of(41, kAudioDevicePropertyDeviceUID), "BuiltInSpeakerDevice");
  EXPECT_EQ(value_of<UInt32>(41, kAudioDevicePropertyTransportType), kAudioDeviceTransportTypeBuiltIn);
  EXPECT_EQ(value_of<Float64>(41, kAudioDevicePropertyNominalSampleRate), 48000.0);
  EXPECT_EQ(value_of<UInt32>(41, kAudioDevicePropertyBufferFrameSize), 512u);
  const auto format = value_of<AudioStreamBasicDescription>(41, kAudioStreamPropertyVirtualFormat,
                                                             kAudioObjectPropertyScopeOutput);
  EXPECT_EQ(format.mChannelsPerFrame, 2u);
  EXPECT_EQ(ids_of(kAudioObjectSystemObject, kAudioHardwarePropertyDevices), std::vector<AudioObjectID>{41});

  struct Expected {
    AudioObjectID id;
    const char* bundle;
    UInt32 playing;
  };
  const Expected processes[] = {{97, "com.google.Chrome.helper", 1},
                                {98, "com.google.Chrome", 1},
                                {99, "com.apple.Safari", 0},
                                {101, "com.apple.Music", 1},
                                {102, "com.apple.WebKit.GPU", 1},
                                {103, "com.apple.WebKit.GPU", 1}};
  const std::vector<AudioObjectID> listed = ids_of(kAudioObjectSystemObject, kAudioHardwarePropertyProcessObjectList);
  ASSERT_EQ(listed.size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(listed[i], processes[i].id);
    EXPECT_EQ(string_of(processes[i].id, kAudioProcessPropertyBundleID), processes[i].bundle);
    EXPECT_EQ(value_of<UInt32>(processes[i].id, kAudioProcessPropertyIsRunningOutput), processes[i].playing);
  }
  EXPECT_EQ(value_of<SInt32>(97, kAudioProcessPropertyPID), 1201);
}

TEST_F(PropertyCalls, ProcessListKeepsDescriptionOrderAndFillsWholeEntries) {
  load(R"({"processes":[{"id":310},{"id":120},{"id":205},{"id":77},{"id":500}]})");
  const AudioObjectPropertyAddress where = address(kAudioHardwarePropertyProcessObjectList);
  struct Row {
    UInt32 size;
    UInt32 written;
  };
  const Row rows[] = {{0, 0}, {3, 0}, {4, 4}, {7, 4}, {8, 8}, {13, 12}, {20, 20}, {64, 20}};
  const AudioObjectID order[] = {310, 120, 205, 77, 500};
  for (const Row& row : rows) {
    AudioObjectID ids[16];
    std::fill(std::begin(ids), std::end(ids), 0xDEADu);
    UInt32 size = row.size;
    ASSERT_EQ(AudioObjectGetPropertyData(kAudioObjectSystemObject, &where, 0, nullptr, &size, ids), 0);
    EXPECT_EQ(size, row.written) << "given " << row.size;
    for (UInt32 i = 0; i < row.written / 4; ++i) EXPECT_EQ(ids[i], order[i]);
    EXPECT_EQ(ids[row.written / 4], 0xDEADu) << "wrote past the entries that fit";
  }
}

TEST_F(PropertyCalls, VanishingProcessIsListedButEveryOwnReadFails) {
  load(R"({"processes":[{"id":97,"bundle":"com.google.Chrome","playing":true},
                        {"id":98,"bundle":"org.mozilla.firefox","playing":true,"vanishes":true}]})");
  EXPECT_EQ(ids_of(kAudioObjectSystemObject, kAudioHardwarePropertyProcessObjectList),
            (std::vector<AudioObjectID>{97, 98}));
  for (AudioObjectPropertySelector selector : {kAudioProcessPropertyIsRunningOutput, kAudioProcessPropertyBundleID,
                                               kAudioProcessPropertyPID, kAudioProcessPropertyIsRunning}) {
    const AudioObjectPropertyAddress where = address(selector);
    alignas(8) unsigned char buffer[16] = {};
    UInt32 size = 8;
    EXPECT_EQ(AudioObjectGetPropertyData(98, &where, 0, nullptr, &size, buffer), kAudioHardwareBadObjectError);
    EXPECT_EQ(AudioObjectGetPropertyDataSize(98, &where, 0, nullptr, &size), kAudioHardwareBadObjectError);
    EXPECT_FALSE(AudioObjectHasProperty(98, &where));
    EXPECT_EQ(AudioObjectGetPropertyData(97, &where, 0, nullptr, &size, buffer), 0) << "the other one still answers";
    if (selector == kAudioProcessPropertyBundleID) CFRelease(*reinterpret_cast<CFStringRef*>(buffer));
  }
}

TEST_F(PropertyCalls, StringsAreFreshRetainedObjectsAndBundleMayBeNull) {
  load(R"({"processes":[{"id":97,"bundle":"com.google.Chrome"},{"id":98,"bundle":null},{"id":99}]})");
  CFStringRef first = nullptr;
  CFStringRef second = nullptr;
  ASSERT_EQ(get(97, kAudioProcessPropertyBundleID, first), 0);
  ASSERT_EQ(get(97, kAudioProcessPropertyBundleID, second), 0);
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first, second) << "each read hands out its own object";
  EXPECT_TRUE(CFEqual(first, second));
  // +1 and not autoreleased: one release takes it to zero.
  EXPECT_EQ([(NSString*)first retainCount], 1u);
  CFRelease(first);
  CFRelease(second);

  for (AudioObjectID process : {98u, 99u}) {
    CFStringRef bundle = reinterpret_cast<CFStringRef>(0x1);
    EXPECT_EQ(get(process, kAudioProcessPropertyBundleID, bundle), 0);
    EXPECT_EQ(bundle, nullptr);
  }
}

TEST_F(PropertyCalls, SettingAnythingButStreamUsageIsRefused) {
  const Float64 rate = 44100;
  const AudioObjectPropertyAddress where = address(kAudioDevicePropertyNominalSampleRate);
  EXPECT_EQ(AudioObjectSetPropertyData(41, &where, 0, nullptr, sizeof rate, &rate), kAudioHardwareIllegalOperationError);
  EXPECT_EQ(value_of<Float64>(41, kAudioDevicePropertyNominalSampleRate), 48000.0);
  const AudioObjectPropertyAddress unknown = address(kAudioTapPropertyUID);
  EXPECT_EQ(AudioObjectSetPropertyData(41, &unknown, 0, nullptr, sizeof rate, &rate), kAudioHardwareUnknownPropertyError);
  EXPECT_EQ(AudioObjectSetPropertyData(4242, &where, 0, nullptr, sizeof rate, &rate), kAudioHardwareBadObjectError);
}

}  // namespace
