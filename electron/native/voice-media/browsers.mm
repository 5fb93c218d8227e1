#include "browsers.h"

#include <CoreAudio/CoreAudio.h>

#include <vector>

#include "core_audio.h"
#include "scoped.h"

namespace voice_media {
namespace {

// "Browser" and "browser" in entries 2 and 3 differ on purpose: matching is
// case-sensitive and both spellings ship.
NSString* const browserBundleIdentifiers[] = {
    @"company.thebrowser.dia",
    @"company.thebrowser.Browser",
    @"company.thebrowser.browser.helper",
    @"com.google.Chrome",
    @"com.apple.Safari",
    @"com.microsoft.edgemac",
    @"org.mozilla.firefox",
    @"com.brave.Browser",
};

// Appends the process if it plays output and its bundle identifier is a browser's.
void addIfPlayingBrowser(AudioObjectID process, NSMutableArray* list) {
  if (readProperty<UInt32>(process, kAudioProcessPropertyIsRunningOutput) == 0) return;
  CFOwned<CFStringRef> bundleID;
  readProperty(process, propertyAddress(kAudioProcessPropertyBundleID), *bundleID.out());
  if (isBrowser((NSString*)bundleID.get()))
    [list addObject:[NSNumber numberWithUnsignedInt:process]];
}

}  // namespace

bool isBrowser(NSString* bundleID) {
  for (NSString* identifier : browserBundleIdentifiers) {
    if ([bundleID isEqualToString:identifier]) return true;
    if ([bundleID hasPrefix:[identifier stringByAppendingString:@"."]]) return true;
  }
  return false;
}

NSArray* browsers() {
  const UInt32 size = propertySize(kAudioObjectSystemObject, kAudioHardwarePropertyProcessObjectList);
  std::vector<AudioObjectID> processes(size / sizeof(AudioObjectID), 0);
  // The size read back is not consulted: entries the read left unfilled stay 0
  // and are skipped like any process whose reads fail.
  readPropertyBytes(kAudioObjectSystemObject, kAudioHardwarePropertyProcessObjectList,
                    kAudioObjectPropertyScopeGlobal, UInt32(processes.size() * sizeof(AudioObjectID)),
                    processes.data());

  Owned<NSMutableArray> list([[NSMutableArray alloc] init]);
  for (AudioObjectID process : processes) {
    // A process may exit between the list read and its own reads.
    try {
      addIfPlayingBrowser(process, list.get());
    } catch (...) {
    }
  }
  return [list.get() sortedArrayUsingSelector:@selector(compare:)];
}

}  // namespace voice_media
