#include <gtest/gtest.h>

#include "browsers.h"

namespace {

TEST(BrowserClassification, EntriesAndWhatLiesUnderThemAreBrowsers) {
  struct Case {
    NSString* bundleID;
    bool browser;
  } cases[] = {
      {@"com.google.Chrome", true},
      {@"com.apple.Safari", true},
      {@"company.thebrowser.dia", true},
      {@"company.thebrowser.Browser", true},
      {@"company.thebrowser.browser.helper", true},
      {@"com.microsoft.edgemac", true},
      {@"org.mozilla.firefox", true},
      {@"com.brave.Browser", true},
      {@"com.google.Chrome.helper", true},
      {@"company.thebrowser.Browser.helper", true},
      {@"com.google.Chrome.helper.Renderer", true},
      {@"com.google.ChromeNotABrowser", false},
      {@"com.google.Chrome.", true},
      {@"com.google.chrome", false},
      {@"COM.GOOGLE.CHROME", false},
      {@"company.thebrowser.browser", false},
      {@"company.thebrowser.browser.helperX", false},
      {@"com.apple.WebKit.WebContent", false},
      {@"ai.halvo.desktop", false},
      {@" com.google.Chrome", false},
      {@"com.google.Chrome ", false},
      {@"com.google", false},
      {@"", false},
      {nil, false},
  };
  for (const Case& entry : cases)
    EXPECT_EQ(voice_media::isBrowser(entry.bundleID), entry.browser) << [entry.bundleID UTF8String];
}

}  // namespace
