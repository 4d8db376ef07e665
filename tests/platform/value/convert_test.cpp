/*
 * Checks the conversions between values, numbers, dates and their text under two regional
 * settings, English and decimal comma. Most tests run a table of cases through one function, and
 * several feed the written text back to the matching parser, because writer and reader have to
 * agree under the same settings. Refused input is checked by error number: a type mismatch for
 * text or values that are no number, an overflow for numbers out of range. The date parsers report
 * failure by returning false instead.
 */
#include "value/convert.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

#include "brenlow/error.h"
#include "support/error_of.h"

namespace brenlow {
namespace {

// Both are namespace constants, so lambdas can use them without a capture and case tables can
// point to them. English has a decimal point and groups with commas; the other setting swaps the
// two.
const RegionalSettings kEnglish = RegionalSettings::English();
const RegionalSettings kComma = RegionalSettings::DecimalComma();

using test::ErrorOf;

TEST(OrdinaryTextTest, FifteenSignificantDigitsUnderBothSettings) {
  struct Case { double v; const char* english; const char* comma; };
  // Rounding to fifteen digits hides binary noise: 0.1 + 0.2 is stored as 0.30000000000000004 and
  // written as 0.3. The form must be chosen after rounding, since 999999999999999.5 carries into a
  // sixteenth digit and has to come out as 1E+15, while 999999999999999 stays plain.
  const Case cases[] = {
      {0.1 + 0.2, "0.3", "0,3"},
      {1.0 / 3.0, "0.333333333333333", "0,333333333333333"},
      {2.0 / 3.0, "0.666666666666667", "0,666666666666667"},
      {2.675, "2.675", "2,675"},
      {-1234.5, "-1234.5", "-1234,5"},
      {1000000.0, "1000000", "1000000"},
      {0.0, "0", "0"},
      {-0.0, "0", "0"},
      {74.00118, "74.00118", "74,00118"},
      {999999999999999.0, "999999999999999", "999999999999999"},
      {1e15, "1E+15", "1E+15"},
      {1.5e20, "1.5E+20", "1,5E+20"},
      {0.00001, "0.00001", "0,00001"},
      {0.0000015, "1.5E-06", "1,5E-06"},
      {-2.5e-7, "-2.5E-07", "-2,5E-07"},
      // A 16-digit integer exactly half way at the 15th digit rounds away
      // from zero, not to the even digit as printf would.
      {1234567890123445.0, "1.23456789012345E+15", "1,23456789012345E+15"},
      {999999999999999.5, "1E+15", "1E+15"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OrdinaryText(c.v, kEnglish), c.english) << c.v;
    EXPECT_EQ(OrdinaryText(c.v, kComma), c.comma) << c.v;
  }
}

TEST(OrdinaryTextTest, ReadsBackAsTheSameFifteenDigitNumber) {
  // The ends of the double range too: the largest, whose fifteen digits
  // rounded up would lie past it, and the subnormals.
  const double values[] = {0.1,     -73.98805, 1.0 / 7.0,         6.02214076e23,     1e-300,
                           123456.789, DBL_MAX, -DBL_MAX,          DBL_TRUE_MIN,      -DBL_TRUE_MIN,
                           DBL_MIN,    3 * DBL_TRUE_MIN,             DBL_MIN - DBL_TRUE_MIN};
  for (const auto& r : {kEnglish, kComma}) {
    for (double v : values) {
      const std::string text = OrdinaryText(v, r);
      // Compares texts, not doubles: 1/7 loses its digits past the fifteenth, so the number read
      // back may differ from the original, but writing it again must give the same text.
      EXPECT_EQ(OrdinaryText(ParseNumber(text, r), r), text);
      // The tolerance is relative. For DBL_TRUE_MIN the product underflows to 0, so the smallest
      // subnormals must come back exactly.
      EXPECT_NEAR(ParseNumber(text, r), v, std::fabs(v) * 1e-14) << text;
    }
  }
}

TEST(OrdinaryTextTest, NonFiniteIsOverflow) {
  // Infinity and NaN have no digits to write, so they raise an error rather than yield a text.
  EXPECT_EQ(ErrorOf([] { OrdinaryText(INFINITY, kEnglish); }), errc::kOverflow);
  EXPECT_EQ(ErrorOf([] { OrdinaryText(NAN, kEnglish); }), errc::kOverflow);
}

TEST(ParseNumberTest, AcceptedForms) {
  struct Case { const char* english; const char* comma; double v; };
  // Each row spells one number under both settings. A minus may lead or trail, with or without a
  // blank, and parentheses mean negative. An exponent too small for a double, as in 1e-400, gives
  // 0 and no error.
  const Case cases[] = {
      {"12.5", "12,5", 12.5},
      {"  12.5  ", " 12,5\t", 12.5},
      {"-3", "-3", -3},
      {"+3", "+3", 3},
      {".5", ",5", 0.5},
      {"5.", "5,", 5},
      {"1,234.5", "1.234,5", 1234.5},
      {"1,234,567", "1.234.567", 1234567},
      {"(2.5)", "(2,5)", -2.5},
      {"2.5-", "2,5-", -2.5},
      {"- 2.5", "- 2,5", -2.5},
      {"2.5 -", "2,5 -", -2.5},
      {"1.5E+20", "1,5E+20", 1.5e20},
      {"2e-3", "2e-3", 0.002},
      {"1e-400", "1e-400", 0},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(ParseNumber(c.english, kEnglish), c.v) << c.english;
    EXPECT_DOUBLE_EQ(ParseNumber(c.comma, kComma), c.v) << c.comma;
  }
}

TEST(ParseNumberTest, RejectedFormsAreTypeMismatch) {
  struct Case { const char* text; const RegionalSettings* r; };
  // A group separator needs three digits after it, so "1,23" and "1,2345" fail, and "12,34,567"
  // fails in its middle group. The words "inf" and "nan" and the hexadecimal form are refused
  // although the C library's strtod would take them.
  const Case cases[] = {
      {"", &kEnglish},        {"   ", &kEnglish},     {"abc", &kEnglish},
      {"12abc", &kEnglish},   {"1.2.3", &kEnglish},   {"-", &kEnglish},
      {"1e", &kEnglish},      {"--1", &kEnglish},     {"1,23", &kEnglish},
      {"12,34,567", &kEnglish}, {"1,2345", &kEnglish}, {",5", &kEnglish},
      // Under point grouping a point with no whole group is no number
      // (never 25).
      {"2.5", &kComma},       {"12,5", &kEnglish},    {"inf", &kEnglish},
      {"nan", &kEnglish},     {"0x10", &kEnglish},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorOf([&] { ParseNumber(c.text, *c.r); }), errc::kTypeMismatch) << c.text;
  }
  // The text is well formed but too large, so it is an overflow and not a type mismatch.
  EXPECT_EQ(ErrorOf([] { ParseNumber("1e400", kEnglish); }), errc::kOverflow);
}

TEST(ToDoubleTest, ByValueType) {
  EXPECT_DOUBLE_EQ(ToDouble(Value(int64_t{7}), kEnglish), 7);
  EXPECT_DOUBLE_EQ(ToDouble(Value(2.25), kComma), 2.25);
  EXPECT_DOUBLE_EQ(ToDouble(Value("2,25"), kComma), 2.25);
  // A date converts to its day number with the time as a fraction: 15 March 2024 is day 45366, and
  // noon adds 0.5.
  EXPECT_DOUBLE_EQ(ToDouble(Value(DateTime{2024, 3, 15, 12, 0, 0, 0}), kEnglish), 45366.5);
  // A null value is an error here, not 0.
  EXPECT_EQ(ErrorOf([] { ToDouble(Value(), kEnglish); }), errc::kTypeMismatch);
}

TEST(ToIntTest, RoundsHalfToEvenAndChecksRange) {
  struct Case { Value v; int32_t i16; int32_t i32; };  // 0 in the expected: error number
  // Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. Rounding comes before the range
  // check, so 32767.4 and -32768.5 still fit 16 bits.
  const Case cases[] = {
      {Value(2.5), 2, 2},
      {Value(3.5), 4, 4},
      {Value(-2.5), -2, -2},
      {Value(2.4999), 2, 2},
      {Value(2.5001), 3, 3},
      {Value("2.5"), 2, 2},
      {Value(" 3.5 "), 4, 4},
      {Value(int64_t{32767}), 32767, 32767},
      {Value(int64_t{-32768}), -32768, -32768},
      {Value(32767.4), 32767, 32767},
      {Value(-32768.5), -32768, -32768},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToInt16(c.v, kEnglish), c.i16) << ToText(c.v, kEnglish);
    EXPECT_EQ(ToInt32(c.v, kEnglish), c.i32) << ToText(c.v, kEnglish);
  }
  // The point groups here, so the text is 1234.5, a half that goes to the even 1234.
  EXPECT_EQ(ToInt16(Value("1.234,5"), kComma), 1234);
}

