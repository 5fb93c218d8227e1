// The Tap record: what a new one holds, and the shape Core Audio relies on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <new>
#include <type_traits>

#include "tap.h"

namespace {

using voice_media::Tap;

// Core Audio keeps the Tap's address as client data, so it can never move.
static_assert(!std::is_copy_constructible_v<Tap> && !std::is_copy_assignable_v<Tap>);
static_assert(!std::is_move_constructible_v<Tap> && !std::is_move_assignable_v<Tap>);
static_assert(std::is_nothrow_destructible_v<Tap>, "teardown runs while exceptions unwind");
static_assert(!std::is_polymorphic_v<Tap>);
static_assert(std::is_same_v<decltype(&Tap::render), AudioDeviceIOProc>, "render is registered as the IOProc");
static_assert(std::is_standard_layout_v<Tap>);
static_assert(offsetof(Tap, tapID) < offsetof(Tap, aggregateID) && offsetof(Tap, aggregateID) < offsetof(Tap, procID) &&
                  offsetof(Tap, procID) < offsetof(Tap, layoutChanged) &&
                  offsetof(Tap, layoutChanged) < offsetof(Tap, callbacks) &&
                  offsetof(Tap, callbacks) < offsetof(Tap, inputPeak),
              "fields in creation order");

TEST(TapRecord, NewTapHoldsNothingAndHasSeenNothing) {
  // Placement over dirty memory, so a field without its initial value shows.
  alignas(Tap) unsigned char storage[sizeof(Tap)];
  std::fill(std::begin(storage), std::end(storage), static_cast<unsigned char>(0xCD));
  Tap* tap = new (storage) Tap;
  EXPECT_EQ(tap->tapID, 0u);
  EXPECT_EQ(tap->aggregateID, 0u);
  EXPECT_EQ(tap->procID, nullptr);
  EXPECT_FALSE(tap->layoutChanged.load());
  EXPECT_EQ(tap->callbacks.load(), 0u);
  const float peak = tap->inputPeak.load();
  EXPECT_EQ(peak, 0.0f);
  EXPECT_FALSE(std::signbit(peak));
  tap->~Tap();
}

}  // namespace
