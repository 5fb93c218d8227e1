#include "self_test.h"

#import <Foundation/Foundation.h>

#include <cstdio>

#include "browsers.h"
#include "tap.h"

namespace voice_media {
namespace {

struct Classification {
  NSString* bundleID;
  bool browser;
};

// Case 5 catches a prefix match without the full stop, case 4 a classification
// that takes WebKit's content process for Safari.
bool classifiesAsExpected(bool (*classify)(NSString*)) {
  const Classification cases[] = {
      {@"company.thebrowser.browser.helper", true},
      {@"company.thebrowser.dia", true},
      {@"ai.halvo.desktop", false},
      {@"com.apple.WebKit.WebContent", false},
      {@"com.google.ChromeNotABrowser", false},
  };
  for (const Classification& c : cases) {
    if (classify(c.bundleID) != c.browser) return false;
  }
  return true;
}

AudioBufferList singleBuffer(float* samples, UInt32 count) {
  AudioBufferList list;
  list.mNumberBuffers = 1;
  list.mBuffers[0].mNumberChannels = 1;
  list.mBuffers[0].mDataByteSize = count * sizeof(float);
  list.mBuffers[0].mData = samples;
  return list;
}

// Written as !(a == b) throughout so that a NaN on either side fails.
bool rendersAndGuards(AudioDeviceIOProc render) {
  Tap tap;
  float input[] = {-1.0f, -0.5f, 0.0f, 0.5f, 1.0f};
  // Starts at the first call's expected values, so a render that does not
  // clear the output on the refused call leaves them there and fails.
  float output[] = {-0.5f, -0.25f, 0.0f, 0.25f, 0.5f};
  constexpr UInt32 count = sizeof input / sizeof input[0];
  AudioBufferList inputList = singleBuffer(input, count);
  AudioBufferList outputList = singleBuffer(output, count);
  // Core Audio declares the IOProc's time stamps non-null; the render reads none of them.
  const AudioTimeStamp noTime = {};

  render(0, &noTime, &inputList, &noTime, &outputList, &noTime, &tap);
  if (tap.layoutChanged.load()) return false;
  if (tap.callbacks.load() != 1) return false;
  for (UInt32 i = 0; i < count; ++i) {
    const float expected = input[i] * 0.5f;
    if (!(output[i] == expected)) return false;
  }

  inputList.mBuffers[0].mNumberChannels = 2;
  render(0, &noTime, &inputList, &noTime, &outputList, &noTime, &tap);
  for (UInt32 i = 0; i < count; ++i) {
    if (!(output[i] == 0.0f)) return false;
  }
  return tap.layoutChanged.load();
}

}  // namespace

int runSelfTest(bool (*classify)(NSString*), AudioDeviceIOProc render) {
  if (!classifiesAsExpected(classify)) return 1;
  if (!rendersAndGuards(render)) return 1;
  // Status 0 only once the line has really left the process.
  if (std::puts("browser-selection-gain-and-route-guard-self-tests-passed") < 0) return 1;
  if (std::fflush(stdout) != 0) return 1;
  return 0;
}

int runSelfTest() { return runSelfTest(isBrowser, Tap::render); }

}  // namespace voice_media