TEST(ToIntTest, OverflowAndTypeMismatch) {
  // An expected error of 0 means that the conversion has to succeed.
  struct Case { Value v; int32_t err16; int32_t err32; };
  // The limits apply to the rounded number. 32767.5 becomes 32768 and overflows 16 bits;
  // 2147483647.5 becomes 2147483648 and overflows both. -2147483648.5 goes to the even
  // -2147483648, which still fits 32 bits.
  const Case cases[] = {
      {Value(int64_t{40000}), errc::kOverflow, 0},
      {Value(40000.0), errc::kOverflow, 0},
      {Value(32767.5), errc::kOverflow, 0},
      {Value(-32768.6), errc::kOverflow, 0},
      {Value(int64_t{2147483648LL}), errc::kOverflow, errc::kOverflow},
      {Value(2147483647.5), errc::kOverflow, errc::kOverflow},
      {Value(-2147483648.5), errc::kOverflow, 0},
      {Value(NAN), errc::kOverflow, errc::kOverflow},
      {Value("abc"), errc::kTypeMismatch, errc::kTypeMismatch},
      {Value(""), errc::kTypeMismatch, errc::kTypeMismatch},
      {Value(), errc::kTypeMismatch, errc::kTypeMismatch},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorOf([&] { ToInt16(c.v, kEnglish); }), c.err16) << ToText(c.v, kEnglish);
    EXPECT_EQ(ErrorOf([&] { ToInt32(c.v, kEnglish); }), c.err32) << ToText(c.v, kEnglish);
  }
  EXPECT_EQ(RoundToInt32(-2147483648.5), -2147483648);
  EXPECT_EQ(RoundToInt16(0.5), 0);
  EXPECT_EQ(RoundToInt16(1.5), 2);
}

