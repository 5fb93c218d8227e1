#include "aggregate_description.h"

#include <gtest/gtest.h>

#include <CoreAudio/CoreAudio.h>

namespace {

bool isCFBoolean(id value, bool expected) {
  return CFGetTypeID((CFTypeRef)value) == CFBooleanGetTypeID() &&
         (CFBooleanGetValue((CFBooleanRef)value) != 0) == expected;
}

TEST(AggregateDescription, IsAPrivateAggregateOfTheDeviceWithTheTapAsItsDriftCompensatedSubTapStartingOnTappedAudio) {
  NSDictionary* description = voice_media::aggregateDescription(@"Speakers-UID", @"Tap-UID");
  EXPECT_EQ([description count], 8u);
  EXPECT_TRUE([[description objectForKey:@"name"] isEqual:@"Halvo browser audio during voice"]);
  EXPECT_TRUE(isCFBoolean([description objectForKey:@"private"], true));
  EXPECT_TRUE(isCFBoolean([description objectForKey:@"stacked"], false));
  EXPECT_TRUE([[description objectForKey:@"master"] isEqual:@"Speakers-UID"]);
  EXPECT_TRUE(isCFBoolean([description objectForKey:@"tapautostart"], true));

  NSArray* subDevices = [description objectForKey:@"subdevices"];
  ASSERT_EQ([subDevices count], 1u);
  NSDictionary* subDevice = [NSDictionary dictionaryWithObjectsAndKeys:@"Speakers-UID", @"uid", nil];
  EXPECT_TRUE([[subDevices objectAtIndex:0] isEqual:subDevice]);

  NSArray* taps = [description objectForKey:@"taps"];
  ASSERT_EQ([taps count], 1u);
  NSDictionary* tap = [taps objectAtIndex:0];
  EXPECT_EQ([tap count], 3u);
  EXPECT_TRUE([[tap objectForKey:@"uid"] isEqual:@"Tap-UID"]);
  EXPECT_TRUE(isCFBoolean([tap objectForKey:@"drift"], true));
  id quality = [tap objectForKey:@"drift quality"];
  EXPECT_EQ(CFGetTypeID((CFTypeRef)quality), CFNumberGetTypeID());
  EXPECT_EQ([quality unsignedIntValue], 127u);
}

TEST(AggregateDescription, EachBuildGetsAFreshUUID) {
  NSString* first = [voice_media::aggregateDescription(@"D", @"T") objectForKey:@"uid"];
  NSString* second = [voice_media::aggregateDescription(@"D", @"T") objectForKey:@"uid"];
  ASSERT_TRUE(first != nil && second != nil);
  EXPECT_FALSE([first isEqual:second]);
  EXPECT_NE([[[NSUUID alloc] initWithUUIDString:first] autorelease], nil);
}

}  // namespace
