#include "brenlow/value.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace brenlow
