/*
 * Checks that a default-built Value differs from one holding empty text, and that DateTime
 * converts to and from serial day numbers. The serial cases run in both directions, and the
 * overflow test then probes both ends of the year range.
 */
#include "brenlow/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "brenlow/error.h"

namespace brenlow {
namespace {

TEST(ValueTest, NullIsApartFromEmptyText) {
  Value null;
  Value empty(std::string{});
  EXPECT_TRUE(null.is_null());
  EXPECT_FALSE(empty.is_null());
  EXPECT_TRUE(empty.is_text());
  EXPECT_NE(null, empty);
}

TEST(DateTimeTest, SerialRoundTrip) {
  struct Case { DateTime t; double serial; };
  // Whole serials count days from 1899-12-30 and the fraction is the part of the day, so 06:00
  // adds 0.25 and noon 0.5.
  const Case cases[] = {
      {{1899, 12, 30, 0, 0, 0, 0}, 0.0},
      {{1900, 3, 1, 0, 0, 0, 0}, 61.0},
      {{2024, 3, 15, 12, 0, 0, 0}, 45366.5},
      {{2024, 2, 29, 6, 0, 0, 0}, 45351.25},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(c.t.ToSerial(), c.serial);
    EXPECT_EQ(DateTime::FromSerial(c.serial), c.t);
  }
}

TEST(DateTimeTest, SerialsPastTheYearsTheTypeHoldsAreAnOverflow) {
  using Limits = std::numeric_limits<double>;
  // 1e12 days are about 2.7 billion years, past the last year tested below.
  for (double serial : {Limits::quiet_NaN(), Limits::infinity(), -Limits::infinity(), Limits::max(),
                        -Limits::max(), 1e300, 9.3e18, 1e12, -1e12}) {
    try {
      DateTime::FromSerial(serial);
      ADD_FAILURE() << serial << " gave a date";
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), errc::kOverflow) << serial;
    }
  }
  // The ends the type holds still convert, to the years at its limits.
  const DateTime last = DateTime::FromSerial(DateTime{2147483646, 12, 31, 12, 0, 0, 0}.ToSerial());
  EXPECT_EQ(last.year, 2147483646);
  EXPECT_EQ(DateTime::FromSerial(DateTime{-2147483647, 1, 1}.ToSerial()).year, -2147483647);
}

}  // namespace
}  // namespace brenlow
