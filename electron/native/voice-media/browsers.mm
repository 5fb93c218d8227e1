#include "browsers.h"

#include <CoreAudio/CoreAudio.h>

#include <cstddef>
#include <vector>

#include "core_audio.h"
#include "responsible_app.h"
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

// Appends the process if it plays output and it is a browser's: by its own
// bundle identifier, or by its responsible app's (Safari's page plays in
// WebKit's GPU process, com.apple.WebKit.GPU, one per app, Mail's included).
void addIfPlayingBrowser(AudioObjectID process, NSMutableArray* list) {
  if (readProperty<UInt32>(process, kAudioProcessPropertyIsRunningOutput) == 0) return;
  const CFOwned<CFStringRef> bundleID(readProperty<CFStringRef>(process, kAudioProcessPropertyBundleID));
  NSString* identifier = (NSString*)bundleID.get();
  if (identifier == nil) return;
  if (isBrowser(identifier) || isBrowser(responsibleAppBundleIdentifier(process)))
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
  const std::size_t count = size / sizeof(AudioObjectID);
  // Never hand Core Audio a null buffer, even for an empty list.
  std::vector<AudioObjectID> buffer(count == 0 ? 1 : count, 0);
  // The size read back is not consulted: entries the read left unfilled stay 0
  // and are skipped like any process whose reads fail.
  readPropertyBytes(kAudioObjectSystemObject, kAudioHardwarePropertyProcessObjectList,
                    kAudioObjectPropertyScopeGlobal, UInt32(count * sizeof(AudioObjectID)), buffer.data());

  Owned<NSMutableArray> list([[NSMutableArray alloc] init]);
  for (std::size_t index = 0; index < count; ++index) {
    // A process may exit between the list read and its own reads.
    try {
      addIfPlayingBrowser(buffer[index], list.get());
    } catch (...) {
    }
  }
  return [list.get() sortedArrayUsingSelector:@selector(compare:)];
}

}  // namespace voice_media
