#include <gtest/gtest.h>

#include "helper_run.h"
#include "journal.h"
#include "machine_json.h"

namespace {

using blackbox::HelperRun;
using blackbox::Seconds;
using machine_json::Process;

// Runs the probe and returns the journal's property reads, in order.
NSArray* probeReads(HelperRun& run, halvo_test::ChildProcess** child = nullptr) {
  auto& probe = run.start({"--probe"});
  EXPECT_TRUE(probe.waitForExit(Seconds(10)));
  EXPECT_EQ(probe.exitStatus(), 0) << probe.err();
  if (child) *child = &probe;
  NSMutableArray* reads = [NSMutableArray array];
  NSArray* calls = halvo_test::journalEvents(halvo_test::readJournal(run.journalPath()), @"call");
  for (NSUInteger index = 0; index < [calls count]; ++index)
    if ([[[calls objectAtIndex:index] objectForKey:@"fn"] isEqual:@"get"]) [reads addObject:[calls objectAtIndex:index]];
  return reads;
}

std::vector<unsigned> objectsRead(NSArray* reads, NSString* selector) {
  std::vector<unsigned> objects;
  for (NSUInteger index = 0; index < [reads count]; ++index) {
    NSDictionary* read = [reads objectAtIndex:index];
    if ([[read objectForKey:@"selector"] isEqual:selector])
      objects.push_back([[read objectForKey:@"object"] unsignedIntValue]);
  }
  return objects;
}

std::string countLine(halvo_test::ChildProcess& child) {
  return child.outLines().empty() ? "" : child.outLines().front();
}

TEST(BrowserSelection, ListsPlayingBrowsersByBundleIdentifier) {
  HelperRun run(machine_json::machine({
      {10, "com.google.Chrome"},
      {11, "com.google.Chrome.helper"},
      {12, "company.thebrowser.browser.helper"},
      {13, "com.google.ChromeNotABrowser"},
      {14, "com.google.chrome"},
      {15, "com.apple.WebKit.WebContent"},
      {16, "ai.halvo.desktop"},
      {17, ""},
      {18, "org.mozilla.firefox"},
  }));
  halvo_test::ChildProcess* child = nullptr;
  probeReads(run, &child);
  EXPECT_EQ(countLine(*child), "eligible-browser-processes=4");
}

TEST(BrowserSelection, TheListIsSortedWhateverOrderTheMachineDelivers) {
  HelperRun run(machine_json::machine({{312, "com.google.Chrome"}, {97, "com.apple.Safari"}, {205, "com.brave.Browser"}}));
  NSArray* reads = probeReads(run);
  // The scan reads in delivery order; the probe then walks the sorted list.
  EXPECT_EQ(objectsRead(reads, @"piro"), (std::vector<unsigned>{312, 97, 205, 97, 205, 312}));
}

TEST(BrowserSelection, AProcessThatVanishesMidScanIsSkipped) {
  HelperRun run(machine_json::machine(
      {{97, "com.google.Chrome"}, {98, "com.apple.Safari", true, 0.5, true}, {99, "org.mozilla.firefox"}}));
  halvo_test::ChildProcess* child = nullptr;
  NSArray* reads = probeReads(run, &child);
  EXPECT_EQ(countLine(*child), "eligible-browser-processes=2");
  // The probe's own reads cover only the two that were listed.
  EXPECT_EQ(objectsRead(reads, @"piro"), (std::vector<unsigned>{97, 98, 99, 97, 99}));
}

TEST(BrowserSelection, APlayingProcessWithoutBundleIdentifierIsNotListed) {
  HelperRun run(machine_json::machine({{97, nullptr}, {98, "com.apple.Safari"}}));
  halvo_test::ChildProcess* child = nullptr;
  NSArray* reads = probeReads(run, &child);
  EXPECT_EQ(countLine(*child), "eligible-browser-processes=1");
  EXPECT_EQ(objectsRead(reads, @"pbid"), (std::vector<unsigned>{97, 98}));
}

TEST(BrowserSelection, TheBundleIdentifierOfAProcessThatIsNotPlayingIsNeverRead) {
  HelperRun run(machine_json::machine({{97, "com.google.Chrome", false}, {98, "com.apple.Safari"}}));
  halvo_test::ChildProcess* child = nullptr;
  NSArray* reads = probeReads(run, &child);
  EXPECT_EQ(countLine(*child), "eligible-browser-processes=1");
  EXPECT_EQ(objectsRead(reads, @"pbid"), std::vector<unsigned>{98});
}

}  // namespace
