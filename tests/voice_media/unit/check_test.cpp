/*
 * Pins what voice_media::check does with a status: zero passes quietly, and each failing one
 * listed throws std::runtime_error whose text is just the signed decimal number, down to INT_MIN.
 */
#include "check.h"

#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>

namespace {

TEST(Check, ZeroPasses) { EXPECT_NO_THROW(voice_media::check(0)); }

TEST(Check, AFailingStatusIsItsSignedDecimalValueAndNothingElse) {
  struct Case {
    OSStatus status;
    const char* text;
  } cases[] = {
      {-50, "-50"},
      {0x6E6F7065, "1852797029"},  // 'nope' stays a number, not characters
      {0x216F626A, "560947818"},   // '!obj'
      {1, "1"},
      {INT_MIN, "-2147483648"},
  };
  for (const Case& entry : cases) {
    try {
      voice_media::check(entry.status);
      // Not fatal, so the remaining statuses are still tried.
      ADD_FAILURE() << "no exception for " << entry.status;
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), entry.text);
    }
  }
}

}  // namespace