TEST(TrimBlanksTest, SpacesTabsAndLineBreaksAtBothEnds) {
  // Blanks inside the text stay; only the ends are trimmed.
  EXPECT_EQ(TrimBlanks(" \t 1 042\r\n"), "1 042");
  EXPECT_EQ(TrimBlanks("D1"), "D1");
  EXPECT_EQ(TrimBlanks(" \t\r\n "), "");
  EXPECT_EQ(TrimBlanks(""), "");
}

// Presence is judged on the untrimmed text, so a single space counts as present, and so does a
// zero of either number type.
TEST(IsPresentTest, NullAndEmptyAreAbsentBlanksArePresent) {
  EXPECT_FALSE(IsPresent(Value(), kEnglish));
  EXPECT_FALSE(IsPresent(Value(""), kEnglish));
  EXPECT_TRUE(IsPresent(Value(" "), kEnglish));
  EXPECT_TRUE(IsPresent(Value(0.0), kEnglish));
  EXPECT_TRUE(IsPresent(Value(int64_t{0}), kEnglish));
  // Text passes through ToText unchanged, blanks included; only numbers are written by the
  // regional settings.
  EXPECT_EQ(ToText(Value(" 1.5 "), kEnglish), " 1.5 ");
  EXPECT_EQ(ToText(Value(1.5), kComma), "1,5");
  EXPECT_EQ(ToText(Value(int64_t{-42}), kEnglish), "-42");
}

