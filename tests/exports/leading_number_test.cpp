/*
 * Pins down how LeadingNumber takes a number from the front of a text, and from a Value by way of
 * its regional text.
 */
#include "leading_number.h"

#include "brenlow/error.h"

#include <gtest/gtest.h>

namespace brenlow::exports {
namespace {

TEST(LeadingNumber, ReadsTheLongestLeadingNumber) {
  // White space is skipped even between digits, and an exponent without digits is dropped: "4e+"
  // gives 4.
  const std::pair<const char*, double> cases[] = {
      {"12.5", 12.5},     {"  -3.25 mm", -3.25}, {"+7", 7},        {"1 2 3", 123},
      {"1\t0\n5", 105},   {"2.5.6", 2.5},        {"1e3", 1000},    {"1.5E-2x", 0.015},
      {"4e", 4},          {"4e+", 4},            {"abc", 0},       {"", 0},
      {"-", 0},           {".5", 0.5},           {"5.", 5},        {"1,5", 1},
      {"12abc3", 12},     {"1e-400", 0},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_DOUBLE_EQ(LeadingNumber(text), expected) << '"' << text << '"';
  }
  // Too large a number throws, while one too small, "1e-400" above, gives 0.
  EXPECT_THROW(LeadingNumber("1e400"), Error);
}

TEST(LeadingNumber, NumbersReadThroughTheirRegionalText) {
  EXPECT_DOUBLE_EQ(LeadingNumber(Value(2.75), RegionalSettings::English()), 2.75);
  // Under a decimal comma the point is still the only decimal separator.
  EXPECT_DOUBLE_EQ(LeadingNumber(Value(2.75), RegionalSettings::DecimalComma()), 2);
  // An empty Value gives 0, as the empty text does.
  EXPECT_DOUBLE_EQ(LeadingNumber(Value(), RegionalSettings::English()), 0);
}

}  // namespace
}  // namespace brenlow::exports
