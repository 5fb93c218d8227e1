// The self-test mode: its verdict on the real classification and render, and
// that it catches each way a classification or render can be wrong.
#include <gtest/gtest.h>

#import <Foundation/Foundation.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "autorelease_pool.h"
#include "browsers.h"
#include "self_test.h"
#include "tap.h"

namespace {

using voice_media::AutoreleasePool;
using voice_media::runSelfTest;
using voice_media::Tap;

const char kSuccessLine[] = "browser-selection-gain-and-route-guard-self-tests-passed\n";

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

Outcome runCapturing(bool (*classify)(NSString*), AudioDeviceIOProc render) {
  AutoreleasePool pool;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int status = classify == nullptr ? runSelfTest() : runSelfTest(classify, render);
  std::string err = testing::internal::GetCapturedStderr();
  std::string out = testing::internal::GetCapturedStdout();
  return {status, out, err};
}

void expectVerdict(const Outcome& outcome, int status) {
  EXPECT_EQ(outcome.status, status);
  // The line and status 0 come together or not at all; stderr stays silent.
  EXPECT_EQ(outcome.out, status == 0 ? std::string(kSuccessLine) : std::string());
  EXPECT_EQ(outcome.err, "");
}

TEST(SelfTest, PassesWithTheProgramsOwnClassificationAndRender) {
  expectVerdict(runCapturing(nullptr, nullptr), 0);
}

// ---------------------------------------------------------------------------
// Renders that are wrong in one way each, built on the real one.

float* outputSamples(AudioBufferList* output) { return static_cast<float*>(output->mBuffers[0].mData); }
std::size_t outputCount(AudioBufferList* output) { return output->mBuffers[0].mDataByteSize / sizeof(float); }
Tap& tapOf(void* clientData) { return *static_cast<Tap*>(clientData); }

// Runs the real render; tells whether it accepted the cycle.
bool realRender(const AudioBufferList* input, AudioBufferList* output, void* clientData) {
  const std::uint32_t before = tapOf(clientData).callbacks.load();
  Tap::render(0, nullptr, input, nullptr, output, nullptr, clientData);
  return tapOf(clientData).callbacks.load() != before;
}

OSStatus gainSlightlyOff(AudioObjectID, const AudioTimeStamp*, const AudioBufferList* input, const AudioTimeStamp*,
                         AudioBufferList* output, const AudioTimeStamp*, void* clientData) {
  if (realRender(input, output, clientData)) {
    const auto* in = static_cast<const float*>(input->mBuffers[0].mData);
    for (std::size_t i = 0; i < outputCount(output); ++i) outputSamples(output)[i] = in[i] * 0.51f;
  }
  return noErr;
}

OSStatus keepsOutputWhenRefusing(AudioObjectID, const AudioTimeStamp*, const AudioBufferList* input,
                                 const AudioTimeStamp*, AudioBufferList* output, const AudioTimeStamp*,
                                 void* clientData) {
  std::vector<float> before(outputSamples(output), outputSamples(output) + outputCount(output));
  if (!realRender(input, output, clientData)) std::memcpy(outputSamples(output), before.data(), before.size() * 4);
  return noErr;
}

OSStatus refusesWithoutFlag(AudioObjectID, const AudioTimeStamp*, const AudioBufferList* input, const AudioTimeStamp*,
                            AudioBufferList* output, const AudioTimeStamp*, void* clientData) {
  realRender(input, output, clientData);
  tapOf(clientData).layoutChanged.store(false);
  return noErr;
}

OSStatus flagsEveryCycle(AudioObjectID, const AudioTimeStamp*, const AudioBufferList* input, const AudioTimeStamp*,
                         AudioBufferList* output, const AudioTimeStamp*, void* clientData) {
  realRender(input, output, clientData);
  tapOf(clientData).layoutChanged.store(true);
  return noErr;
}

OSStatus countsTwice(AudioObjectID, const AudioTimeStamp*, const AudioBufferList* input, const AudioTimeStamp*,
                     AudioBufferList* output, const AudioTimeStamp*, void* clientData) {
  if (realRender(input, output, clientData)) tapOf(clientData).callbacks.fetch_add(1);
  return noErr;
}

OSStatus neverCounts(AudioObjectID, const AudioTimeStamp*, const AudioBufferList* input, const AudioTimeStamp*,
                     AudioBufferList* output, const AudioTimeStamp*, void* clientData) {
  if (realRender(input, output, clientData)) tapOf(clientData).callbacks.fetch_sub(1);
  return noErr;
}

OSStatus nanWhereZeroExpected(AudioObjectID, const AudioTimeStamp*, const AudioBufferList* input,
                              const AudioTimeStamp*, AudioBufferList* output, const AudioTimeStamp*,
                              void* clientData) {
  if (realRender(input, output, clientData)) outputSamples(output)[2] = std::numeric_limits<float>::quiet_NaN();
  return noErr;
}

OSStatus nanInsteadOfSilence(AudioObjectID, const AudioTimeStamp*, const AudioBufferList* input,
                             const AudioTimeStamp*, AudioBufferList* output, const AudioTimeStamp*,
                             void* clientData) {
  if (!realRender(input, output, clientData)) outputSamples(output)[4] = std::numeric_limits<float>::quiet_NaN();
  return noErr;
}

// Silence written as negative zeros is still silence.
OSStatus negativeZeroSilence(AudioObjectID, const AudioTimeStamp*, const AudioBufferList* input,
                             const AudioTimeStamp*, AudioBufferList* output, const AudioTimeStamp*,
                             void* clientData) {
  if (!realRender(input, output, clientData)) {
    for (std::size_t i = 0; i < outputCount(output); ++i) outputSamples(output)[i] = -0.0f;
  }
  return noErr;
}

struct RenderCase {
  const char* name;
  AudioDeviceIOProc render;
  int status;
};

class SelfTestRender : public testing::TestWithParam<RenderCase> {};

TEST_P(SelfTestRender, Verdict) {
  expectVerdict(runCapturing(voice_media::isBrowser, GetParam().render), GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(Renders, SelfTestRender,
                         testing::Values(RenderCase{"real", Tap::render, 0},
                                         RenderCase{"gain_slightly_off", gainSlightlyOff, 1},
                                         RenderCase{"keeps_output_when_refusing", keepsOutputWhenRefusing, 1},
                                         RenderCase{"refuses_without_flag", refusesWithoutFlag, 1},
                                         RenderCase{"flags_every_cycle", flagsEveryCycle, 1},
                                         RenderCase{"counts_twice", countsTwice, 1},
                                         RenderCase{"never_counts", neverCounts, 1},
                                         RenderCase{"nan_where_zero_expected", nanWhereZeroExpected, 1},
                                         RenderCase{"nan_instead_of_silence", nanInsteadOfSilence, 1},
                                         RenderCase{"negative_zero_silence", negativeZeroSilence, 0}),
                         [](const testing::TestParamInfo<RenderCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Classifications that are wrong in one way each.

NSString* const kListed[] = {@"company.thebrowser.dia", @"company.thebrowser.Browser",
                             @"company.thebrowser.browser.helper", @"com.google.Chrome", @"com.apple.Safari"};

bool prefixWithoutStop(NSString* bundleID) {
  for (NSString* entry : kListed) {
    if ([bundleID hasPrefix:entry]) return true;
  }
  return false;
}

bool webKitAsSafari(NSString* bundleID) {
  return voice_media::isBrowser(bundleID) || [bundleID hasPrefix:@"com.apple.WebKit"];
}

// Wrong too, but the five cases cannot tell it from the case-sensitive rule.
bool ignoringCase(NSString* bundleID) { return voice_media::isBrowser([bundleID lowercaseString]); }

bool everything(NSString*) { return true; }
bool nothing(NSString*) { return false; }

struct ClassifierCase {
  const char* name;
  bool (*classify)(NSString*);
  int status;
};

class SelfTestClassification : public testing::TestWithParam<ClassifierCase> {};

TEST_P(SelfTestClassification, Verdict) {
  expectVerdict(runCapturing(GetParam().classify, Tap::render), GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(Classifiers, SelfTestClassification,
                         testing::Values(ClassifierCase{"real", voice_media::isBrowser, 0},
                                         ClassifierCase{"prefix_without_stop", prefixWithoutStop, 1},
                                         ClassifierCase{"webkit_as_safari", webKitAsSafari, 1},
                                         ClassifierCase{"ignoring_case", ignoringCase, 0},
                                         ClassifierCase{"everything", everything, 1},
                                         ClassifierCase{"nothing", nothing, 1}),
                         [](const testing::TestParamInfo<ClassifierCase>& info) {
                           return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------
// Order of the checks and what render is handed. Function pointers carry no
// state, so the recorders below write to these.

std::vector<std::string> asked;
std::size_t wrongAt = 0;  // 1-based case that gets the wrong answer; 0: none
int renderCalls = 0;

bool recordingClassifier(NSString* bundleID) {
  asked.push_back([bundleID UTF8String]);
  const bool right = voice_media::isBrowser(bundleID);
  return asked.size() == wrongAt ? !right : right;
}

const std::vector<std::string> kCasesInOrder = {"company.thebrowser.browser.helper", "company.thebrowser.dia",
                                                "ai.halvo.desktop", "com.apple.WebKit.WebContent",
                                                "com.google.ChromeNotABrowser"};

OSStatus countingRender(AudioObjectID device, const AudioTimeStamp* now, const AudioBufferList* input,
                        const AudioTimeStamp* inputTime, AudioBufferList* output, const AudioTimeStamp* outputTime,
                        void* clientData) {
  ++renderCalls;
  return Tap::render(device, now, input, inputTime, output, outputTime, clientData);
}

class SelfTestOrder : public testing::TestWithParam<std::size_t> {};

TEST_P(SelfTestOrder, StopsAtTheFirstWrongClassification) {
  asked.clear();
  renderCalls = 0;
  wrongAt = GetParam();
  expectVerdict(runCapturing(recordingClassifier, countingRender), wrongAt == 0 ? 0 : 1);
  const std::size_t seen = wrongAt == 0 ? kCasesInOrder.size() : wrongAt;
  EXPECT_EQ(asked, std::vector<std::string>(kCasesInOrder.begin(), kCasesInOrder.begin() + static_cast<long>(seen)));
  EXPECT_EQ(renderCalls, wrongAt == 0 ? 2 : 0) << "render runs only after every case held";
}

INSTANTIATE_TEST_SUITE_P(WrongAt, SelfTestOrder, testing::Values(0, 1, 2, 3, 4, 5));

struct RenderCall {
  AudioObjectID device;
  bool timeStampsZeroed;
  UInt32 inputBuffers, outputBuffers;
  AudioBuffer in, out;
  std::vector<float> inSamples, outSamples;
  bool freshTap;
  const void* tap;
};

std::vector<RenderCall> calls;

// Core Audio declares the IOProc's time stamps non-null, so the self-test hands
// zeroed ones rather than null.
bool isZeroedTime(const AudioTimeStamp* time) {
  static const AudioTimeStamp zero = {};
  return time != nullptr && std::memcmp(time, &zero, sizeof zero) == 0;
}

OSStatus observingRender(AudioObjectID device, const AudioTimeStamp* now, const AudioBufferList* input,
                         const AudioTimeStamp* inputTime, AudioBufferList* output, const AudioTimeStamp* outputTime,
                         void* clientData) {
  const AudioBuffer in = input->mBuffers[0], out = output->mBuffers[0];
  const auto* inData = static_cast<const float*>(in.mData);
  const auto* outData = static_cast<const float*>(out.mData);
  const Tap& tap = tapOf(clientData);
  const bool zeroed = isZeroedTime(now) && isZeroedTime(inputTime) && isZeroedTime(outputTime);
  calls.push_back({device, zeroed, input->mNumberBuffers, output->mNumberBuffers, in, out,
                   std::vector<float>(inData, inData + in.mDataByteSize / 4),
                   std::vector<float>(outData, outData + out.mDataByteSize / 4),
                   tap.tapID == 0 && tap.aggregateID == 0 && tap.procID == nullptr, clientData});
  return Tap::render(device, now, input, inputTime, output, outputTime, clientData);
}

TEST(SelfTest, HandsRenderTheFixturesThenTheChangedLayout) {
  calls.clear();
  expectVerdict(runCapturing(voice_media::isBrowser, observingRender), 0);
  ASSERT_EQ(calls.size(), 2u);
  const std::vector<float> ramp = {-1.0f, -0.5f, 0.0f, 0.5f, 1.0f};
  const std::vector<float> halfRamp = {-0.5f, -0.25f, 0.0f, 0.25f, 0.5f};
  for (std::size_t i = 0; i < 2; ++i) {
    const RenderCall& call = calls[i];
    SCOPED_TRACE("call " + std::to_string(i + 1));
    EXPECT_EQ(call.device, 0u);
    EXPECT_TRUE(call.timeStampsZeroed);
    EXPECT_EQ(call.inputBuffers, 1u);
    EXPECT_EQ(call.outputBuffers, 1u);
    EXPECT_EQ(call.in.mNumberChannels, i == 0 ? 1u : 2u);
    EXPECT_EQ(call.out.mNumberChannels, 1u);
    EXPECT_EQ(call.in.mDataByteSize, 20u);
    EXPECT_EQ(call.out.mDataByteSize, 20u);
    EXPECT_EQ(call.inSamples, ramp);
    EXPECT_EQ(call.outSamples, halfRamp) << "the output block starts at the first call's expected values";
    EXPECT_TRUE(call.freshTap);
  }
  EXPECT_EQ(calls[0].in.mData, calls[1].in.mData);
  EXPECT_EQ(calls[0].out.mData, calls[1].out.mData);
  EXPECT_EQ(calls[0].tap, calls[1].tap) << "one Tap for both calls";
}

}  // namespace