TEST(WriteDecimalTest, RegionalNegativeFormsLeadingZeroAndGrouping) {
  using F = RegionalSettings::NegativeForm;
  struct Case { F form; bool leading_zero; bool negative; const char* i; const char* f; bool grouped;
                const char* out; };
  // The whole and fraction digits arrive as text, so trailing zeros such as "50" survive. An empty
  // fraction drops the decimal separator, and grouping leaves numbers below 1000 as they are.
  const Case cases[] = {
      {F::kLeadingMinus, true, true, "0", "5", false, "-0.5"},
      {F::kLeadingMinus, false, true, "0", "5", false, "-.5"},
      {F::kParentheses, true, true, "1234", "50", true, "(1,234.50)"},
      {F::kLeadingMinusSpace, true, true, "12", "", false, "- 12"},
      {F::kTrailingMinus, true, true, "12", "3", false, "12.3-"},
      {F::kTrailingSpaceMinus, true, true, "12", "3", false, "12.3 -"},
      {F::kParentheses, true, true, "0", "000", false, "0.000"},  // no negative zero
      {F::kLeadingMinus, true, false, "1234567", "89", true, "1,234,567.89"},
      {F::kLeadingMinus, true, false, "123", "4", true, "123.4"},
  };
  for (const auto& c : cases) {
    // A copy is changed for each case, so the shared constant stays as the other tests expect it.
    RegionalSettings r = kEnglish;
    r.negative_form = c.form;
    r.leading_zero = c.leading_zero;
    const std::string text = WriteDecimal(c.negative, c.i, c.f, c.grouped, r);
    EXPECT_EQ(text, c.out);
    // Whatever the form, the text reads back as the number written.
    const double expected = std::stod(std::string(c.i) + "." + c.f + "0") * (c.negative ? -1 : 1);
    EXPECT_DOUBLE_EQ(ParseNumber(text, r), expected) << text;
  }
  EXPECT_EQ(WriteDecimal(false, "1234567", "89", true, kComma), "1.234.567,89");
}

TEST(ParseDateTest, AcceptedAndRejectedTexts) {
  struct Case { const char* text; bool ok; DateTime t; };
  // Without a leading year the day comes first, even under English settings: "5/3/2024" is 5
  // March. Both separators must be the same, the year needs four digits, and the day must exist,
  // so 29 February passes in 2024 and fails in 2023.
  const Case cases[] = {
      {"2024-03-15", true, {2024, 3, 15, 0, 0, 0, 0}},
      {"2024-3-5", true, {2024, 3, 5, 0, 0, 0, 0}},
      {" 2024-03-15 08:30:15 ", true, {2024, 3, 15, 8, 30, 15, 0}},
      {"2024-03-15T08:30", true, {2024, 3, 15, 8, 30, 0, 0}},
      {"15/03/2024", true, {2024, 3, 15, 0, 0, 0, 0}},
      {"15.03.2024", true, {2024, 3, 15, 0, 0, 0, 0}},
      {"15-03-2024", true, {2024, 3, 15, 0, 0, 0, 0}},
      {"5/3/2024 7:05", true, {2024, 3, 5, 7, 5, 0, 0}},
      {"29/02/2024", true, {2024, 2, 29, 0, 0, 0, 0}},
      {"29/02/2023", false, {}},
      {"2024-13-01", false, {}},
      {"32/01/2024", false, {}},
      {"15/03-2024", false, {}},
      {"15/03/24", false, {}},
      {"2024-03-15 25:00", false, {}},
      {"2024-03-15x", false, {}},
      {"", false, {}},
      {"March 2024", false, {}},
  };
  for (const auto& c : cases) {
    // Starts from a value no case expects, so the comparison below shows that a refused text
    // leaves the output untouched.
    DateTime t{1, 1, 1, 1, 1, 1, 1};
    const DateTime before = t;
    EXPECT_EQ(ParseDate(std::string_view(c.text), kEnglish, &t), c.ok) << c.text;
    EXPECT_EQ(t, c.ok ? c.t : before) << c.text;
  }
}

TEST(ParseDateTest, DateValuesAsTheyAreAndTextRoundTrip) {
  const DateTime d{2024, 3, 15, 10, 20, 30, 0};
  DateTime t;
  EXPECT_TRUE(ParseDate(Value(d), kEnglish, &t));
  EXPECT_EQ(t, d);
  // Writes the date as text and reads it back under the same settings; the seconds must survive.
  EXPECT_TRUE(ParseDate(Value(ToText(Value(d), kComma)), kComma, &t));
  EXPECT_EQ(t, d);
  EXPECT_FALSE(ParseDate(Value(45366.0), kEnglish, &t));
  EXPECT_FALSE(ParseDate(Value(), kEnglish, &t));
}

TEST(StoredDateFormTest, ReadsTheStoredFormsAndRefusesOthers) {
  struct Case {
    const char* text;
    bool ok;
    DateTime want;
  };
  // Every field needs its full width and nothing may stand around the text. Fraction digits fill
  // up to microseconds, so ".25" is 250000, and a seventh digit is cut off, not rounded:
  // ".1234567" gives 123456 rather than 123457.
  const Case cases[] = {
      {"2024-03-01", true, {2024, 3, 1, 0, 0, 0, 0}},
      {"2024-03-01 06:30", true, {2024, 3, 1, 6, 30, 0, 0}},
      {"2024-03-01T06:30:15", true, {2024, 3, 1, 6, 30, 15, 0}},
      {"2024-03-01 06:30:15.25", true, {2024, 3, 1, 6, 30, 15, 250000}},
      {"2024-02-29 23:59:59.1234567", true, {2024, 2, 29, 23, 59, 59, 123456}},
      {"2023-02-29", false, {}},
      {"2024-13-01", false, {}},
      {"2024-03-01 24:00", false, {}},
      {"2024-03-01 06:30:15.", false, {}},
      {"2024-03-01x", false, {}},
      {"2024-3-01", false, {}},     // typed forms are not the stored form
      {"2024-03-01 6:30", false, {}},
      {" 2024-03-01", false, {}},
      {"01/03/2024", false, {}},
      {"74.012", false, {}},
      {"", false, {}},
  };
  for (const Case& c : cases) {
    DateTime got;
    EXPECT_EQ(ParseIsoDateTime(c.text, &got), c.ok) << c.text;
    // The output is compared only after a success; a refused text makes no promise about it here.
    if (c.ok) {
      EXPECT_EQ(got, c.want) << c.text;
      EXPECT_TRUE(ParseIsoDateTime(FormatIsoDateTime(got), &got));
      EXPECT_EQ(got, c.want) << FormatIsoDateTime(got);
    }
  }
  // A time of midnight is left out altogether. A fraction is written with six digits, so 7
  // microseconds become ".000007".
  EXPECT_EQ(FormatIsoDateTime({2024, 3, 1, 0, 0, 0, 0}), "2024-03-01");
  EXPECT_EQ(FormatIsoDateTime({2024, 3, 1, 6, 5, 0, 7}), "2024-03-01 06:05:00.000007");
}

TEST(FormatMonthYearTest, RegionalAbbreviationAndFourDigitYear) {
  EXPECT_EQ(FormatMonthYear({2024, 3, 15, 0, 0, 0, 0}, kEnglish), "Mar-2024");
  // The month abbreviation comes from the regional settings, not from a fixed English list.
  EXPECT_EQ(FormatMonthYear({2024, 3, 15, 0, 0, 0, 0}, kComma), "Mär-2024");
  EXPECT_EQ(FormatMonthYear({2023, 12, 1, 0, 0, 0, 0}, kEnglish), "Dec-2023");
  // The year is padded with zeros to four digits, so 999 becomes "0999".
  EXPECT_EQ(FormatMonthYear({999, 10, 1, 0, 0, 0, 0}, kComma), "Okt-0999");
}

}  // namespace
}  // namespace brenlow
